/*
 * Computes the curves of a chromaticity diagram from the 2° colour matching functions on the fixed
 * grid, and converts between CIE 1960 uv and CIE 1931 xy. Each curve function returns an empty
 * result when the first table is not kGridSize long, and skips points it cannot place.
 */
#include "light/chromaticity.h"

#include <algorithm>
#include <cmath>

#include "light/metrics.h"

namespace light {

std::array<double, 2> UvOfXy(const XyPoint& p) {
    // For equal-energy white, x = y = 1/3: d is 19/3, u is about 0.2105 and v is about 0.3158.
    const double d = -2 * p.x + 12 * p.y + 3;
    return {4 * p.x / d, 6 * p.y / d};
}

XyPoint XyOfUv(double u, double v) {
    const double d = 2 * u - 8 * v + 4;
    return {3 * u / d, 2 * v / d};
}

std::vector<LocusPoint> SpectralLocus(const std::array<Grid, 3>& cmf2, int firstNm, int lastNm, int stepNm) {
    std::vector<LocusPoint> locus;
    if (cmf2[0].size() != kGridSize || stepNm <= 0) return locus;
    // The range is clipped to the grid, which holds one entry per nanometre from kGridFirstNm, so
    // the index is nm minus the first grid wavelength.
    for (int nm = std::max(firstNm, kGridFirstNm); nm <= std::min(lastNm, kGridLastNm); nm += stepNm) {
        const std::size_t i = static_cast<std::size_t>(nm - kGridFirstNm);
        const double sum = cmf2[0][i] + cmf2[1][i] + cmf2[2][i];
        // A wavelength where all three functions are zero has no chromaticity and is skipped
        // rather than divided by zero.
        if (sum > 0) locus.push_back({static_cast<double>(nm), {cmf2[0][i] / sum, cmf2[1][i] / sum}});
    }
    return locus;
}

std::vector<XyPoint> PlanckianLocus(const std::array<Grid, 3>& cmf2, const std::vector<double>& kelvins) {
    std::vector<XyPoint> points;
    if (cmf2[0].size() != kGridSize) return points;
    for (double k : kelvins) {
        // The negated test also rejects NaN.
        if (!(k > 0)) continue;
        const std::array<double, 2> uv = PlanckianUv(k, cmf2);
        points.push_back(XyOfUv(uv[0], uv[1]));
    }
    return points;
}

std::vector<Isotherm> Isotherms(const std::array<Grid, 3>& cmf2, const std::vector<double>& kelvins, double duv) {
    std::vector<Isotherm> lines;
    if (cmf2[0].size() != kGridSize) return lines;
    for (double k : kelvins) {
        if (!(k > 0)) continue;
        // The locus's direction from two temperatures close by.
        const std::array<double, 2> p = PlanckianUv(k, cmf2), lo = PlanckianUv(k * 0.999, cmf2),
                                    hi = PlanckianUv(k * 1.001, cmf2);
        double nu = hi[1] - lo[1], nv = -(hi[0] - lo[0]);  // normal: the tangent turned a quarter
        const double len = std::hypot(nu, nv);
        if (!(len > 0)) continue;
        nu /= len;
        nv /= len;
        // The normal is flipped to point towards larger v, so the "above" end is always the +duv
        // side.
        if (nv < 0) {
            nu = -nu;
            nv = -nv;
        }
        lines.push_back({k, XyOfUv(p[0] - duv * nu, p[1] - duv * nv), XyOfUv(p[0] + duv * nu, p[1] + duv * nv)});
    }
    return lines;
}

}  // namespace light
