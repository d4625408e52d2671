#include "calibration/curve.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/numfmt.h"

namespace calibration {
namespace {

constexpr long double Pi = 3.141592653589793238462643383279502884L;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A pixel: optional sign and decimal digits within 32 bits; -1 otherwise.
int ParsePixel(std::string_view text) {
    std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    int v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return -1;
    return v;
}

// A wavelength: [sign] digits [. digits] [e [sign] digits], finite; -1.0
// otherwise. The point is the only decimal separator.
double ParseNm(std::string_view text) {
    std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    std::size_t i = 0, digits = 0;
    if (i < t.size() && t[i] == '-') ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return -1.0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return -1.0;
    }
    if (i != t.size()) return -1.0;
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return -1.0;
    return v;
}

std::string RowText(const std::array<std::string, 2>& row) { return row[0] + " " + row[1]; }

const char* const Aborted = "\n\n Calibration Aborted!";

CurveResult Refuse(Outcome o, std::string message, int row, bool changed) {
    CurveResult r;
    r.outcome = o;
    r.message = std::move(message);
    r.badRow = row;
    r.gridChanged = changed;
    return r;
}

struct Pair {
    int pixel;
    double nm;
};

// Writes the curve for pairs whose pixels strictly increase, all below
// MaxCalPixel + 1, and 1 <= W <= kp::MaxStripWidth: every index written is
// then a column, at most max(2999, W + 2) clipped to the table.
void WriteCurve(const std::vector<Pair>& pairs, const CurveParams& p, const CurvePoints& pts, Curve& out) {
    const double nmMinD = p.nmMin, nmMaxD = p.nmMax;
    const double base = pts.nmMin;  // values are offsets from the lowest wavelength
    auto F = [&](double a, double b, double t) { return p.smooth ? Smoothed(a, b, t) : Linear(a, b, t); };

    out.fill(0);
    out[0] = nmMinD;

    // From column 0 (nmMin) to the lowest pair.
    int b = static_cast<int>(pts.pixelMin);
    double a0 = nmMinD - base;
    for (int c = 1; c <= b; ++c) out[c] = F(a0, 0.0, static_cast<double>(c) / b) + base;

    a0 = 0;
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        const int px = pairs[i].pixel;
        const double a1 = pairs[i].nm - base;
        for (int c = b + 1; c <= px; ++c) out[c] = F(a0, a1, static_cast<double>(c - b) / (px - b)) + base;
        a0 = a1;
        b = px;
    }

    const int W = p.stripWidth;
    const int e = W - 1;
    if (p.smooth) {
        const double a1 = nmMaxD - base;
        for (int c = b + 1; c <= e; ++c) out[c] = Smoothed(a0, a1, static_cast<double>(c - b) / (e - b)) + base;
    } else if (b < e) {
        // A straight line from the last pair to nmMax at column W - 1. Taken
        // as an interpolation rather than a running sum, so that column W - 1
        // is exactly nmMax.
        const double start = out[b];
        for (int k = b + 1; k <= e; ++k) out[k] = Linear(start, nmMaxD, static_cast<double>(k - b) / (e - b));
    }
    for (int k = W; k <= W + 2 && k < kp::TableSize; ++k) out[k] = nmMaxD;
}

}  // namespace

double Linear(double a, double b, double t) { return (1 - t) * a + t * b; }

double Cosine(double a, double b, double t) {
    const long double u = (1.0L - std::cos(Pi * static_cast<long double>(t))) * 0.5L;
    return static_cast<double>((1.0L - u) * a + u * b);
}

double Smoothed(double a, double b, double t) { return 0.4 * Cosine(a, b, t) + 0.6 * Linear(a, b, t); }

bool CleanUpGrid(GridRows& grid) {
    bool changed = false;
    for (std::size_t r = grid.size(); r-- > 1;) {
        for (std::string& cell : grid[r]) {
            for (char& ch : cell) {
                if (ch == ',') {
                    ch = '.';
                    changed = true;
                }
            }
        }
        if (grid[r][0].empty() || grid[r][1].empty()) {
            grid.erase(grid.begin() + static_cast<std::ptrdiff_t>(r));
            changed = true;
        }
    }
    return changed;
}

CurveResult GenerateCurve(GridRows& grid, const CurveParams& params, Curve& curve, CurvePoints& points) {
    points.pixelMax = 0;
    points.pixelMin = 1000000;
    points.nmMin = 1000000;
    points.nmMax = 0;

    const bool changed = CleanUpGrid(grid);
    const int n = grid.empty() ? 0 : static_cast<int>(grid.size()) - 1;

    std::vector<Pair> pairs;
    pairs.reserve(static_cast<std::size_t>(n) + 1);
    pairs.push_back(Pair{0, 0});  // index 0 unused, as in the grid
    for (int i = 1; i <= n; ++i) {
        const int px = ParsePixel(grid[i][0]);
        const double nm = ParseNm(grid[i][1]);
        if (px < 0 || nm < 1)
            return Refuse(Outcome::IncorrectData, "Incorrect data: " + RowText(grid[i]) + Aborted, i, changed);
        points.pixelMax = std::max(points.pixelMax, static_cast<double>(px));
        points.pixelMin = std::min(points.pixelMin, static_cast<double>(px));
        points.nmMax = std::max(points.nmMax, nm);
        points.nmMin = std::min(points.nmMin, nm);
        pairs.push_back(Pair{px, nm});
    }

    if (n == 0) return Refuse(Outcome::EmptyTable, std::string("No calibration pairs entered.") + Aborted, -1, changed);
    if (points.pixelMax >= MaxCalPixel + 1) {
        curve.fill(0);
        return Refuse(Outcome::TooManyPixels, "Too many pixels. Calibration Failed.", -1, changed);
    }
    if (params.stripWidth < 1 || params.stripWidth > MaxCurveWidth) {
        return Refuse(Outcome::BadStripWidth,
                      numfmt::Format("The strip is %d columns wide; a calibration curve needs 1 to %d.",
                                     params.stripWidth, MaxCurveWidth) +
                          Aborted,
                      -1, changed);
    }
    for (int i = 2; i <= n; ++i) {
        if (pairs[i].pixel <= pairs[i - 1].pixel)
            return Refuse(Outcome::PixelsNotIncreasing,
                          "Pixels must increase from row to row: " + RowText(grid[i]) + Aborted, i, changed);
    }

    Curve scratch;
    WriteCurve(pairs, params, points, scratch);
    curve = scratch;
    points.count = n;
    points.pixels.assign(static_cast<std::size_t>(std::max(n + 1, 56)), 0);
    for (int i = 1; i <= n; ++i) points.pixels[i] = pairs[i].pixel;
    CurveResult ok;
    ok.gridChanged = changed;
    return ok;
}

CurveResult GenerateCalibration(GridRows& grid, bool smooth) {
    CurveParams p;
    p.nmMin = kp::nmMin;
    p.nmMax = kp::nmMax;
    p.stripWidth = kp::stripWidth;
    p.smooth = smooth;
    CurvePoints pts;
    pts.count = kp::calPointCount;
    pts.pixels = kp::calPointPixels;
    const CurveResult r = GenerateCurve(grid, p, kp::calibratedNm, pts);
    kp::calPixelMin = pts.pixelMin;
    kp::calPixelMax = pts.pixelMax;
    kp::calNmMin = pts.nmMin;
    kp::calNmMax = pts.nmMax;
    if (r.outcome == Outcome::Generated) {
        kp::calPointCount = pts.count;
        kp::calPointPixels = std::move(pts.pixels);
    }
    return r;
}

}  // namespace calibration
