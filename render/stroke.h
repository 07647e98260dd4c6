// Stroking: a polygon that covers a stroke of a given width, built from parametric segments.
//
// Each figure becomes one contour shaped like a ribbon. The left offsets (P + h·(ty, −tx) for
// the unit tangent T, h the half width; on the y-down device that is the walker's left hand)
// are inserted in order, the right offsets (P + h·(−ty, tx)) at one fixed handle between the
// two sides, so they come out reversed and the contour closes on itself: left side forwards,
// right side backwards.
//
// Along a curve the offset normal turns; a turn bigger than angle_step = sqrt(1.6 / h) per
// sample is spread over extra samples so the offset stays within 0.2 units of a true circle.
// Where the half width exceeds the local radius of curvature one side folds back on itself;
// the centre points are then threaded into the folding side and two small triangles cover what
// the detour cuts off. The result is meant for the non-zero rule, so overlaps between ribbon,
// joins and fold triangles are harmless.
//
// Joins between segments come from an IJoint (JointBevel: straight edge across the outer side,
// the inner side through the shared point); the ends of open figures from an ICap (CapFlat:
// butt ends exactly at the end points).
#pragma once

#include "render/outline_gen.h"

namespace korvel {

class ICap {
public:
    // Leads the outline from offset point `from` to offset point `to` around the end of a
    // stroke by inserting at h; `direction` points out of the stroke.
    virtual OutlineHandle Cap(IOutline* outline, OutlineHandle h, const vec2f* direction,
                              const vec2f* from, const vec2f* to, float precision) = 0;

protected:
    ~ICap() = default;
};

class IJoint {
public:
    virtual OutlineHandle Join(IOutline* outline, OutlineHandle h, const vec2f* point,
                               const vec2f* prevTangent, const vec2f* prevLeft,
                               const vec2f* prevRight, const vec2f* nextTangent,
                               const vec2f* nextLeft, const vec2f* nextRight, float precision) = 0;

protected:
    ~IJoint() = default;
};

class IOutlineGenStroke : public IOutlineGen {
public:
    virtual void SetWidth(float width) = 0;

protected:
    ~IOutlineGenStroke() = default;
};

KORVEL_DECLARE_IID(ICap_IID, 0x52454e44, 0x5354524b, 0, 1);
KORVEL_DECLARE_IID(IJoint_IID, 0x52454e44, 0x5354524b, 0, 2);
KORVEL_DECLARE_IID(IOutlineGenStroke_IID, 0x52454e44, 0x5354524b, 0, 3);

class CapFlat final : public ICap, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;
    OutlineHandle Cap(IOutline*, OutlineHandle h, const vec2f*, const vec2f*, const vec2f*,
                      float) override {
        return h;
    }
};

class JointBevel final : public IJoint, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;
    OutlineHandle Join(IOutline* outline, OutlineHandle h, const vec2f* point,
                       const vec2f* prevTangent, const vec2f* prevLeft, const vec2f* prevRight,
                       const vec2f* nextTangent, const vec2f* nextLeft, const vec2f* nextRight,
                       float precision) override;
};

using cap_object = iface_object<ICap, ICap_IID>;
using joint_object = iface_object<IJoint, IJoint_IID>;

class OutlineGenStroke final : public IOutlineGenStroke, public virtual object_base {
public:
    OutlineGenStroke();
    void* query_interface(const iid& id) noexcept override;

    void SetPrecision(float precision) override {
        precision_ = ClampPrecision(precision);
        update_no_spread();
    }
    OutlineHandle BeginFigure(const object& outline, bool closed) override;
    void AddSegment(const IPathSegment* seg) override;
    void EndFigure() override;
    void SetWidth(float width) override;

    void SetJoint(const joint_object& j) { joint_ = j; }
    void SetCaps(const cap_object& start, const cap_object& end) {
        start_cap_ = start;
        end_cap_ = end;
    }
    float AngleStep() const { return angle_step_; }

private:
    struct Offsets {
        vec2f p, t, l, r;
    };
    Offsets sample(const IPathSegment* seg, float t) const;
    // Emits the samples after `first` (the sample at t = 0); answers the one at t = 1.
    Offsets emit_segment(const IPathSegment* seg, const Offsets& first);
    void update_no_spread();
    void emit_pair(const Offsets& prev, const vec2f& p, const vec2f& l, const vec2f& r,
                   float theta);
    void triangle(vec2f a, vec2f b, vec2f c);

    float half_width_ = 0.5f;
    float angle_step_ = 0;
    joint_object joint_;
    cap_object start_cap_, end_cap_;
    SegLine closing_;
    bool closed_ = false, started_ = false;
    outline_object outline_;
    OutlineHandle handle_ = nullptr;
    float precision_ = 1.0f;
    // Turns whose cosine is at least this get no extra samples (see update_no_spread).
    float no_spread_cos_ = -1.0f;
    Offsets end_{}, start_{};
};

using outline_gen_stroke_object = iface_object<IOutlineGenStroke, IOutlineGenStroke_IID>;

}  // namespace korvel
