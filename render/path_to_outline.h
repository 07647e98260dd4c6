// Drivers that cut geometry into parametric segments and feed an outline generator.
//
// `PathSegmentToOutline` takes geometry streamed through IPathTo calls (nothing is stored);
// `PathToOutline` walks a stored factor of a Path. Both set a segment up from the current point
// in path coordinates and the effective matrix; the current point stays in path coordinates.
#pragma once

#include "render/outline_gen.h"
#include "render/path.h"
#include "render/path_segment.h"

namespace korvel {

// The four reusable segment objects and their set-up from path records.
struct SegmentSetup {
    SegLine line;
    SegQuadratic quad;
    SegCubic cubic;
    SegArc arc;

    // Each answers the segment to sample and moves `cur` (path coordinates) to its end.
    const IPathSegment* Line(vec2f& cur, vec2f end, const t_matrix3& m);
    const IPathSegment* BezierQ(vec2f& cur, vec2f c, vec2f end, const t_matrix3& m);
    const IPathSegment* BezierC(vec2f& cur, vec2f c1, vec2f c2, vec2f end, const t_matrix3& m);
    const IPathSegment* ArcSweep(vec2f& cur, float rx, float ry, float rot, bool large, bool sweep,
                                 vec2f end, const t_matrix3& m);
    const IPathSegment* ArcAngle(vec2f& cur, vec2f centre, float ratio, float sweep,
                                 const t_matrix3& m);
};

class IPathSegmentToOutline : public IPathTo {
public:
    virtual void Begin(const object& outline, const object& generator) = 0;
    virtual void End(vec2f* currentPoint) = 0;

protected:
    ~IPathSegmentToOutline() = default;
};

class IPathToOutline {
public:
    virtual void Convert(const object& outline, const PathInfo* factor, const object& generator,
                         const t_matrix3* m) = 0;

protected:
    ~IPathToOutline() = default;
};

KORVEL_DECLARE_IID(IPathSegmentToOutline_IID, 0x52454e44, 0x50324f55, 0, 1);
KORVEL_DECLARE_IID(IPathToOutline_IID, 0x52454e44, 0x50324f55, 0, 2);

class PathSegmentToOutline final : public IPathSegmentToOutline, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;

    void Begin(const object& outline, const object& generator) override;
    void End(vec2f* currentPoint) override;

    void Move(int, const vec2f* p, const t_matrix3* m, bool closed) override { Move(p, m, closed); }
    void Move(const vec2f* p, const t_matrix3* m, bool closed) override;
    void LinesXY(int n, const float* xy) override;
    void Lines(int n, const vec2f* p) override;
    void Line(const vec2f* e) override;
    void BezierQsXY(int n, const float* xy) override;
    void BezierQs(int n, const vec2f* p) override;
    void BezierQ(const vec2f* c, const vec2f* e) override;
    void BezierCsXY(int n, const float* xy) override;
    void BezierCs(int n, const vec2f* p) override;
    void BezierC(const vec2f* c1, const vec2f* c2, const vec2f* e) override;
    void ArcSweep(float rx, float ry, float rot, bool large, bool sweep, const vec2f* e) override;
    void ArcAngle(const vec2f* c, float ratio, float sweep) override;

private:
    void feed(const IPathSegment* s) {
        if (open_) gen_->AddSegment(s);
    }

    object outline_;
    outline_gen_object gen_;
    t_matrix3 matrix_ = t_matrix3::identity();
    vec2f cur_{0, 0};
    bool open_ = false;
    SegmentSetup seg_;
};

class PathToOutline final : public IPathToOutline, public virtual object_base {
public:
    void* query_interface(const iid& id) noexcept override;
    void Convert(const object& outline, const PathInfo* factor, const object& generator,
                 const t_matrix3* m) override;

private:
    SegmentSetup seg_;
};

}  // namespace korvel
