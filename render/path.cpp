/*
 * Keeps path geometry as records carved from one lump allocator. Each Store call makes sure the
 * root is a factor, allocates a zero-initialised record and appends it to that factor's singly
 * linked segment list. CopyTree and CopySegments rebuild another path's tree or segment list as
 * fresh records in this storage, so nothing is shared with the source afterwards. Logic grows a
 * PathLogic by making a new expression node whose left child is the old root and whose right child
 * is a transformed copy of the other path. ClearStorage, reached from Clear, Set and RootFactor,
 * releases every record at once, so any node or segment pointer taken earlier becomes invalid.
 */
#include "render/path.h"

#include <cstring>
#include <new>

namespace korvel {

template <class T>
T* PathBase::alloc_record(int32_t kind) {
    static_assert(alignof(T) <= 16);
    // Rounding up to a multiple of 16 means, for example, that a 40-byte record takes 48 bytes, so
    // the next record starts on a 16-byte boundary too.
    const size_t size = (sizeof(T) + 15) & ~size_t(15);  // keep the lump 16-byte aligned
    // Placement new with T() value-initialises the record, so fields the caller does not set start
    // at zero and next starts null; the memory belongs to alloc_ and goes back only when it is
    // reset.
    T* r = ::new (alloc_.alloc(size)) T();
    r->kind = kind;
    return r;
}

PathNodeFactor* PathBase::NewFactor(const t_matrix3& m) {
    auto* f = alloc_record<PathNodeFactor>(kNodeFactor);
    f->info.matrix = m;
    f->info.first = f->info.last = nullptr;
    return f;
}

PathNodeExpr* PathBase::NewExpr(int op, PathNode* left, PathNode* right) {
    auto* e = alloc_record<PathNodeExpr>(kNodeExpr);
    // The node starts with an identity matrix of its own; left and right are taken as given, not
    // copied.
    e->matrix = t_matrix3::identity();
    e->op = op;
    e->left = left;
    e->right = right;
    return e;
}

PathNodeFactor* PathBase::RootFactor() {
    // An existing factor root is reused, so appending keeps the earlier segments.
    if (info_.root && info_.root->kind == kNodeFactor)
        return static_cast<PathNodeFactor*>(info_.root);
    // A missing or expression root is discarded together with every other record, then an empty
    // identity factor becomes the root.
    ClearStorage();
    PathNodeFactor* f = NewFactor(t_matrix3::identity());
    info_.root = f;
    return f;
}

void PathBase::link(PathSeg* s) {
    PathNodeFactor* f = RootFactor();
    s->next = nullptr;
    // Appending at the tail through last costs the same for every segment; when the list is empty
    // (last is null) the record also becomes first.
    if (f->info.last)
        f->info.last->next = s;
    else
        f->info.first = s;
    f->info.last = s;
}

void PathBase::StoreMove(const vec2f* p, const t_matrix3* m, bool closed) {
    RootFactor();  // may clear: allocate the record afterwards
    auto* r = alloc_record<PathSegMove>(kSegMove);
    // A null point stores the origin and a null matrix stores identity, so the record never holds
    // pointers to caller data.
    r->point = p ? *p : vec2f{0, 0};
    r->matrix = m ? *m : t_matrix3::identity();
    // The flag is kept as a 0/1 byte, as are the two arc flags in StoreArcSweep.
    r->closed = closed ? 1 : 0;
    link(r);
}

void PathBase::StoreLine(vec2f end) {
    RootFactor();
    auto* r = alloc_record<PathSegLine>(kSegLine);
    r->end = end;
    link(r);
}

void PathBase::StoreBezierQ(vec2f c, vec2f end) {
    RootFactor();
    auto* r = alloc_record<PathSegBezierQ>(kSegBezierQ);
    r->control = c;
    r->end = end;
    link(r);
}

void PathBase::StoreBezierC(vec2f c1, vec2f c2, vec2f end) {
    RootFactor();
    auto* r = alloc_record<PathSegBezierC>(kSegBezierC);
    r->control1 = c1;
    r->control2 = c2;
    r->end = end;
    link(r);
}

void PathBase::StoreArcSweep(float rx, float ry, float rot, bool large, bool sweep, vec2f end) {
    RootFactor();
    auto* r = alloc_record<PathSegArcSweep>(kSegArcSweep);
    r->rx = rx;
    r->ry = ry;
    r->rotation = rot;
    r->large_arc = large ? 1 : 0;
    r->sweep = sweep ? 1 : 0;
    r->end = end;
    link(r);
}

void PathBase::StoreArcAngle(vec2f centre, float ratio, float sweep) {
    RootFactor();
    auto* r = alloc_record<PathSegArcAngle>(kSegArcAngle);
    r->centre = centre;
    r->ratio = ratio;
    r->sweep = sweep;
    link(r);
}

PathSeg* PathBase::copy_record(const PathSeg* s) {
    PathSeg* r = nullptr;
    // Each case allocates the same record type in this storage and copies the whole struct, kind
    // included; a kind outside the six segment kinds yields null, which CopySegments skips.
    switch (s->kind) {
        case kSegMove: {
            auto* c = alloc_record<PathSegMove>(kSegMove);
            *c = *static_cast<const PathSegMove*>(s);
            r = c;
            break;
        }
        case kSegLine: {
            auto* c = alloc_record<PathSegLine>(kSegLine);
            *c = *static_cast<const PathSegLine*>(s);
            r = c;
            break;
        }
        case kSegBezierQ: {
            auto* c = alloc_record<PathSegBezierQ>(kSegBezierQ);
            *c = *static_cast<const PathSegBezierQ*>(s);
            r = c;
            break;
        }
        case kSegBezierC: {
            auto* c = alloc_record<PathSegBezierC>(kSegBezierC);
            *c = *static_cast<const PathSegBezierC*>(s);
            r = c;
            break;
        }
        case kSegArcAngle: {
            auto* c = alloc_record<PathSegArcAngle>(kSegArcAngle);
            *c = *static_cast<const PathSegArcAngle*>(s);
            r = c;
            break;
        }
        case kSegArcSweep: {
            auto* c = alloc_record<PathSegArcSweep>(kSegArcSweep);
            *c = *static_cast<const PathSegArcSweep*>(s);
            r = c;
            break;
        }
        default:
            return nullptr;
    }
    // The copied next still points into the source list; clearing it leaves the copy unlinked
    // until the caller appends it.
    r->next = nullptr;
    return r;
}

void PathBase::CopySegments(PathNodeFactor* to, const PathSeg* first) {
    // Copies go after whatever `to` already holds and keep the source order; unknown records are
    // dropped, so the copy can be shorter than the source.
    for (const PathSeg* s = first; s; s = s->next) {
        PathSeg* c = copy_record(s);
        if (!c) continue;
        if (to->info.last)
            to->info.last->next = c;
        else
            to->info.first = c;
        to->info.last = c;
    }
}

PathNode* PathBase::CopyTree(const PathNode* n, int depth) {
    // A null tree copies as null; any non-null input yields a non-null node.
    if (!n) return nullptr;
    // Only expressions recurse. At depth kMaxCopyDepth an expression fails this test and the next
    // one and falls to the empty factor at the end, so the 65th nested expression becomes an empty
    // identity factor.
    if (n->kind == kNodeExpr && depth < kMaxCopyDepth) {
        auto* e = static_cast<const PathNodeExpr*>(n);
        PathNodeExpr* c = NewExpr(e->op, nullptr, nullptr);
        c->matrix = e->matrix;
        c->left = CopyTree(e->left, depth + 1);
        c->right = CopyTree(e->right, depth + 1);
        return c;
    }
    if (n->kind == kNodeFactor) {
        auto* f = static_cast<const PathNodeFactor*>(n);
        // A factor copies its matrix and its whole segment list without recursion, at any depth.
        PathNodeFactor* c = NewFactor(f->info.matrix);
        CopySegments(c, f->info.first);
        return c;
    }
    return NewFactor(t_matrix3::identity());
}

void PathBase::TransformRoot(const t_matrix3* m) {
    const t_matrix3 mm = m ? *m : t_matrix3::identity();
    if (!info_.root) {
        // With no root, the transform becomes the matrix of an empty factor, and later appends
        // keep it because they reuse a factor root.
        info_.root = NewFactor(mm);
    } else if (info_.root->kind == kNodeFactor) {
        auto* f = static_cast<PathNodeFactor*>(info_.root);
        // The new matrix is composed with the root's existing one through Mul; the segment records
        // themselves stay unchanged.
        f->info.matrix = Mul(f->info.matrix, mm);
    } else {
        auto* e = static_cast<PathNodeExpr*>(info_.root);
        e->matrix = Mul(e->matrix, mm);
    }
}

void* Path::query_interface(const iid& id) noexcept {
    if (id == IPath_IID::get()) return static_cast<IPath*>(this);
    // IPathTo is reached through IPath, the IPathTo base that PathToBase<IPath> brings in; unknown
    // ids fall back to object_base.
    if (id == IPathTo_IID::get()) return static_cast<IPathTo*>(static_cast<IPath*>(this));
    if (id == IPathInfo_IID::get()) return static_cast<IPathInfo*>(this);
    if (id == IPathLogicInfo_IID::get()) return static_cast<IPathLogicInfo*>(this);
    return object_base::query_interface(id);
}

void Path::Set(IPathInfo* source) {
    if (source == static_cast<IPathInfo*>(this)) return;  // copying onto itself keeps it
    // Clearing comes after the self check because it would release the very records being copied
    // from; a null source leaves the path empty.
    ClearStorage();
    if (!source) return;
    const PathInfo* src = source->GetInfo();
    // Only the source's top-level matrix and segment list are copied, into one new factor that
    // becomes the root.
    PathNodeFactor* f = NewFactor(src->matrix);
    CopySegments(f, src->first);
    info_.root = f;
}

void* PathLogic::query_interface(const iid& id) noexcept {
    if (id == IPathLogic_IID::get()) return static_cast<IPathLogic*>(this);
    if (id == IPathTo_IID::get()) return static_cast<IPathTo*>(static_cast<IPathLogic*>(this));
    if (id == IPathLogicInfo_IID::get()) return static_cast<IPathLogicInfo*>(this);
    return object_base::query_interface(id);
}

void PathLogic::Set(IPathLogicInfo* source) {
    // Same self check as in Path::Set: clearing first would free the source tree.
    if (source == static_cast<IPathLogicInfo*>(this)) return;
    ClearStorage();
    if (!source) return;
    // The whole tree is copied; a source with no root leaves this path empty.
    info_.root = CopyTree(source->GetLogicInfo()->root);
}

bool PathLogic::Logic(int op, IPathLogicInfo* other, const t_matrix3* m) {
    // Without a root here or in other, nothing changes and false is returned.
    if (!info_.root || !other) return false;
    const PathNode* oroot = other->GetLogicInfo()->root;
    if (!oroot) return false;
    // Copy first: `other` may be this very path, whose root is about to become a child.
    PathNode* copy = CopyTree(oroot);
    const t_matrix3 mm = m ? *m : t_matrix3::identity();
    // CopyTree of a non-null root never returns null, so copy can be dereferenced; m is composed
    // only onto the copy's own matrix, and this path's root is left untransformed.
    if (copy->kind == kNodeFactor) {
        auto* f = static_cast<PathNodeFactor*>(copy);
        f->info.matrix = Mul(f->info.matrix, mm);
    } else {
        auto* e = static_cast<PathNodeExpr*>(copy);
        e->matrix = Mul(e->matrix, mm);
    }
    // The old root becomes the left operand and the copy the right one; for example,
    // Logic(LogicSub, B, m) on a path holding A makes Sub(A, B transformed by m) the new root.
    info_.root = NewExpr(op, info_.root, copy);
    return true;
}

}  // namespace korvel
