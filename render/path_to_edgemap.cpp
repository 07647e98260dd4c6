/*
 * Turns a path's expression tree into an edge map. Each factor leaf is converted by the shared
 * converter into an outline, which is scan-converted into the map it was handed. Each expression
 * node draws its left child into the caller's map and its right child into a temporary map for its
 * depth, then merges the two with the node's operation. BuildClipped runs Build on the path and on
 * the clip path, then intersects the two maps.
 */
#include "render/path_to_edgemap.h"

#include <algorithm>

namespace korvel {

// Every leaf reuses both helpers, and outline_ is cleared before each conversion, so figures from
// different leaves never mix.
PathToEdgemapBase::PathToEdgemapBase() {
    to_outline_ = make_object<PathToOutline>();
    outline_ = make_object<Outline>();
}

// The list grows on demand, so each depth has its own map. A node at depth d only touches
// temporaries from d downward, so a deeper level never overwrites the map a shallower node still
// needs.
EdgemapOutline* PathToEdgemapBase::temp_map(int depth) {
    while (int(temps_.size()) <= depth) temps_.push_back(make_object<EdgemapOutline>());
    return static_cast<EdgemapOutline*>(
        InterfaceOf<IEdgemapOutline, IEdgemapOutline_IID>(temps_[size_t(depth)]));
}

void PathToEdgemapBase::build_node(IEdgemapOutline* map, const PathNode* node, const t_matrix3& m,
                                   const object& gen, int evenOdd, const t_matrix3* outlineMatrix,
                                   const int rect[4], int s, float* bounds, int depth) {
    // Leaves and expressions each count as one level, so only depths 0 to kMaxDepth are drawn.
    if (!node || depth > kMaxDepth) return;
    if (node->kind == kNodeFactor) {
        outline_object out(outline_);
        out->Clear();
        iface_object<IPathToOutline, IPathToOutline_IID> conv(to_outline_);
        conv->Convert(outline_, &static_cast<const PathNodeFactor*>(node)->info, gen, &m);
        OutlineInfo oi;
        // The box only grows: each leaf's outline box widens the running box that Build seeds with
        // an inverted range.
        if (bounds && out->GetInfo(&oi)) {
            bounds[0] = std::min(bounds[0], oi.bbox[0]);
            bounds[1] = std::min(bounds[1], oi.bbox[1]);
            bounds[2] = std::max(bounds[2], oi.bbox[2]);
            bounds[3] = std::max(bounds[3], oi.bbox[3]);
        }
        map->Begin();
        map->AddOutline(out.get(), outlineMatrix);
        map->Finish(evenOdd);
        return;
    }
    if (node->kind != kNodeExpr) return;
    const auto* e = static_cast<const PathNodeExpr*>(node);
    // A leaf therefore sees the product of every matrix on its path from the root.
    const t_matrix3 child = Mul(m, e->matrix);
    build_node(map, e->left, child, gen, evenOdd, outlineMatrix, rect, s, bounds, depth + 1);
    EdgemapOutline* tmp = temp_map(depth);
    // Reset clears whatever a sibling subtree at this depth left in the temporary before the right
    // child is drawn into it.
    tmp->Reset(s, rect);
    build_node(tmp, e->right, child, gen, evenOdd, outlineMatrix, rect, s, bounds, depth + 1);
    map->Combine(e->op, tmp);
}

void PathToEdgemapBase::Build(IEdgemapOutline* map, IPathLogicInfo* path,
                              const t_matrix3* pathMatrix, const object& generator, int evenOdd,
                              const t_matrix3* outlineMatrix, const int rect[4], int s,
                              float bounds[4]) {
    if (!map) return;
    map->Reset(s, rect);
    // The inverted range is replaced by the first leaf's box and stays inverted when nothing is
    // drawn.
    if (bounds) bounds[0] = bounds[1] = 1e30f, bounds[2] = bounds[3] = -1e30f;
    if (!path) return;
    const PathLogicInfo* info = path->GetLogicInfo();
    const t_matrix3 m = pathMatrix ? *pathMatrix : t_matrix3::identity();
    build_node(map, info->root, m, generator, evenOdd, outlineMatrix, rect, s, bounds, 0);
}

void PathToEdgemapBase::BuildClipped(IEdgemapOutline* map, IPathLogicInfo* path,
                                     const t_matrix3* pathMatrix, const object& generator,
                                     int evenOdd, IPathLogicInfo* clipPath,
                                     const t_matrix3* clipMatrix, const object& clipGenerator,
                                     int clipEvenOdd, const t_matrix3* outlineMatrix,
                                     const int rect[4], int s, float bounds[4]) {
    Build(map, path, pathMatrix, generator, evenOdd, outlineMatrix, rect, s, bounds);
    if (!map || !clipPath) return;
    EdgemapOutline* clip = temp_map(kMaxDepth + 1);  // beyond the depths Build uses
    float ignored[4];
    // The clip's bounds are discarded; only the path's bounds reach the caller.
    Build(clip, clipPath, clipMatrix, clipGenerator, clipEvenOdd, outlineMatrix, rect, s, ignored);
    map->Combine(LogicAnd, clip);
}

}  // namespace korvel
