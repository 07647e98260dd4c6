#include "render/stroke.h"

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {
vec2f unit_or_x(vec2f d) {
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    if (len == 0 || !std::isfinite(len)) return {1, 0};
    return {d.x / len, d.y / len};
}
}  // namespace

void* CapFlat::query_interface(const iid& id) noexcept {
    if (id == ICap_IID::get()) return static_cast<ICap*>(this);
    return object_base::query_interface(id);
}

void* JointBevel::query_interface(const iid& id) noexcept {
    if (id == IJoint_IID::get()) return static_cast<IJoint*>(this);
    return object_base::query_interface(id);
}

OutlineHandle JointBevel::Join(IOutline* o, OutlineHandle h, const vec2f* point, const vec2f* pt,
                               const vec2f* pl, const vec2f* pr, const vec2f* nt, const vec2f* nl,
                               const vec2f* nr, float) {
    if (!h) return nullptr;
    const float c = nt->y * pt->x - pt->y * nt->x;
    h = o->InsertPoint(h, pl);
    if (c < 0) h = o->InsertPoint(h, point);  // inner side on the left passes the corner
    h = o->InsertPoint(h, nl);
    // Right side, inserted at the fixed handle: comes out reversed.
    o->InsertPoint(h, pr);
    if (c > 0) o->InsertPoint(h, point);
    o->InsertPoint(h, nr);
    return h;
}

OutlineGenStroke::OutlineGenStroke() {
    joint_ = joint_object::create<JointBevel>();
    start_cap_ = cap_object::create<CapFlat>();
    end_cap_ = cap_object::create<CapFlat>();
    SetWidth(1.0f);
}

void* OutlineGenStroke::query_interface(const iid& id) noexcept {
    if (id == IOutlineGenStroke_IID::get()) return static_cast<IOutlineGenStroke*>(this);
    if (id == IOutlineGen_IID::get()) return static_cast<IOutlineGen*>(this);
    return object_base::query_interface(id);
}

void OutlineGenStroke::SetWidth(float width) {
    half_width_ = width / 2;
    const float a = std::fabs(half_width_);
    angle_step_ = (a <= 0.0001f || !std::isfinite(a)) ? kPi : std::sqrt(1.6f / a);
    update_no_spread();
}

// A step turning by theta gets floor(|theta|·precision / angle_step + 0.5) extra samples: none
// below half an angle step. Turns with a cosine of at least cos(0.45·angle_step / precision)
// stay well below that (the margin covers the rounding of cos, acos and the product), so the
// common small turns need no acos. Past a half turn every turn qualifies.
void OutlineGenStroke::update_no_spread() {
    const float limit = 0.45f * angle_step_ / precision_;
    no_spread_cos_ = limit >= kPi ? -1.0f : std::cos(limit);
}

OutlineHandle OutlineGenStroke::BeginFigure(const object& outline, bool closed) {
    outline_ = outline;
    closed_ = closed;
    started_ = false;
    handle_ = outline_ ? outline_->NewContour() : nullptr;
    return handle_;
}

OutlineGenStroke::Offsets OutlineGenStroke::sample(const IPathSegment* seg, float t) const {
    Offsets s;
    vec2f d;
    seg->GetPointAndDerivative(&s.p, &d, t);
    s.t = unit_or_x(d);
    const float h = half_width_;
    s.l = {s.p.x + h * s.t.y, s.p.y - h * s.t.x};
    s.r = {s.p.x - h * s.t.y, s.p.y + h * s.t.x};
    return s;
}

void OutlineGenStroke::AddSegment(const IPathSegment* seg) {
    if (!handle_ || !seg->IsValid()) return;
    const Offsets s = sample(seg, 0);
    if (!started_) {
        start_ = s;
        started_ = true;
        if (!closed_) {
            const vec2f back{-s.t.x, -s.t.y};
            handle_ = start_cap_->Cap(outline_.get(), handle_, &back, &s.r, &s.l, precision_);
        }
    } else {
        handle_ = joint_->Join(outline_.get(), handle_, &end_.p, &end_.t, &end_.l, &end_.r, &s.t,
                               &s.l, &s.r, precision_);
    }
    if (!handle_) return;
    end_ = emit_segment(seg, s);
}

void OutlineGenStroke::triangle(vec2f a, vec2f b, vec2f c) {
    const float cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if ((cross < 0 && half_width_ >= 0) || (cross > 0 && half_width_ < 0)) std::swap(b, c);
    const vec2f pts[3] = {a, b, c};
    outline_->InsertPoints(outline_->NewContour(), pts, 3);
}

