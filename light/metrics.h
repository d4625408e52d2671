// Light metrics of a spectrum: chromaticity, correlated colour temperature,
// colour rendering (CIE 13.3 and ANSI/IES TM-30-20), the strongest band and
// the share of photosynthetically active radiation.
//
// In: the relative spectral power of a light at rising wavelengths in nm, any
// spacing (a measured spectrum's columns are not evenly spaced). Out: every
// figure either as a number or as the reason it is not defined for this
// spectrum, never a made-up number.
//
//  - x, y: CIE 1931 2° chromaticity; u', v': CIE 1976 UCS. These and every
//    figure built on them need the spectrum to cover 380–780 nm; the power
//    is summed at every whole nanometre of 380–780 nm, the samples brought
//    onto that grid linearly (the CIE tables themselves by Sprague
//    interpolation). Linear is what a measured spectrum with narrow lines
//    needs: Sprague rings around a line, and on the 5 nm tables of the
//    fluorescent lamps it moves their chromaticity 0.0002 from the CIE's
//    published values, which linear interpolation meets.
//  - CCT and Duv: Ohno (2013), "Practical use and calculation of CCT and Duv",
//    LEUKOS 10(1): the distance of (u, v) (CIE 1960) to the Planckian locus
//    searched by cascade expansion (a table of the locus over 1000–100000 K,
//    narrowed around the nearest point until neighbouring points lie within
//    0.001 % of each other), then the triangular solution, or the parabolic
//    one where |Duv| >= 0.002. The paper's 0.99991 correction of the
//    triangular solution is not applied: it compensates the 1 % steps of a
//    single table, which the cascade no longer has. A CCT is given only
//    within 0.05 of the locus.
//  - Ra, R1–R14: CIE 13.3 (1995): the test colour samples under the light and
//    under a reference of the same CCT (Planckian below 5000 K, CIE daylight
//    from S0, S1, S2 at and above 5000 K), von Kries adaptation in the CIE
//    1960 UCS, differences in U*V*W*, Ri = 100 - 4.6 ΔEi, Ra the mean of
//    R1–R8. Not defined farther than 0.0054 from the Planckian locus, nor
//    beyond 25000 K.
//  - Rf, Rg: ANSI/IES TM-30-20: the 99 colour evaluation samples under the
//    light and under the reference (Planckian below 4000 K, CIE daylight
//    above 5000 K, between them a blend of the two, each scaled to equal Y),
//    CIE 1964 10° observer, CIECAM02 (LA = 100 cd/m², Yb = 20, average
//    surround, complete adaptation) and CAM02-UCS; Rf = 10 ln(exp((100 -
//    6.73 ΔE)/10) + 1) of the mean ΔE; Rg = 100 × the area of the light's
//    16-bin gamut over the reference's. The samples are not in any Debian
//    package: without them Rf and Rg say so.
//  - peak_nm: the wavelength of the largest sample. fwhm_nm: the width of the
//    band around it at half its height (crossings interpolated linearly).
//    centroid_nm: the power-weighted mean wavelength of that band, from the
//    peak out on each side to where it falls below 5 % of the peak, or to
//    the valley from which the next band rises (by more than 5 % of the
//    peak), or to the end of the spectrum.
//  - Dominant wavelength and excitation purity against the equal-energy white
//    point E (x = y = 1/3), on the spectral locus 380–780 nm. A purple (a
//    colour beyond the line from E to the purple line) has no dominant
//    wavelength: the reason names its complementary one; its purity is
//    measured to the purple line.
//  - PAR fraction: the power 400–700 nm over the power of the whole spectrum
//    (energy, not photons).
//
// Plain functions, no state: any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "light/tables.h"

namespace light {

// A number, or the reason there is none.
struct Figure {
    std::optional<double> value;
    std::string why;  // when !value: why the figure is not defined
};

struct LightMetrics {
    Figure x, y, uPrime, vPrime;
    Figure cctK, duv;
    Figure ra;
    std::array<Figure, 14> r;  // R1..R14
    Figure rf, rg;
    Figure peakNm, dominantNm, centroidNm, fwhmNm, purity, parFraction;
};

struct LightOptions {
    // Computes Ra and R1–R14 even farther than 0.0054 from the Planckian
    // locus, where CIE 13.3 does not define them: only for comparing with
    // published figures of such lights (CIE F1, say).
    bool criBeyondDuvLimit = false;
};

// The metrics of the spectrum values at the wavelengths nm (same size,
// rising). Input that is not a spectrum (sizes that differ, fewer than two
// points, wavelengths that do not rise, values that are not numbers) leaves
// every figure undefined with the reason.
LightMetrics MeasureLight(const std::vector<double>& nm, const std::vector<double>& values, const CieTables& tables,
                          const LightOptions& options = {});

// CIE 1960 (u, v) of a Planckian radiator at kelvin (second radiation
// constant 1.4388e-2 m·K as CIE 15 gives it), summed over 360-830 nm.
std::array<double, 2> PlanckianUv(double kelvin, const std::array<Grid, 3>& cmf2);

// CIE daylight of a CCT (4000–25000 K) on the grid, from the components
// S0, S1, S2 (CieTables::s012), with M1 and M2 rounded to three decimals as
// CIE 15 recommends.
Grid Daylight(double kelvin, const std::array<Grid, 3>& s012);

// CCT and Duv of a CIE 1960 (u, v) by Ohno 2013 on the given 2° colour
// matching functions; nullopt when the nearest point of the locus is at an
// end of 1000–100000 K.
struct CctDuv {
    double cctK = 0, duv = 0;
};
std::optional<CctDuv> CctOhno2013(double u, double v, const std::array<Grid, 3>& cmf2);

// The figures as "key,value" lines in a fixed order (x, y, u_prime, v_prime,
// cct_k, duv, ra, r1..r14, rf, rg, peak_nm, dominant_nm, centroid_nm,
// fwhm_nm, purity, par_fraction); a figure that is not defined is left out of
// out, and err gets one line per reason: "keys: not defined: reason" (or
// "keys: not available: ..." where a table that is not installed is missing).
void LightMetricsText(const LightMetrics& m, std::string& out, std::string& err);

}  // namespace light
