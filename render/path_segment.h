// Parametric segments P(t), t in [0, 1], already mapped to device space.
//
// The flattener and the stroker never look at path records: a driver sets up one of these from
// the current point, the record's points and the effective matrix, then samples it. Each kind
// stores its polynomial (or sinusoid) coefficients and a flattening factor k chosen so that n
// uniform parameter steps keep the chord error under 0.2 device units: with M2 the largest
// magnitude of P'', n steps deviate at most M2 / (8·n²), hence k = sqrt(M2 / 1.6) steps and
// GetDivision(precision) = max(2, ceil(k·precision) + 1) sample points, both ends included.
//
// Non-finite or absurdly large geometry must not make the sample count explode (or overflow an
// int): the division is capped at kMaxDivision and a NaN factor counts as 0.
#pragma once

#include "base/object.h"
#include "render/vector.h"

namespace korvel {

inline constexpr int kMaxDivision = 16384;

class IPathSegment {
public:
    virtual bool IsValid() const = 0;
    virtual int GetDivision(float precision) const = 0;
    virtual int GetMinDivision() const = 0;
    virtual void GetPoint(vec2f* out, float t) const = 0;
    virtual void GetDerivative(vec2f* out, float t) const = 0;
    virtual void GetDerivative2(vec2f* out, float t) const = 0;
    // GetPoint and GetDerivative at one t, with the same values; the stroker needs both at
    // every sample, and a kind may share work between them.
    virtual void GetPointAndDerivative(vec2f* point, vec2f* derivative, float t) const {
        GetPoint(point, t);
        GetDerivative(derivative, t);
    }

protected:
    ~IPathSegment() = default;
};

// max(2, trunc(k·precision)), guarded against NaN, infinities and overflow.
int SegmentDivision(float k, float precision) noexcept;

class PathLineBase : public IPathSegment {
public:
    vec2f d{0, 0}, p0{0, 0};

    // Line from p0 to p1 (path coordinates) mapped by m.
    void Set(vec2f p0, vec2f p1, const t_matrix3& m) noexcept;

    bool IsValid() const override { return d.x != 0 || d.y != 0; }
    int GetDivision(float) const override { return 2; }
    int GetMinDivision() const override { return 2; }
    void GetPoint(vec2f* o, float t) const override { *o = {d.x * t + p0.x, d.y * t + p0.y}; }
    void GetDerivative(vec2f* o, float) const override { *o = d; }
    void GetDerivative2(vec2f* o, float) const override { *o = {0, 0}; }

protected:
    ~PathLineBase() = default;
};

// A line segment that can be handed out as an object.
class PathLine final : public PathLineBase, public virtual object_base {};

class PathQuadraticBase : public IPathSegment {
public:
    float k = 0;
    vec2f a{0, 0}, b{0, 0}, c{0, 0};

    void Set(vec2f p0, vec2f ctrl, vec2f end, const t_matrix3& m) noexcept;

    bool IsValid() const override { return a.x != 0 || a.y != 0 || b.x != 0 || b.y != 0; }
    int GetDivision(float precision) const override { return SegmentDivision(k, precision); }
    int GetMinDivision() const override { return 16; }
    void GetPoint(vec2f* o, float t) const override {
        *o = {(a.x * t + b.x) * t + c.x, (a.y * t + b.y) * t + c.y};
    }
    void GetDerivative(vec2f* o, float t) const override {
        *o = {2 * a.x * t + b.x, 2 * a.y * t + b.y};
    }
    void GetDerivative2(vec2f* o, float) const override { *o = {2 * a.x, 2 * a.y}; }

protected:
    ~PathQuadraticBase() = default;
};

class PathCubicBase : public IPathSegment {
public:
    float k = 0;
    vec2f a{0, 0}, b{0, 0}, c{0, 0}, d{0, 0};

    void Set(vec2f p0, vec2f c1, vec2f c2, vec2f end, const t_matrix3& m) noexcept;

    bool IsValid() const override {
        return a.x != 0 || a.y != 0 || b.x != 0 || b.y != 0 || c.x != 0 || c.y != 0;
    }
    int GetDivision(float precision) const override { return SegmentDivision(k, precision); }
    int GetMinDivision() const override { return 16; }
    void GetPoint(vec2f* o, float t) const override {
        *o = {((a.x * t + b.x) * t + c.x) * t + d.x, ((a.y * t + b.y) * t + c.y) * t + d.y};
    }
    void GetDerivative(vec2f* o, float t) const override {
        *o = {(3 * a.x * t + 2 * b.x) * t + c.x, (3 * a.y * t + 2 * b.y) * t + c.y};
    }
    void GetDerivative2(vec2f* o, float t) const override {
        *o = {6 * a.x * t + 2 * b.x, 6 * a.y * t + 2 * b.y};
    }

protected:
    ~PathCubicBase() = default;
};

// x = Ax·sin(sweep·t + φx) + cx, y = Ay·sin(sweep·t + φy) + cy: any affine image of an
// axis-aligned ellipse arc.
class PathArcBase : public IPathSegment {
public:
    float k = 0, sweep = 0;
    vec2f amp{0, 0}, phase{0, 0}, centre{0, 0};

    // Centre form: the arc of the axis-aligned ellipse (centre, rx, ry) from angle theta0 over
    // `sweepAngle`, mapped by m. Sweeps beyond one turn keep one full turn plus the remainder.
    void SetCentre(float theta0, float sweepAngle, float rx, float ry, vec2f centre,
                   const t_matrix3& m) noexcept;
    // From the current point p0 around `centre` with axis ratio ry/rx = ratio.
    void SetAngle(vec2f p0, vec2f centre, float ratio, float sweepAngle,
                  const t_matrix3& m) noexcept;
    // The SVG endpoint parameterisation. Answers false when no arc can be made (zero radius or
    // end == p0): the caller draws a straight line instead.
    bool SetSweep(vec2f p0, float rx, float ry, float rotation, bool largeArc, bool sweepFlag,
                  vec2f end, const t_matrix3& m) noexcept;

    bool IsValid() const override { return sweep != 0 && (amp.x != 0 || amp.y != 0); }
    int GetDivision(float precision) const override { return SegmentDivision(k, precision); }
    int GetMinDivision() const override;
    void GetPoint(vec2f* o, float t) const override;
    void GetDerivative(vec2f* o, float t) const override;
    void GetDerivative2(vec2f* o, float t) const override;
    // One sine and one cosine per axis (the compiler pairs them into one sincos).
    void GetPointAndDerivative(vec2f* point, vec2f* derivative, float t) const override;

protected:
    ~PathArcBase() = default;
};

// Stack-usable forms of the segment bases (their destructors are protected so nobody deletes
// a segment through IPathSegment).
struct SegLine final : PathLineBase {};
struct SegQuadratic final : PathQuadraticBase {};
struct SegCubic final : PathCubicBase {};
struct SegArc final : PathArcBase {};

}  // namespace korvel
