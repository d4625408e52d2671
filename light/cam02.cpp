/*
 * Models colour appearance for one fixed viewing condition. The constructor derives the luminance
 * factor, the background factors, per-channel adaptation gains and the white's achromatic response
 * once, and every later call reuses them. Adapted carries XYZ through CAT02, the gains,
 * Hunt-Pointer-Estevez space and a compressive response. Correlates turns those responses into
 * lightness, chroma, hue and colourfulness against the stored white, and Ucs maps the correlates
 * to J', a', b'.
 */
#include "light/cam02.h"

#include <algorithm>
#include <cmath>

namespace light {
namespace {

using M3 = std::array<std::array<double, 3>, 3>;
using V3 = std::array<double, 3>;
constexpr M3 kCat02{{{0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0.0030, 0.0136, 0.9834}}};
constexpr M3 kHpe{{{0.38971, 0.68898, -0.07868}, {-0.22981, 1.18340, 0.04641}, {0.0, 0.0, 1.0}}};
// Average surround.
constexpr double kF = 1.0, kC = 0.69, kNc = 1.0;
constexpr double kPi = 3.14159265358979323846;

V3 Mul(const M3& m, const V3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Inverts by the adjugate divided by the determinant; here it is only applied to the fixed kCat02.
M3 Inverse(const M3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    M3 r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

M3 Product(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

const M3& HpeFromCat02() {
    // Undoes CAT02 and then applies HPE, so adapted CAT02 responses go straight to HPE space; a
    // function-local static, built on the first call and shared afterwards.
    static const M3 m = Product(kHpe, Inverse(kCat02));
    return m;
}

double Achromatic(const V3& p, double nbb) { return (2 * p[0] + p[1] + p[2] / 20 - 0.305) * nbb; }

}  // namespace

Cam02::Cam02(const V3& white, double la, double yb, double d) {
    // FL from the adapting luminance: for la 64, k is 1/321, k4 is about 9e-11, and fl_ is about
    // 0.1 * cbrt(320), roughly 0.684.
    const double k = 1 / (5 * la + 1), k4 = k * k * k * k;
    fl_ = 0.2 * k4 * (5 * la) + 0.1 * (1 - k4) * (1 - k4) * std::cbrt(5 * la);
    // For yb 20 and a white Y of 100: n_ is 0.2, nbb_ is about 0.725 * 1.38, close to 1.0, and z_
    // is about 1.93.
    n_ = yb / white[1];
    nbb_ = 0.725 * std::pow(n_, -0.2);
    z_ = 1.48 + std::sqrt(n_);
    // Only a negative d is derived; for la 64, exp(-106/92) is about 0.316, so d is about 1 -
    // 0.088 = 0.912.
    if (d < 0) d = std::clamp(kF * (1 - 1 / 3.6 * std::exp((-la - 42) / 92)), 0.0, 1.0);
    const V3 w = Mul(kCat02, white);
    for (int i = 0; i < 3; ++i)
        gain_[static_cast<std::size_t>(i)] = white[1] * d / w[static_cast<std::size_t>(i)] + 1 - d;
    // Must come last, because Adapted reads gain_ and fl_, which are set above.
    aw_ = Achromatic(Adapted(white), nbb_);
}

V3 Cam02::Adapted(const V3& xyz) const {
    V3 rgb = Mul(kCat02, xyz);
    for (std::size_t i = 0; i < 3; ++i) rgb[i] *= gain_[i];
    V3 p = Mul(HpeFromCat02(), rgb);
    for (double& v : p) {
        // Compresses the magnitude and restores the sign, so a negative response maps to the
        // mirror of its positive one before the 0.1 offset.
        const double f = std::pow(fl_ * std::fabs(v) / 100, 0.42);
        v = std::copysign(400 * f / (f + 27.13), v) + 0.1;
    }
    return p;
}

Cam02Correlates Cam02::Correlates(const V3& xyz) const {
    const V3 p = Adapted(xyz);
    // Opponent red-green (a) and yellow-blue (b) axes from the three responses.
    const double a = p[0] - 12 * p[1] / 11 + p[2] / 11, b = (p[0] + p[1] - 2 * p[2]) / 9;
    double h = std::atan2(b, a) * 180 / kPi;
    // atan2 gives (-180, 180], so the wrap puts h in [0, 360).
    if (h < 0) h += 360;
    const double et = 0.25 * (std::cos(h * kPi / 180 + 2) + 3.8);
    Cam02Correlates r;
    // The ratio is floored at 0 so that pow never gets a negative base, which would give NaN.
    r.j = 100 * std::pow(std::max(0.0, Achromatic(p, nbb_) / aw_), kC * z_);
    const double t = (50000.0 / 13 * kNc * nbb_ * et * std::hypot(a, b)) / (p[0] + p[1] + 21.0 / 20 * p[2]);
    r.c = std::pow(std::max(0.0, t), 0.9) * std::sqrt(r.j / 100) * std::pow(1.64 - std::pow(0.29, n_), 0.73);
    r.h = h;
    r.m = r.c * std::pow(fl_, 0.25);
    return r;
}

Cam02Ucs Cam02::Ucs(const V3& xyz) const {
    const Cam02Correlates c = Correlates(xyz);
    // Colourfulness is compressed logarithmically into M', which then sets the radius of a', b' at
    // the hue angle.
    const double mp = std::log(1 + 0.0228 * c.m) / 0.0228;
    const double h = c.h * kPi / 180;
    return Cam02Ucs{1.7 * c.j / (1 + 0.007 * c.j), mp * std::cos(h), mp * std::sin(h)};
}

}  // namespace light
