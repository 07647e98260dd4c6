// Graphics: the drawing context's state stack, fills and strokes (images are drawn in
// graphics_image.cpp, text in graphics_text.cpp).
//
// Every drawing call ends in one of three places:
//  - a fast path that writes rows directly (axis-aligned rectangles with whole-pixel corners
//    and no clip path: solid fills, span paints and textured rectangles);
//  - the general filler: geometry → scratch outline → EdgemapOutline (2^s sub-scanlines),
//    intersected with the state's clip map when there is a clip path, → RendererOutline;
//  - the textured-polygon renderer (EdgemapPolygon + RendererPolygon), its spans cut by the
//    state's clip map when there is a clip path. A polygon with coordinates beyond what a map
//    holds goes through the general filler instead, with the texture wrapped as a span paint
//    by the affine map device → texture the polygon defines.
//
// The clip map is cached in the state record that owns the clip path and is immutable once
// built, so states pushed above share it safely; anything that changes what it depends on
// (clip path, viewport, antialias) replaces it in the top record only.
#include "render/graphics.h"

#include <algorithm>
#include <cmath>

#include "render/graphics_p.h"

namespace korvel {

namespace {

// Keeps a stack of GraphicsState records, of which top() is the one every setter and drawing call
// reads; the bottom record is never popped, so top() always has a record to return. Fill and
// stroke calls trace their geometry into the scratch outline through build, then pass through
// render_outline into render_map, which applies the clip map and the state's blender, paint and
// alpha. Default paints, blender and pen are made once, on first need, and shared by every state
// that sets none. The clip map is built on demand by clip_map and dropped by the setters whose
// values it depends on. Whole accepts only finite, integral values below 1e8 in magnitude;
// fast_rect requires it of every corner.
bool Whole(float v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e8f; }

}  // namespace

// Each pipeline object is made once and reached through a typed pointer obtained via InterfaceOf;
// reset_stack then leaves exactly one default state.
GraphicsBase::GraphicsBase() {
    viewport_obj_ = make_object<SurfaceViewport>();
    viewport_ = static_cast<SurfaceViewport*>(
        InterfaceOf<ISurfaceViewport, ISurfaceViewport_IID>(viewport_obj_));
    edgemap_ = make_object<EdgemapOutline>();
    map_ =
        static_cast<EdgemapOutline*>(InterfaceOf<IEdgemapOutline, IEdgemapOutline_IID>(edgemap_));
    polymap_ = make_object<EdgemapPolygon>();
    poly_ =
        static_cast<EdgemapPolygon*>(InterfaceOf<IEdgemapPolygon, IEdgemapPolygon_IID>(polymap_));
    renderer_outline_obj_ = make_object<RendererOutline>();
    renderer_outline_ = static_cast<RendererOutline*>(
        InterfaceOf<IRendererOutline, IRendererOutline_IID>(renderer_outline_obj_));
    renderer_polygon_obj_ = make_object<RendererPolygon>();
    renderer_polygon_ = static_cast<RendererPolygon*>(
        InterfaceOf<IRendererPolygon, IRendererPolygon_IID>(renderer_polygon_obj_));
    fill_gen_ = make_object<OutlineGenPaint>();
    seg_to_outline_ = make_object<PathSegmentToOutline>();
    seg_ = static_cast<PathSegmentToOutline*>(
        InterfaceOf<IPathSegmentToOutline, IPathSegmentToOutline_IID>(seg_to_outline_));
    outline_obj_ = make_object<Outline>();
    outline_ = static_cast<Outline*>(InterfaceOf<IOutline, IOutline_IID>(outline_obj_));
    reset_stack();
}

// Leaves one default-constructed record, so top() stays valid and any clip path, viewport or
// cached clip map from before is gone.
void GraphicsBase::reset_stack() {
    stack_.clear();
    stack_.emplace_back();
}

// ---- target and sampling -------------------------------------------------------------------

void GraphicsBase::SetSurface(const object& surface) {
    // A new target discards every pushed state, because their viewports and clip maps were set up
    // against the old target.
    target_ = surface;
    viewport_->SetTarget(target_);
    viewport_->ResetViewport();
    viewport_->ResetClip();
    reset_stack();
}

void GraphicsBase::ResetSurface() {
    target_.reset();
    viewport_->ResetTarget();
    viewport_->ResetViewport();
    viewport_->ResetClip();
    reset_stack();
}

void GraphicsBase::GetSize(int out[2]) { viewport_->GetSize(out); }

// The rectangle is in viewport coordinates, so its origin is always (0, 0); a 640×480 viewport
// gives {0, 0, 640, 480}.
void GraphicsBase::viewport_rect(int out[4]) {
    int s[2];
    GetSize(s);
    out[0] = out[1] = 0;
    out[2] = s[0];
    out[3] = s[1];
}

PixelFormat GraphicsBase::GetFormat() { return target_ ? target_->Format() : PixelFormat::kColor; }

// Every drawing entry uses this as its guard: it is true only with a target whose width and height
// are both positive.
bool GraphicsBase::BeginSpan() {
    if (!target_) return false;
    int s[2];
    target_->Size(s);
    return s[0] > 0 && s[1] > 0;
}

void GraphicsBase::sample(void* buffer, int count, vec2f from, vec2f to) {
    if (count < 1 || !BeginSpan()) return;
    SampleImageSpan(static_cast<ISurfaceSource&>(*target_), quality_, wrap_, buffer, count, from,
                    to);
}

// Divides by the target size to turn pixel positions into 0..1 coordinates: from (32, 16) on a
// 64×32 target becomes (0.5, 0.5). BeginSpan has already ruled out a zero divisor.
void GraphicsBase::GetSpan(void* buffer, int count, const vec2f* from, const vec2f* to) {
    if (!BeginSpan()) return;
    int size[2];
    target_->Size(size);
    const float w = float(size[0]), h = float(size[1]);
    sample(buffer, count, {from->x / w, from->y / h}, {to->x / w, to->y / h});
}

// Reports 0×0 when no target is set.
void GraphicsBase::TextureFace::GetSize(int out[2]) {
    out[0] = out[1] = 0;
    if (g_->target_) g_->target_->Size(out);
}

void GraphicsBase::TextureFace::GetResolution(float out[2]) { g_->viewport_->GetResolution(out); }

// ---- state ----------------------------------------------------------------------------------

int GraphicsBase::PushState() {
    // Returns the depth from before the push, so RestoreState with that value returns to the state
    // that was current when PushState was called. The copy shares the paint, clip path and clip
    // map objects with the record below it.
    const int depth = int(stack_.size());
    GraphicsState copy = stack_.back();
    stack_.push_back(std::move(copy));
    return depth;
}

// Depth 0 would empty the stack and is refused. A depth equal to the current size keeps every
// record but still reapplies the viewport.
bool GraphicsBase::RestoreState(int depth) {
    if (depth < 1 || depth > int(stack_.size())) return false;
    stack_.resize(size_t(depth));
    apply_viewport();
    return true;
}

bool GraphicsBase::PopState() {
    if (stack_.size() <= 1) return false;
    stack_.pop_back();
    apply_viewport();
    return true;
}

// The viewport object mirrors the top record, so this must run after anything that changes which
// record is on top.
void GraphicsBase::apply_viewport() {
    const GraphicsState& s = top();
    if (s.viewport_on)
        viewport_->SetViewport({s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]});
    else
        viewport_->ResetViewport();
}

