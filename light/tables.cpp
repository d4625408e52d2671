/*
 * Brings tabulated spectra onto the whole-nanometre grid and loads the CIE tables the metrics use.
 * OnGrid uses Sprague interpolation for evenly spaced whole steps of at least 2 nm with six or
 * more samples, and linear interpolation otherwise. The daylight components always go linear.
 * LoadCieTables reads each table with ReadCgatsSpectra and checks its count of sets. A failure is
 * recorded per table, so the other tables still load.
 */
#include "light/tables.h"

#include <cmath>

#include "light/cgats.h"

namespace light {
namespace {

// The Sprague (1880) extension of a series by two points at each end, as
// CIE 167:2005 gives it (each row weighs six points, then / 209).
constexpr double kSpragueEnds[4][6] = {
    {884, -1960, 3033, -2648, 1080, -180},
    {508, -540, 488, -367, 144, -24},
    {-24, 144, -367, 488, -540, 508},
    {-180, 1080, -2648, 3033, -1960, 884},
};

// step is set even when false; the six-sample minimum is what the end extension in Sprague reads.
bool EvenWholeStep(const std::vector<double>& nm, double& step) {
    step = nm[1] - nm[0];
    if (step < 2 || std::fabs(step - std::round(step)) > 1e-9 || nm.size() < 6) return false;
    for (std::size_t i = 1; i < nm.size(); ++i)
        if (std::fabs(nm[i] - nm[i - 1] - step) > 1e-9 * step) return false;
    return true;
}

// Pads two extrapolated points at each end from the first and last six samples, then evaluates a
// fifth-degree polynomial per interval.
Grid Sprague(const std::vector<double>& nm, const std::vector<double>& s, double step, double outside) {
    const std::size_t n = s.size();
    std::vector<double> p(n + 4);
    for (std::size_t i = 0; i < n; ++i) p[i + 2] = s[i];
    for (int k = 0; k < 6; ++k) {
        p[0] += kSpragueEnds[0][k] * s[static_cast<std::size_t>(k)] / 209;
        p[1] += kSpragueEnds[1][k] * s[static_cast<std::size_t>(k)] / 209;
        p[n + 2] += kSpragueEnds[2][k] * s[n - 6 + static_cast<std::size_t>(k)] / 209;
        p[n + 3] += kSpragueEnds[3][k] * s[n - 6 + static_cast<std::size_t>(k)] / 209;
    }
    Grid g(kGridSize, outside);
    for (int i = 0; i < kGridSize; ++i) {
        const double x = kGridFirstNm + i;
        // Grid points outside the tabulated range keep outside.
        if (x < nm.front() - 1e-9 || x > nm.back() + 1e-9) continue;
        // With nm from 380 at step 5, x = 383 gives j = 0 and t = 0.6; the 1e-9 keeps a point
        // lying on a sample from slipping into the previous interval.
        std::size_t j = static_cast<std::size_t>(std::floor((x - nm.front()) / step + 1e-9));
        // The last sample has no interval after it, so it takes the last interval at t = 1.
        if (j >= n - 1) j = n - 2;
        const double t = (x - nm[j]) / step;
        // p[j + 2] is sample j: the six points around the interval j .. j + 1.
        const double* q = &p[j];
        const double a0 = q[2];
        const double a1 = (2 * q[0] - 16 * q[1] + 16 * q[3] - 2 * q[4]) / 24;
        const double a2 = (-q[0] + 16 * q[1] - 30 * q[2] + 16 * q[3] - q[4]) / 24;
        const double a3 = (-9 * q[0] + 39 * q[1] - 70 * q[2] + 66 * q[3] - 33 * q[4] + 7 * q[5]) / 24;
        const double a4 = (13 * q[0] - 64 * q[1] + 126 * q[2] - 124 * q[3] + 61 * q[4] - 12 * q[5]) / 24;
        const double a5 = (-5 * q[0] + 25 * q[1] - 50 * q[2] + 50 * q[3] - 25 * q[4] + 5 * q[5]) / 24;
        // At t = 0 this gives a0, the sample itself, so tabulated values pass through unchanged.
        g[static_cast<std::size_t>(i)] = a0 + t * (a1 + t * (a2 + t * (a3 + t * (a4 + t * a5))));
    }
    return g;
}

// The sets of a table, each on the grid; why is set when it cannot be read
// or holds another count of sets than wanted (0: any).
std::vector<Grid> Sets(const std::string& path, std::size_t wanted, bool linear, std::string& why) {
    const SetsResult r = ReadCgatsSpectra(path);
    if (!r.ok) {
        why = r.message;
        return {};
    }
    if (wanted != 0 && r.table.sets.size() != wanted) {
        why =
            path + ": " + std::to_string(r.table.sets.size()) + " sets where " + std::to_string(wanted) + " are needed";
        return {};
    }
    std::vector<Grid> grids;
    for (const std::vector<double>& s : r.table.sets)
        grids.push_back(linear ? OnGridLinear(r.table.nm, s) : OnGrid(r.table.nm, s));
    return grids;
}

std::array<Grid, 3> Three(const std::string& path, bool linear, std::string& why) {
    std::vector<Grid> g = Sets(path, 3, linear, why);
    // why is already set by Sets; all three grids stay empty.
    if (g.size() != 3) return {};
    return {std::move(g[0]), std::move(g[1]), std::move(g[2])};
}

}  // namespace

// Needs at least two samples; j only moves forward because grid wavelengths rise. Example: 1 at
// 400 nm and 3 at 410 nm give 1.8 at 404 nm.
Grid OnGridLinear(const std::vector<double>& nm, const std::vector<double>& s, double outside) {
    Grid g(kGridSize, outside);
    std::size_t j = 0;
    for (int i = 0; i < kGridSize; ++i) {
        const double x = kGridFirstNm + i;
        if (x < nm.front() || x > nm.back()) continue;
        while (j + 2 < nm.size() && nm[j + 1] < x) ++j;
        const double w = nm[j + 1] - nm[j];
        // A zero-width interval gives the left sample, and the clamp keeps the result between the
        // two samples.
        const double t = w > 0 ? (x - nm[j]) / w : 0;
        g[static_cast<std::size_t>(i)] = s[j] + (s[j + 1] - s[j]) * std::min(1.0, std::max(0.0, t));
    }
    return g;
}

Grid OnGrid(const std::vector<double>& nm, const std::vector<double>& s, double outside) {
    double step = 0;
    if (EvenWholeStep(nm, step)) return Sprague(nm, s, step, outside);
    return OnGridLinear(nm, s, outside);
}

// Each failing table gets its reason in its own …Why string and keeps empty grids.
CieTables LoadCieTables(const std::string& colordRoot, const std::string& cesFile) {
    CieTables t;
    t.cmf2 = Three(colordRoot + "/cmf/CIE1931-2deg-XYZ.cmf", false, t.cmf2Why);
    t.cmf10 = Three(colordRoot + "/cmf/CIE1964-10deg-XYZ.cmf", false, t.cmf10Why);
    t.s012 = Three(colordRoot + "/ref/CIE-1986-daylight-SPD.cmf", true, t.s012Why);
    // colord's file has a 15th sample beyond CIE 13.3's fourteen.
    t.tcs = Sets(colordRoot + "/ref/CIE-TCS.sp", 0, false, t.tcsWhy);
    // A read failure keeps its own message; only a readable but short file gets this one.
    if (t.tcsWhy.empty() && t.tcs.size() < 14) {
        t.tcsWhy = colordRoot + "/ref/CIE-TCS.sp: fewer than the 14 test colour samples";
        t.tcs.clear();
    }
    if (t.tcs.size() > 14) t.tcs.resize(14);
    // All 99 colour evaluation samples must be present.
    t.ces = Sets(cesFile, 99, false, t.cesWhy);
    return t;
}

}  // namespace light
