// What a chromaticity diagram draws, in CIE 1931 x, y: the spectral locus,
// the Planckian locus and its isotherms. Plain functions on the 2° colour
// matching functions (CieTables::cmf2); empty results when those are not
// loaded.
#pragma once

#include <array>
#include <vector>

#include "light/tables.h"

namespace light {

struct XyPoint {
    double x = 0, y = 0;
};

// The spectral locus at every stepNm from firstNm to lastNm (380-700 nm: past
// 700 nm the locus stays at one point), within the tables' 360-830 nm.
struct LocusPoint {
    double nm = 0;
    XyPoint xy;
};
std::vector<LocusPoint> SpectralLocus(const std::array<Grid, 3>& cmf2, int firstNm = 380, int lastNm = 700,
                                      int stepNm = 1);

// The chromaticity of a Planckian radiator at each temperature (K, > 0).
std::vector<XyPoint> PlanckianLocus(const std::array<Grid, 3>& cmf2, const std::vector<double>& kelvins);

// The isotherm of each temperature: its points at Duv -duv and +duv, off the
// Planckian locus along its normal in the CIE 1960 UCS (where Duv is
// measured; +duv lies above the locus, towards green).
struct Isotherm {
    double kelvin = 0;
    XyPoint below, above;
};
std::vector<Isotherm> Isotherms(const std::array<Grid, 3>& cmf2, const std::vector<double>& kelvins, double duv = 0.05);

// CIE 1960 (u, v) <-> CIE 1931 (x, y).
std::array<double, 2> UvOfXy(const XyPoint& xy);
XyPoint XyOfUv(double u, double v);

}  // namespace light