void GraphicsBase::SetViewport(const int r[4]) {
    GraphicsState& s = top();
    // Setting the same viewport again returns here and keeps the cached clip map.
    if (s.viewport_on && std::equal(r, r + 4, s.viewport)) return;
    s.viewport_on = true;
    std::copy(r, r + 4, s.viewport);
    apply_viewport();
    // The clip map is built over the viewport rectangle, so a new viewport invalidates it.
    drop_clip_map();
}

void GraphicsBase::GetViewport(int out[4]) { std::copy(top().viewport, top().viewport + 4, out); }

void GraphicsBase::ClipPath(IPathLogicInfo* path, const t_matrix3* m) {
    if (!path) return;
    // A new object every time: lower states may share the current one.
    object np = make_object<PathLogic>();
    auto* p = static_cast<PathLogic*>(InterfaceOf<IPathLogic, IPathLogic_IID>(np));
    p->Set(path);
    if (m) p->Transform(m);
    GraphicsState& s = top();
    // An empty path clips everything away, whatever the current clip is (the logical
    // combination cannot take an empty operand, so it is not asked to).
    if (s.clip_path && p->GetLogicInfo()->root) {
        object both = make_object<PathLogic>();
        auto* q = static_cast<PathLogic*>(InterfaceOf<IPathLogic, IPathLogic_IID>(both));
        q->Set(InterfaceOf<IPathLogicInfo, IPathLogicInfo_IID>(s.clip_path));
        // The intersection goes into a new object, so lower states that still hold the old clip
        // path keep it unchanged.
        q->Logic(LogicAnd, p, nullptr);
        s.clip_path = both;
    } else {
        // Reached with no current clip, or with an empty new path; in the second case the empty
        // path replaces the clip and everything is clipped away.
        s.clip_path = np;
    }
    drop_clip_map();
}

