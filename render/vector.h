// Geometric vocabulary of the renderer: 2-D vectors and 3x3 transforms.
//
// Device space has x to the right and y downwards, one unit per pixel. Angles are radians; a
// positive angle turns from +x towards +y (clockwise on screen).
//
// A t_matrix3 is stored row by row and acts on column vectors:
//     x' = m00·x + m01·y + m02,   y' = m10·x + m11·y + m12.
// The third row is (0, 0, 1) in every matrix the engine builds, so points are transformed with
// the first two rows only. Mul(A, B) is the matrix that applies A first, then B (= B·A).
#pragma once

#include <cmath>

namespace korvel {

template <class T>
struct t_vector2 {
    T x, y;
};

using vec2f = t_vector2<float>;

struct t_matrix3 {
    float m[3][3];

    static t_matrix3 identity() noexcept { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }
    static t_matrix3 scale(float sx, float sy) noexcept {
        return {{{sx, 0, 0}, {0, sy, 0}, {0, 0, 1}}};
    }
    static t_matrix3 translation(float tx, float ty) noexcept {
        return {{{1, 0, tx}, {0, 1, ty}, {0, 0, 1}}};
    }
    static t_matrix3 rotation(float a) noexcept {
        const float c = std::cos(a), s = std::sin(a);
        return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
    }

    vec2f apply(vec2f p) const noexcept {
        return {m[0][0] * p.x + m[0][1] * p.y + m[0][2], m[1][0] * p.x + m[1][1] * p.y + m[1][2]};
    }
    // The linear part only (directions, curve coefficients other than the constant term).
    vec2f apply_linear(vec2f p) const noexcept {
        return {m[0][0] * p.x + m[0][1] * p.y, m[1][0] * p.x + m[1][1] * p.y};
    }
    bool is_identity() const noexcept {
        const t_matrix3 i = identity();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (m[r][c] != i.m[r][c]) return false;
        return true;
    }
};

// The matrix that applies a first, then b.
inline t_matrix3 Mul(const t_matrix3& a, const t_matrix3& b) noexcept {
    t_matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j];
    return r;
}

// General inverse by cofactors. A singular (or non-finite) matrix has no inverse: the answer is
// false and `out` becomes the zero matrix with a unit third row, so whatever uses it maps every
// point to the origin instead of producing infinities.
inline bool Inverse(const t_matrix3& a, t_matrix3& out) noexcept {
    const auto& m = a.m;
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (det == 0 || !std::isfinite(det)) {
        out = {{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}};
        return false;
    }
    const float d = 1.0f / det;
    out.m[0][0] = c00 * d;
    out.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * d;
    out.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * d;
    out.m[1][0] = c01 * d;
    out.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * d;
    out.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * d;
    out.m[2][0] = c02 * d;
    out.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * d;
    out.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * d;
    return true;
}

inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kPi = 3.14159265f;

}  // namespace korvel
