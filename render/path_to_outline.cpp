/*
 * Feeds outline generators with parametric segments, either from IPathTo calls streamed into
 * PathSegmentToOutline or from a stored factor walked by PathToOutline. Both share SegmentSetup,
 * whose four segment objects are rebuilt in place for each record, so a returned segment changes
 * at the next set-up of the same kind. A figure is opened with BeginFigure and closed with
 * EndFigure, and every segment in between goes to AddSegment. PathSegmentToOutline needs Begin,
 * then a Move before any segment reaches the generator, then End.
 */
#include "render/path_to_outline.h"

namespace korvel {

const IPathSegment* SegmentSetup::Line(vec2f& cur, vec2f end, const t_matrix3& m) {
    line.Set(cur, end, m);
    cur = end;
    return &line;
}

const IPathSegment* SegmentSetup::BezierQ(vec2f& cur, vec2f c, vec2f end, const t_matrix3& m) {
    quad.Set(cur, c, end, m);
    cur = end;
    return &quad;
}

const IPathSegment* SegmentSetup::BezierC(vec2f& cur, vec2f c1, vec2f c2, vec2f end,
                                          const t_matrix3& m) {
    cubic.Set(cur, c1, c2, end, m);
    cur = end;
    return &cubic;
}

const IPathSegment* SegmentSetup::ArcSweep(vec2f& cur, float rx, float ry, float rot, bool large,
                                           bool sweep, vec2f end, const t_matrix3& m) {
    // When SetSweep rejects the arc parameters, the record is drawn as a straight line to its end,
    // which still advances cur.
    if (!arc.SetSweep(cur, rx, ry, rot, large, sweep, end, m)) return Line(cur, end, m);
    cur = end;
    return &arc;
}

const IPathSegment* SegmentSetup::ArcAngle(vec2f& cur, vec2f centre, float ratio, float sweep,
                                           const t_matrix3& m) {
    arc.SetAngle(cur, centre, ratio, sweep, m);
    // An angle arc stores no end point, so the end is sampled at parameter 1 in transformed space
    // and mapped back through the inverse matrix. This keeps cur in path coordinates, like the
    // other kinds.
    vec2f e;
    arc.GetPoint(&e, 1);
    t_matrix3 inv;
    Inverse(m, inv);
    cur = inv.apply(e);
    return &arc;
}

void* PathSegmentToOutline::query_interface(const iid& id) noexcept {
    if (id == IPathSegmentToOutline_IID::get()) return static_cast<IPathSegmentToOutline*>(this);
    if (id == IPathTo_IID::get()) return static_cast<IPathTo*>(this);
    return object_base::query_interface(id);
}

void PathSegmentToOutline::Begin(const object& outline, const object& generator) {
    // Ending first closes a figure left open by an earlier Begin and drops the old outline and
    // generator.
    End(nullptr);
    outline_ = outline;
    gen_ = generator;
    matrix_ = t_matrix3::identity();
}

void PathSegmentToOutline::End(vec2f* currentPoint) {
    // EndFigure is sent only for a figure that Move opened. After End, gen_ is empty, so Move
    // returns early until the next Begin.
    if (open_ && gen_) gen_->EndFigure();
    open_ = false;
    outline_.reset();
    gen_.reset();
    if (currentPoint) *currentPoint = cur_;
}

void PathSegmentToOutline::Move(const vec2f* p, const t_matrix3* m, bool closed) {
    if (!gen_) return;
    if (open_) gen_->EndFigure();
    gen_->BeginFigure(outline_, closed);
    open_ = true;
    // A null point starts the figure at the origin and a null matrix means identity; the matrix
    // holds for every segment until the next Move.
    cur_ = p ? *p : vec2f{0, 0};
    matrix_ = m ? *m : t_matrix3::identity();
}

// n counts floats, two per end point, and a trailing odd float is ignored, so n = 5 draws two
// lines. Before any Move, feed drops the segments, but cur_ still advances.
void PathSegmentToOutline::LinesXY(int n, const float* xy) {
    for (int i = 0; i + 1 < n; i += 2) feed(seg_.Line(cur_, {xy[i], xy[i + 1]}, matrix_));
}
void PathSegmentToOutline::Lines(int n, const vec2f* p) {
    for (int i = 0; i < n; ++i) feed(seg_.Line(cur_, p[i], matrix_));
}
void PathSegmentToOutline::Line(const vec2f* e) { feed(seg_.Line(cur_, *e, matrix_)); }
// Four floats make one curve, so n = 9 makes two curves and ignores the last float.
void PathSegmentToOutline::BezierQsXY(int n, const float* xy) {
    for (int i = 0; i + 3 < n; i += 4)
        feed(seg_.BezierQ(cur_, {xy[i], xy[i + 1]}, {xy[i + 2], xy[i + 3]}, matrix_));
}
// n counts points, two per curve (control, then end).
void PathSegmentToOutline::BezierQs(int n, const vec2f* p) {
    for (int i = 0; i + 1 < n; i += 2) feed(seg_.BezierQ(cur_, p[i], p[i + 1], matrix_));
}
void PathSegmentToOutline::BezierQ(const vec2f* c, const vec2f* e) {
    feed(seg_.BezierQ(cur_, *c, *e, matrix_));
}
// Six floats make one curve; leftovers below six are ignored.
void PathSegmentToOutline::BezierCsXY(int n, const float* xy) {
    for (int i = 0; i + 5 < n; i += 6)
        feed(seg_.BezierC(cur_, {xy[i], xy[i + 1]}, {xy[i + 2], xy[i + 3]}, {xy[i + 4], xy[i + 5]},
                          matrix_));
}
// Three points make one curve; leftovers are ignored.
void PathSegmentToOutline::BezierCs(int n, const vec2f* p) {
    for (int i = 0; i + 2 < n; i += 3) feed(seg_.BezierC(cur_, p[i], p[i + 1], p[i + 2], matrix_));
}
void PathSegmentToOutline::BezierC(const vec2f* c1, const vec2f* c2, const vec2f* e) {
    feed(seg_.BezierC(cur_, *c1, *c2, *e, matrix_));
}
void PathSegmentToOutline::ArcSweep(float rx, float ry, float rot, bool large, bool sweep,
                                    const vec2f* e) {
    feed(seg_.ArcSweep(cur_, rx, ry, rot, large, sweep, *e, matrix_));
}
void PathSegmentToOutline::ArcAngle(const vec2f* c, float ratio, float sweep) {
    feed(seg_.ArcAngle(cur_, *c, ratio, sweep, matrix_));
}

void* PathToOutline::query_interface(const iid& id) noexcept {
    if (id == IPathToOutline_IID::get()) return static_cast<IPathToOutline*>(this);
    return object_base::query_interface(id);
}

void PathToOutline::Convert(const object& outline, const PathInfo* factor, const object& generator,
                            const t_matrix3* m) {
    // A generator without the outline-generator interface, or a null factor, converts nothing.
    outline_gen_object gen(generator);
    if (!gen || !factor) return;
    const t_matrix3 caller = m ? *m : t_matrix3::identity();
    vec2f cur{0, 0};
    // sub is the matrix of the latest move record. eff is rebuilt at each move, so one factor can
    // place its figures under different matrices.
    t_matrix3 sub = t_matrix3::identity();
    t_matrix3 eff = Mul(Mul(sub, factor->matrix), caller);
    bool open = false;
    for (const PathSeg* s = factor->first; s; s = s->next) {
        if (s->kind == kSegMove) {
            auto* r = static_cast<const PathSegMove*>(s);
            if (open) gen->EndFigure();
            cur = r->point;
            sub = r->matrix;
            eff = Mul(Mul(sub, factor->matrix), caller);
            gen->BeginFigure(outline, r->closed != 0);
            open = true;
            continue;
        }
        // Drawing records that come before any move open an unclosed figure that starts at the
        // origin.
        if (!open) {
            gen->BeginFigure(outline, false);
            open = true;
        }
        const IPathSegment* seg = nullptr;
        switch (s->kind) {
            case kSegLine:
                seg = seg_.Line(cur, static_cast<const PathSegLine*>(s)->end, eff);
                break;
            case kSegBezierQ: {
                auto* r = static_cast<const PathSegBezierQ*>(s);
                seg = seg_.BezierQ(cur, r->control, r->end, eff);
                break;
            }
            case kSegBezierC: {
                auto* r = static_cast<const PathSegBezierC*>(s);
                seg = seg_.BezierC(cur, r->control1, r->control2, r->end, eff);
                break;
            }
            case kSegArcAngle: {
                auto* r = static_cast<const PathSegArcAngle*>(s);
                seg = seg_.ArcAngle(cur, r->centre, r->ratio, r->sweep, eff);
                break;
            }
            case kSegArcSweep: {
                auto* r = static_cast<const PathSegArcSweep*>(s);
                seg = seg_.ArcSweep(cur, r->rx, r->ry, r->rotation, r->large_arc, r->sweep, r->end,
                                    eff);
                break;
            }
            // An unknown kind adds no segment and leaves cur unchanged, but the figure it opened
            // stays open.
            default:
                break;
        }
        if (seg) gen->AddSegment(seg);
    }
    // The last figure is closed here; a factor with no records opens none.
    if (open) gen->EndFigure();
}

}  // namespace korvel