// Affects only the top record; a PopState brings back the clip path of the record below.
void GraphicsBase::ResetClipPath() {
    top().clip_path.reset();
    top().clip_map.reset();
}

// These setters ignore an object that does not offer the expected interface, and the previous
// value stays in effect.
void GraphicsBase::SetBlender(const object& b) {
    if (blender_object(b)) top().blender = b;
}
void GraphicsBase::SetPaint(const object& p) {
    if (paint_object(p)) top().paint = p;
}
void GraphicsBase::SetPen(const object& p) {
    if (outline_gen_stroke_object(p)) top().pen = p;
}
void GraphicsBase::SetPenPaint(const object& p) {
    if (paint_object(p)) top().pen_paint = p;
}

// The antialias mode is the subsample count passed to Build for the clip map, so a change here
// forces a rebuild.
void GraphicsBase::SetAntialias(Antialias aa) {
    if (aa == top().antialias) return;
    top().antialias = aa;
    drop_clip_map();
}

// When the state sets no paint, fills use opaque white.
object GraphicsBase::fill_paint() {
    if (top().paint) return top().paint;
    if (!default_paint_) default_paint_ = make_object<PaintSolidColor>(rgba{255, 255, 255, 255});
    return default_paint_;
}

object GraphicsBase::pen_paint() {
    if (top().pen_paint) return top().pen_paint;
    if (!default_pen_paint_)
        default_pen_paint_ = make_object<PaintSolidColor>(rgba{255, 255, 255, 255});
    return default_pen_paint_;
}

object GraphicsBase::blender() {
    if (top().blender) return top().blender;
    if (!default_blender_) default_blender_ = make_object<BlenderOverlap>();
    return default_blender_;
}

// The default pen uses bevel joints and flat caps. The state's width is written into whichever pen
// is chosen on every call, so a shared pen object always carries the width of the latest caller.
object GraphicsBase::pen_for(const t_matrix3* om) {
    object pen = top().pen;
    if (!pen) {
        if (!default_pen_) {
            default_pen_ = make_object<OutlineGenStroke>();
            auto* s = static_cast<OutlineGenStroke*>(
                InterfaceOf<IOutlineGenStroke, IOutlineGenStroke_IID>(default_pen_));
            s->SetJoint(joint_object(make_object<JointBevel>()));
            s->SetCaps(cap_object(make_object<CapFlat>()), cap_object(make_object<CapFlat>()));
        }
        pen = default_pen_;
    }
    outline_gen_stroke_object p(pen);
    p->SetWidth(top().pen_width);
    // With om scaling both axes by 2, the precision set below is hypot(2, 2) ≈ 2.83, twice the
    // identity's √2.
    const t_matrix3 m = om ? *om : t_matrix3::identity();
    // Length of the image of (1, 1) without translation: √2 for the identity.
    p->SetPrecision(std::hypot(m.m[0][0] + m.m[0][1], m.m[1][0] + m.m[1][1]));
    return pen;
}

// ---- rendering ------------------------------------------------------------------------------

EdgemapOutline* GraphicsBase::clip_map() {
    // Built lazily and cached in the top record, so copies pushed later reuse it. The transform is
    // the identity, the bounds are the viewport, and the subsample count is the state's antialias
    // mode.
    GraphicsState& s = top();
    if (!s.clip_path) return nullptr;
    if (!s.clip_map) {
        object m = make_object<EdgemapOutline>();
        int r[4];
        viewport_rect(r);
        // fill_gen_ is shared with fill and FillPath; each caller sets its precision right before
        // use.
        outline_gen_object(fill_gen_)->SetPrecision(1.0f);
        const t_matrix3 id = t_matrix3::identity();
        path_to_edgemap_.Build(InterfaceOf<IEdgemapOutline, IEdgemapOutline_IID>(m),
                               InterfaceOf<IPathLogicInfo, IPathLogicInfo_IID>(s.clip_path), &id,
                               fill_gen_, 0, &id, r, static_cast<int>(s.antialias), nullptr);
        s.clip_map = m;
    }
    return static_cast<EdgemapOutline*>(
        InterfaceOf<IEdgemapOutline, IEdgemapOutline_IID>(s.clip_map));
}

