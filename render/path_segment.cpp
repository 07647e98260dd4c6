/*
 * Turns a segment given by path points and a matrix into device-space coefficients that
 * IPathSegment samples: lines and Béziers in power basis, arcs as one sinusoid per axis. Each Set
 * also computes the flattening factor k from the largest second derivative, and SegmentDivision
 * turns k and a precision into a capped sample count. Arcs come in two forms that both end in
 * SetCentre. SetAngle starts from the current point around a centre, while SetSweep solves the
 * endpoint form in a space where the ellipse is a circle and then hands SetCentre the matrix that
 * maps that space back.
 */
#include "render/path_segment.h"

#include <algorithm>
#include <cmath>

namespace korvel {

// k·precision is the number of parameter *steps* that keeps the chord error within 0.2 units;
// the division counts sample *points*, one more than the steps. Rounding up and adding that one
// point keeps the bound also for small curves (a radius-6 quarter circle would otherwise get
// two steps and deviate by 0.46 units).
int SegmentDivision(float k, float precision) noexcept {
    // For example, k = 3.2 at precision 1 gives ceil(3.2) + 1 = 5 points, while k = 0 (a quadratic
    // with a = 0) gives 1, which is raised to 2 below.
    const float n = std::ceil(k * precision) + 1;
    if (!(n >= 2)) return 2;  // also catches NaN
    // Comparing as float before the conversion keeps infinities and huge products away from the
    // int cast.
    if (n >= float(kMaxDivision)) return kMaxDivision;
    return int(n);
}

namespace {
float length(vec2f v) { return std::sqrt(v.x * v.x + v.y * v.y); }
}  // namespace

void PathLineBase::Set(vec2f a, vec2f b, const t_matrix3& m) noexcept {
    // Only the linear part maps the direction, while the start point gets the full affine map; for
    // an affine m, P(t) = p0 + d·t stays exact after mapping.
    d = m.apply_linear({b.x - a.x, b.y - a.y});
    p0 = m.apply(a);
}

void PathQuadraticBase::Set(vec2f p0, vec2f p1, vec2f p2, const t_matrix3& m) noexcept {
    // Power basis P(t) = a·t² + b·t + c of the quadratic Bézier; mapping the difference vectors
    // with the linear part and only c with the translation is exact for an affine m.
    a = m.apply_linear({p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y});
    b = m.apply_linear({2 * (p1.x - p0.x), 2 * (p1.y - p0.y)});
    c = m.apply(p0);
    // With P'' = 2a constant, 1/(2·sqrt(0.2/|a|)) equals sqrt(2|a| / 1.6); a = 0 means the curve
    // is straight and k stays 0.
    if (a.x != 0 || a.y != 0)
        k = 1.0f / (2 * std::sqrt(float(0.2 / length(a))));
    else
        k = 0;
}

void PathCubicBase::Set(vec2f p0, vec2f p1, vec2f p2, vec2f p3, const t_matrix3& m) noexcept {
    // Power basis of the cubic: a = -p0 + 3p1 - 3p2 + p3, b = 3(p0 - 2p1 + p2), c = 3(p1 - p0), d
    // = p0.
    a = m.apply_linear({3 * p1.x - p0.x - 3 * p2.x + p3.x, 3 * p1.y - p0.y - 3 * p2.y + p3.y});
    b = m.apply_linear({3 * (p0.x - 2 * p1.x + p2.x), 3 * (p0.y - 2 * p1.y + p2.y)});
    c = m.apply_linear({3 * (p1.x - p0.x), 3 * (p1.y - p0.y)});
    d = m.apply(p0);
    // P'' = 6a·t + 2b is linear in t, so its largest magnitude on [0, 1] lies at one of the two
    // ends, which the two samples give.
    if (a.x != 0 || a.y != 0) {
        vec2f d0, d1;
        GetDerivative2(&d0, 0);
        GetDerivative2(&d1, 1);
        const float m2 = std::max(length(d0), length(d1));
        k = 1.0f / std::sqrt(float(1.6 / m2));
    } else if (b.x != 0 || b.y != 0) {
        k = 1.0f / (2 * std::sqrt(float(0.2 / length(b))));
    } else {
        k = 0;
    }
}

void PathArcBase::SetCentre(float theta0, float sw, float rx, float ry, vec2f cen,
                            const t_matrix3& m) noexcept {
    // Truncating q toward zero counts whole turns: sw = 5π gives nf = 2 and keeps 5π - 4π + 2π =
    // 3π, sw = -5π keeps -3π, and any |sw| of at most 2π is unchanged.
    const float q = sw / kTwoPi;
    const float nf = sw >= 0 ? std::floor(q) : std::ceil(q);
    // Only the sign of n matters past one turn; clamp before the int conversion so a huge or
    // NaN sweep cannot overflow it.
    const int n = nf > 0 ? 1 : (nf < 0 ? -1 : 0);
    if (n != 0) sw = sw - nf * kTwoPi + (n > 0 ? kTwoPi : -kTwoPi);
    sweep = sw;
    float* ampv[2] = {&amp.x, &amp.y};
    float* phv[2] = {&phase.x, &phase.y};
    float* cv[2] = {&centre.x, &centre.y};
    for (int i = 0; i < 2; ++i) {
        // Row i of m maps the ellipse point (cen.x + rx·cos θ, cen.y + ry·sin θ) to w·cos θ +
        // v·sin θ plus a constant, which equals A·sin(θ + h) with cos h = v/A and sin h = w/A.
        const float v = ry * m.m[i][1], w = rx * m.m[i][0];
        const float A = std::sqrt(v * v + w * w);
        *ampv[i] = A;
        *cv[i] = m.m[i][0] * cen.x + m.m[i][1] * cen.y + m.m[i][2];
        float h = 0;
        // acos gives h in [0, π] and the sign of w picks the negative half; a zero amplitude
        // leaves h at 0, and that axis stays fixed at the centre.
        if (A != 0) {
            h = std::acos(std::clamp(v / A, -1.0f, 1.0f));
            if (w < 0) h = -h;
        }
        *phv[i] = theta0 + h;
    }
    // |P''| is at most |amp|·sweep², so this is k = sqrt(M2 / 1.6) from the chord-error bound.
    k = 1.0f / std::sqrt(float(1.6 / (std::sqrt(amp.x * amp.x + amp.y * amp.y) * sweep * sweep)));
}

void PathArcBase::SetAngle(vec2f p0, vec2f c, float r, float sw, const t_matrix3& m) noexcept {
    // The ratio is kept at 1e-6 or more, which also replaces NaN, so it is never zero in the
    // divisions below.
    if (!(r > 1e-6f)) r = 1e-6f;
    const float dx = p0.x - c.x, dy = p0.y - c.y;
    // rx = sqrt(dx² + dy²/r²) and ry = r·rx put p0 exactly on the ellipse around c with axis ratio
    // r, since (dx/rx)² + (dy/ry)² = 1.
    const float rx = std::sqrt(r * r * dx * dx + dy * dy) / r;
    const float ry = r * rx;
    // cos th = dx/rx, and the sign of dy chooses the half, so th is the ellipse angle of p0.
    float th = rx != 0 ? std::acos(std::clamp(dx / rx, -1.0f, 1.0f)) : 0.0f;
    if (dy < 0) th = -th;
    SetCentre(th, sw, rx, ry, c, m);
}

bool PathArcBase::SetSweep(vec2f p0, float rx, float ry, float rot, bool largeArc, bool sweepFlag,
                           vec2f end, const t_matrix3& m) noexcept {
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // Negative radii are taken by magnitude; a zero radius or coinciding ends give no arc.
    if (rx == 0 || ry == 0 || (end.x == p0.x && end.y == p0.y)) return false;
    // In U-space the ellipse is a circle of radius ry.
    const t_matrix3 U = Mul(t_matrix3::rotation(-rot), t_matrix3::scale(ry / rx, 1));
    t_matrix3 V;
    Inverse(U, V);
    // Both ends are mapped to U-space, where the two possible centres lie on the perpendicular
    // bisector of the chord at distance h from the midpoint.
    const vec2f a = U.apply(p0), b = U.apply(end);
    const vec2f mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const float F = b.x - a.x, G = b.y - a.y;
    const float chord2 = F * F + G * G;
    vec2f c1 = mid, c2 = mid;
    float R = kPi;
    // When half the chord is at least ry, no circle of that radius fits, so the centre stays at
    // the midpoint with R = π and the radius below becomes half the chord: a = (0,0), b = (2,0),
    // ry = 1 gives centre (1,0) and a half turn of radius 1.
    if (chord2 / 4 < ry * ry) {
        const float len = std::sqrt(chord2);
        const float h = std::sqrt(ry * ry - chord2 / 4);
        c1 = {mid.x + h * -G / len, mid.y + h * F / len};
        c2 = {mid.x - h * -G / len, mid.y - h * F / len};
        const vec2f u{a.x - c1.x, a.y - c1.y}, w{b.x - c1.x, b.y - c1.y};
        const float lu = length(u), lw = length(w);
        // R is the signed angle from a to b about c1, negative when the cross product is negative.
        R = std::acos(std::clamp((u.x * w.x + u.y * w.y) / (lu * lw), -1.0f, 1.0f));
        if (u.x * w.y - u.y * w.x < 0) R = -R;
    }
    vec2f c;
    float ang;
    // The flags pick the centre and the sweep: the short arc uses R, the long one 2π - R, with the
    // sign set by the sweep flag.
    if (!largeArc && sweepFlag)
        c = c1, ang = R;
    else if (!largeArc && !sweepFlag)
        c = c2, ang = -R;
    else if (largeArc && !sweepFlag)
        c = c1, ang = -(kTwoPi - R);
    else
        c = c2, ang = kTwoPi - R;
    const float dx = a.x - c.x, dy = a.y - c.y;
    // The radius is measured from the chosen centre so that the circle passes through a, and th is
    // the start angle there.
    const float rad = std::sqrt(dx * dx + dy * dy);
    float th = rad != 0 ? std::acos(std::clamp(dx / rad, -1.0f, 1.0f)) : 0.0f;
    if (dy < 0) th = -th;
    // SetCentre gets the inverse of U combined with m, which turns the U-space circle into the
    // mapped ellipse.
    SetCentre(th, ang, rad, rad, c, Mul(V, m));
    return true;
}

int PathArcBase::GetMinDivision() const {
    // Counts the turns started, capped at 2: a sweep up to 2π asks for 8 points, a longer one for
    // 16, and a zero sweep falls back to 2.
    const float turns = std::ceil(std::fabs(sweep) / kTwoPi);
    return std::max(2, int(8 * std::min(turns, 2.0f)));
}

void PathArcBase::GetPoint(vec2f* o, float t) const {
    *o = {amp.x * std::sin(sweep * t + phase.x) + centre.x,
          amp.y * std::sin(sweep * t + phase.y) + centre.y};
}
void PathArcBase::GetDerivative(vec2f* o, float t) const {
    *o = {amp.x * sweep * std::cos(sweep * t + phase.x),
          amp.y * sweep * std::cos(sweep * t + phase.y)};
}
void PathArcBase::GetPointAndDerivative(vec2f* p, vec2f* d, float t) const {
    // The arguments and the products are those of GetPoint and GetDerivative.
    const float ax = sweep * t + phase.x, ay = sweep * t + phase.y;
    const float sx = std::sin(ax), cx = std::cos(ax);
    const float sy = std::sin(ay), cy = std::cos(ay);
    *p = {amp.x * sx + centre.x, amp.y * sy + centre.y};
    *d = {amp.x * sweep * cx, amp.y * sweep * cy};
}
// Per axis, the second derivative is -sweep² times the offset from the centre.
void PathArcBase::GetDerivative2(vec2f* o, float t) const {
    *o = {-amp.x * sweep * sweep * std::sin(sweep * t + phase.x),
          -amp.y * sweep * sweep * std::sin(sweep * t + phase.y)};
}

}  // namespace korvel