// Emits one left/right pair after `prev`. When the two sides move in opposite directions one
// side folds back; theta >= 0 names the right side as the folding (inner) one.
void OutlineGenStroke::emit_pair(const Offsets& prev, const vec2f& p, const vec2f& l,
                                 const vec2f& r, float theta) {
    IOutline* o = outline_.get();
    const float dot = (l.x - prev.l.x) * (r.x - prev.r.x) + (l.y - prev.l.y) * (r.y - prev.r.y);
    if (dot >= 0) {
        handle_ = o->InsertPoint(handle_, &l);
        o->InsertPoint(handle_, &r);
        return;
    }
    if (theta >= 0) {
        handle_ = o->InsertPoint(handle_, &l);
        o->InsertPoint(handle_, &prev.p);
        o->InsertPoint(handle_, &p);
        o->InsertPoint(handle_, &r);
        triangle(prev.p, p, r);
        triangle(prev.p, r, prev.r);
    } else {
        OutlineHandle h = o->InsertPoint(handle_, &prev.p);
        h = o->InsertPoint(h, &p);
        handle_ = o->InsertPoint(h, &l);
        o->InsertPoint(handle_, &r);
        triangle(prev.p, p, l);
        triangle(prev.p, l, prev.l);
    }
}

// Answers the sample at t = 1: with n >= 2 the last step lands on k / (n − 1) = 1 exactly, and
// its offsets are those sample(seg, 1) would give.
OutlineGenStroke::Offsets OutlineGenStroke::emit_segment(const IPathSegment* seg,
                                                         const Offsets& first) {
    IOutline* o = outline_.get();
    const int n = seg->GetDivision(precision_);
    const float h = half_width_;
    Offsets prev = first;
    o->InsertPoint(handle_, &prev.r);
    handle_ = o->InsertPoint(handle_, &prev.l);
    float tprev = 0;
    for (int k = 1; k < n; ++k) {
        const float t = float(k) / float(n - 1);
        const Offsets cur = sample(seg, t);
        const float cosTurn = std::clamp(prev.t.x * cur.t.x + prev.t.y * cur.t.y, -1.0f, 1.0f);
        const float cross = prev.t.x * cur.t.y - prev.t.y * cur.t.x;
        int m = 0;
        float theta;
        if (cosTurn >= no_spread_cos_) {
            // A turn this small rounds to no extra sample, and emit_pair only asks the sign of
            // the turn: acos(c) is 0 for c = 1 alone and positive below.
            theta = cross < 0 && cosTurn < 1.0f ? -1.0f : 1.0f;
        } else {
            theta = std::acos(cosTurn);
            // The turn is signed on every step (not only spread ones) so a fold is always
            // threaded into the inner side of the turn.
            if (cross < 0) theta = -theta;
            const float mf = std::floor(std::fabs(theta) * precision_ / angle_step_ + 0.5f);
            // Bounded: very wide strokes (tiny angle steps) would otherwise ask for thousands of
            // intermediate samples per step; 16 keeps a half turn within about 0.1 rad a sample.
            m = mf > 0 ? int(std::min(mf, 16.0f)) : 0;
        }
        if (m > 0) {
            const float dth = theta / float(m + 1);
            const float cs = std::cos(dth), sn = std::sin(dth);
            vec2f ov{prev.l.x - prev.p.x, prev.l.y - prev.p.y};
            for (int j = 1; j <= m; ++j) {
                ov = {ov.x * cs - ov.y * sn, ov.x * sn + ov.y * cs};
                vec2f pj;
                seg->GetPoint(&pj, tprev + float(j) * (t - tprev) / float(m + 1));
                const vec2f lj{pj.x + ov.x, pj.y + ov.y}, rj{pj.x - ov.x, pj.y - ov.y};
                emit_pair(prev, pj, lj, rj, theta);
                prev.p = pj;
                prev.l = lj;
                prev.r = rj;
            }
        }
        const vec2f l{cur.p.x + h * cur.t.y, cur.p.y - h * cur.t.x};
        const vec2f r{cur.p.x - h * cur.t.y, cur.p.y + h * cur.t.x};
        emit_pair(prev, cur.p, l, r, theta);
        prev = {cur.p, cur.t, l, r};
        tprev = t;
    }
    return n >= 2 ? prev : sample(seg, 1);
}

void OutlineGenStroke::EndFigure() {
    if (started_ && handle_) {
        if (closed_) {
            if (end_.p.x != start_.p.x || end_.p.y != start_.p.y) {
                closing_.Set(end_.p, start_.p, t_matrix3::identity());
                AddSegment(&closing_);
            }
            if (handle_)
                handle_ = joint_->Join(outline_.get(), handle_, &end_.p, &end_.t, &end_.l, &end_.r,
                                       &start_.t, &start_.l, &start_.r, precision_);
        } else {
            handle_ = end_cap_->Cap(outline_.get(), handle_, &end_.t, &end_.l, &end_.r, precision_);
        }
    }
    outline_.reset();
    handle_ = nullptr;
    started_ = false;
}

}  // namespace korvel