template <class F>
void GraphicsBase::fill(const vec2f* start, const t_matrix3* m, F&& body) {
    if (!BeginSpan()) return;
    outline_gen_object(fill_gen_)->SetPrecision(1.0f);
    build(fill_gen_, start, m, true, body);
    render_outline(fill_paint(), top().fill_rule, nullptr);
}

template <class F>
void GraphicsBase::stroke(const vec2f* start, const t_matrix3* m, const t_matrix3* om, bool closed,
                          F&& body) {
    // Strokes are always filled with the nonzero rule, whatever fill_rule the state holds.
    if (!BeginSpan()) return;
    const object pen = pen_for(om);
    build(pen, start, m, closed, body);
    render_outline(pen_paint(), FillRule::kNonZero, om);
}

// The map is reset to the viewport with the state's subsample count, and om is passed along with
// the outline.
void GraphicsBase::render_outline(const object& paint, FillRule rule, const t_matrix3* om) {
    int r[4];
    viewport_rect(r);
    map_->Reset(subsample(), r);
    map_->Begin();
    map_->AddOutline(outline_, om);
    map_->Finish(static_cast<int>(rule));
    render_map(paint);
}

// Combine narrows map_ in place to the clip region, so the clip is applied after the map is
// finished and before rendering.
void GraphicsBase::render_map(const object& paint) {
    if (top().clip_path) {
        EdgemapOutline* clip = clip_map();
        if (clip) map_->Combine(LogicAnd, clip);
    }
    int r[4];
    viewport_rect(r);
    renderer_outline_->SetBlender(blender());
    renderer_outline_->SetPaint(paint);
    const int rects[1][4] = {{r[0], r[1], r[2], r[3]}};
    renderer_outline_->Render(viewport_obj_, edgemap_, rects, 1, top().alpha);
}

// Succeeds only for exactly four transformed corners, all whole pixels, with edges that alternate
// between horizontal and vertical and no clip path. For (0,0), (10,0), (10,5), (0,5) the kinds are
// 0, 1, 0, 1 and the result is {0, 0, 10, 5}. A diagonal or zero-length edge makes it fail.
bool GraphicsBase::fast_rect(int count, const vec2f* pts, const t_matrix3* m, rect& out) {
    if (count != 4 || top().clip_path) return false;
    vec2f q[4];
    for (int i = 0; i < 4; ++i) {
        q[i] = m ? m->apply(pts[i]) : pts[i];
        if (!Whole(q[i].x) || !Whole(q[i].y)) return false;
    }
    int kinds[4];  // 0 horizontal, 1 vertical
    for (int i = 0; i < 4; ++i) {
        const vec2f a = q[i], b = q[(i + 1) & 3];
        if (a.y == b.y && a.x != b.x)
            kinds[i] = 0;
        else if (a.x == b.x && a.y != b.y)
            kinds[i] = 1;
        else
            return false;
    }
    // The kinds must alternate, 0,1,0,1 or 1,0,1,0; two horizontal edges in a row, as in (0,0),
    // (10,0), (5,0), …, are rejected.
    if (kinds[0] == kinds[1] || kinds[0] != kinds[2] || kinds[1] != kinds[3]) return false;
    // The min/max bounding box makes the result the same whatever the vertex order or winding.
    out = {int(std::min({q[0].x, q[1].x, q[2].x, q[3].x})),
           int(std::min({q[0].y, q[1].y, q[2].y, q[3].y})),
           int(std::max({q[0].x, q[1].x, q[2].x, q[3].x})),
           int(std::max({q[0].y, q[1].y, q[2].y, q[3].y}))};
    return true;
}

// Kind 0 is a solid colour scaled by the state's alpha: a = 200 with alpha 128 gives 200·128/255 =
// 100 after integer truncation. Kind 1 is a span paint. Any other kind draws nothing.
void GraphicsBase::fill_rect_rows(const rect& r, const object& paintObj) {
    paint_object paint(paintObj);
    if (paint->GetKind() == 0) {
        rgba c;
        paint->GetColor(&c);
        c.a = uint8_t(c.a * top().alpha / 255);
        blend_rows(r, &c, PixelFormat::kColor, [](int, int, uint8_t*, int) {});
    } else if (paint->GetKind() == 1) {
        if (!paint->BeginSpan()) return;
        blend_rows(r, nullptr, paint->GetFormat(), [&](int y, int x0, uint8_t* buf, int n) {
            // Each row is sampled along its pixel centre line, y + 0.5, from the left edge x0 to
            // x0 + n.
            const vec2f from{float(x0), y + 0.5f}, to{float(x0 + n), y + 0.5f};
            paint->GetSpan(buf, n, &from, &to);
        });
        paint->EndSpan();
    }
}

