// Outline generators: the consumers of parametric segments.
//
// `OutlineGenPaint` samples each segment into polygon points for filling. `OutlineGenStroke`
// (stroke.h) builds, from the same segments, a polygon covering a stroke of a given width.
// A driver (path_to_outline.h) brackets each figure with BeginFigure / EndFigure and hands
// over segments in between; the outline is held only for that time.
#pragma once

#include "base/object.h"
#include "render/outline.h"
#include "render/path_segment.h"

namespace korvel {

class IOutlineGen {
public:
    virtual void SetPrecision(float precision) = 0;
    virtual OutlineHandle BeginFigure(const object& outline, bool closed) = 0;
    virtual void AddSegment(const IPathSegment* seg) = 0;
    virtual void EndFigure() = 0;

protected:
    ~IOutlineGen() = default;
};

// Precision multiplies the sample counts; outside [1/64, 16] it would only waste work (or
// divide nothing), so generators clamp it there. NaN counts as 1.
inline constexpr float kMinPrecision = 1.0f / 64, kMaxPrecision = 16.0f;
float ClampPrecision(float p);

KORVEL_DECLARE_IID(IOutlineGen_IID, 0x52454e44, 0x4f47454e, 0, 1);

// Samples segment k over t in [0, 1] at n = max(2, GetDivision(precision)) evenly spaced
// parameters, both ends included; each segment repeats its predecessor's end point, which is
// harmless. Contours are closed implicitly, so EndFigure adds nothing.
class OutlineGenPaint final : public IOutlineGen, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;

    void SetPrecision(float precision) override { precision_ = ClampPrecision(precision); }
    OutlineHandle BeginFigure(const object& outline, bool closed) override;
    void AddSegment(const IPathSegment* seg) override;
    void EndFigure() override;

private:
    outline_object outline_;
    OutlineHandle handle_ = nullptr;
    float precision_ = 1.0f;
};

using outline_gen_object = iface_object<IOutlineGen, IOutlineGen_IID>;

}  // namespace korvel