// ---- fills ----------------------------------------------------------------------------------

void GraphicsBase::FillPolygon(int count, const vec2f* pts, const t_matrix3* m) {
    // The first point is the start and the rest are line ends; build is told the shape is closed,
    // so the last point joins back to the first.
    if (count < 2 || !pts || !BeginSpan()) return;
    rect r;
    if (fast_rect(count, pts, m, r)) return fill_rect_rows(r, fill_paint());
    fill(&pts[0], m, [&](IPathTo* p) { p->Lines(count - 1, pts + 1); });
}

void GraphicsBase::FillBezierQ(int count, const vec2f* pts, const t_matrix3* m) {
    // One start point plus two points per quadratic curve, so count must be odd: 5 points make two
    // curves.
    if (count < 3 || count % 2 == 0 || !pts) return;
    fill(&pts[0], m, [&](IPathTo* p) { p->BezierQs(count - 1, pts + 1); });
}

void GraphicsBase::FillBezierC(int count, const vec2f* pts, const t_matrix3* m) {
    // One start point plus three points per cubic curve: 7 points make two curves.
    if (count < 4 || (count - 1) % 3 != 0 || !pts) return;
    fill(&pts[0], m, [&](IPathTo* p) { p->BezierCs(count - 1, pts + 1); });
}

void GraphicsBase::FillArcSweep(const vec2f* start, float rx, float ry, float rotation,
                                bool largeArc, bool sweep, const vec2f* end, const t_matrix3* m) {
    fill(start, m, [&](IPathTo* p) { p->ArcSweep(rx, ry, rotation, largeArc, sweep, end); });
}

namespace {
// End of an ArcAngle segment: the start turned about the centre by `sweep` on the ellipse of
// axis ratio `ratio` (ry/rx, axis-aligned).
vec2f ArcEnd(vec2f start, vec2f centre, float ratio, float sweep) {
    // A zero or non-finite ratio returns the start unchanged. Otherwise the offset is stretched
    // onto a circle, rotated, and squashed back: start (2,0), centre (0,0), ratio 0.5 and sweep
    // π/2 give (0, 1).
    if (ratio == 0 || !std::isfinite(ratio)) return start;
    const float dx = start.x - centre.x, dy = (start.y - centre.y) / ratio;
    const float c = std::cos(sweep), s = std::sin(sweep);
    return {centre.x + dx * c - dy * s, centre.y + (dx * s + dy * c) * ratio};
}
}  // namespace

void GraphicsBase::FillArcAngle(vec2f* endOut, const vec2f* start, const vec2f* centre, float ratio,
                                float sweep, const t_matrix3* m) {
    // The reported end is in the caller's coordinates; m is not applied to it.
    if (endOut) *endOut = ArcEnd(*start, *centre, ratio, sweep);
    fill(start, m, [&](IPathTo* p) { p->ArcAngle(centre, ratio, sweep); });
}

void GraphicsBase::FillEllipse(const vec2f* c, float rx, float ry, const t_matrix3* m) {
    // rx 0 would make the ratio ry/rx divide by zero. The ellipse starts at its leftmost point and
    // sweeps a full turn.
    if (rx == 0) return;
    const vec2f start{c->x - rx, c->y};
    FillArcAngle(nullptr, &start, c, ry / rx, kTwoPi, m);
}

void GraphicsBase::FillRect(const float r[4], const t_matrix3* m) {
    if (!BeginSpan()) return;
    // A null rect means the whole viewport. Without a clip path the rows are filled directly; with
    // one, the viewport goes to FillPolygon as a polygon, where fast_rect refuses because of the
    // clip.
    if (!r) {
        int v[4];
        viewport_rect(v);
        if (!top().clip_path) return fill_rect_rows({v[0], v[1], v[2], v[3]}, fill_paint());
        const vec2f pts[4] = {
            {0, 0}, {float(v[2]), 0}, {float(v[2]), float(v[3])}, {0, float(v[3])}};
        return FillPolygon(4, pts, nullptr);
    }
    // Corners are listed in order around the rectangle, so an axis-aligned result of m can still
    // take the row fast path.
    const vec2f pts[4] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
    FillPolygon(4, pts, m);
}

void GraphicsBase::FillPath(IPathLogicInfo* path, const t_matrix3* m) {
    if (!path || !BeginSpan()) return;
    int r[4];
    viewport_rect(r);
    outline_gen_object(fill_gen_)->SetPrecision(1.0f);
    const t_matrix3 id = t_matrix3::identity();
    // Goes from path straight to map_ without the scratch outline; render_map then applies the
    // clip and the paint.
    path_to_edgemap_.Build(map_, path, m, fill_gen_, static_cast<int>(top().fill_rule), &id, r,
                           subsample(), nullptr);
    render_map(fill_paint());
}

// ---- strokes --------------------------------------------------------------------------------

void GraphicsBase::DrawPolyline(int count, const vec2f* pts, const t_matrix3* m,
                                const t_matrix3* om) {
    if (count < 2 || !pts) return;
    stroke(&pts[0], m, om, top().pen_close, [&](IPathTo* p) { p->Lines(count - 1, pts + 1); });
}

void GraphicsBase::DrawBezierQ(int count, const vec2f* pts, const t_matrix3* m,
                               const t_matrix3* om) {
    if (count < 3 || count % 2 == 0 || !pts) return;
    stroke(&pts[0], m, om, top().pen_close, [&](IPathTo* p) { p->BezierQs(count - 1, pts + 1); });
}

void GraphicsBase::DrawBezierC(int count, const vec2f* pts, const t_matrix3* m,
                               const t_matrix3* om) {
    if (count < 4 || (count - 1) % 3 != 0 || !pts) return;
    stroke(&pts[0], m, om, top().pen_close, [&](IPathTo* p) { p->BezierCs(count - 1, pts + 1); });
}

void GraphicsBase::DrawArcSweep(const vec2f* start, float rx, float ry, float rotation,
                                bool largeArc, bool sweep, const vec2f* end, const t_matrix3* m,
                                const t_matrix3* om) {
    stroke(start, m, om, top().pen_close,
           [&](IPathTo* p) { p->ArcSweep(rx, ry, rotation, largeArc, sweep, end); });
}

void GraphicsBase::DrawArcAngle(vec2f* endOut, const vec2f* start, const vec2f* centre, float ratio,
                                float sweep, const t_matrix3* m, const t_matrix3* om) {
    if (endOut) *endOut = ArcEnd(*start, *centre, ratio, sweep);
    stroke(start, m, om, top().pen_close, [&](IPathTo* p) { p->ArcAngle(centre, ratio, sweep); });
}

void GraphicsBase::DrawEllipse(const vec2f* c, float rx, float ry, const t_matrix3* m,
                               const t_matrix3* om) {
    if (rx == 0) return;
    // Closes the ellipse stroke for this call only, then restores the state's pen_close.
    const bool saved = top().pen_close;
    top().pen_close = true;
    const vec2f start{c->x - rx, c->y};
    DrawArcAngle(nullptr, &start, c, ry / rx, kTwoPi, m, om);
    top().pen_close = saved;
}

void GraphicsBase::DrawRect(const float r[4], const t_matrix3* m, const t_matrix3* om) {
    if (!r) return;
    // Always closed, whatever pen_close holds: the stroke starts at (r[0], r[1]) and runs through
    // the other three corners.
    const vec2f pts[3] = {{r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
    const vec2f start{r[0], r[1]};
    stroke(&start, m, om, true, [&](IPathTo* p) { p->Lines(3, pts); });
}

void GraphicsBase::DrawPath(IPathLogicInfo* path, const t_matrix3* m, const t_matrix3* om) {
    if (!path || !BeginSpan()) return;
    int r[4];
    viewport_rect(r);
    const object pen = pen_for(om);
    path_to_edgemap_.Build(map_, path, m, pen, 0, om, r, subsample(), nullptr);
    render_map(pen_paint());
}

void* Graphics::query_interface(const iid& id) noexcept {
    if (id == IGraphics_IID::get()) return static_cast<IGraphics*>(this);
    if (id == IPaint_IID::get()) return static_cast<IPaint*>(this);
    // ITexture is answered by a separate face object, whose size is the target's size.
    if (id == ITexture_IID::get()) return texture_face();
    return object_base::query_interface(id);
}

}  // namespace korvel
