#include "calibration/curve.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/konstatyapremenne.h"
#include "core/numfmt.h"
#include "core/striptables.h"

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

// Writes the curve entry after entry through a write index that starts at 0.
// Where the pixels increase from row to row the index equals the column;
// a row whose pixel falls back below the previous one writes nothing, but
// later rows then write from further on (their entries no longer line up
// with the columns). The straight tail and the entries W..W+2 are addressed by
// column. pairs[0] is unused; pixels are at most MaxCalPixel and
// 1 <= W <= MaxCurveWidth. Returns false, with out half written, when an entry
// would fall beyond the table.
bool WriteCurve(const std::vector<Pair>& pairs, const CurveParams& p, const CurvePoints& pts, Curve& out) {
    const double nmMinD = p.nmMin, nmMaxD = p.nmMax;
    const double base = pts.nmMin;  // values are offsets from the lowest wavelength
    auto F = [&](double a, double b, double t) { return p.smooth ? Smoothed(a, b, t) : Linear(a, b, t); };
    std::size_t w = 0;
    auto put = [&](double v) {
        if (w >= out.size()) return false;
        out[w++] = v;
        return true;
    };

    out.fill(0);
    put(nmMinD);

    // From column 0 (nmMin) to the lowest wavelength, placed at the lowest
    // pixel, whichever rows they come from.
    int b = static_cast<int>(pts.pixelMin);
    double a0 = nmMinD - base;
    for (int c = 1; c <= b; ++c) put(F(a0, 0.0, static_cast<double>(c) / b) + base);

    // From there to each later row in turn; the first row's own wavelength
    // only counts as one of the extremes.
    a0 = 0;
    for (std::size_t i = 2; i < pairs.size(); ++i) {
        const int px = pairs[i].pixel;
        const double a1 = pairs[i].nm - base;
        for (int c = b + 1; c <= px; ++c)
            if (!put(F(a0, a1, static_cast<double>(c - b) / (px - b)) + base)) return false;
        a0 = a1;
        b = px;
    }

    const int W = p.stripWidth;
    const int e = W - 1;
    if (p.smooth) {
        const double a1 = nmMaxD - base;
        for (int c = b + 1; c <= e; ++c)
            if (!put(Smoothed(a0, a1, static_cast<double>(c - b) / (e - b)) + base)) return false;
    } else if (b < e) {
        // A straight line by column from the entry at the last pair's pixel
        // to nmMax at column W - 1. Taken as an interpolation rather than a
        // running sum, so that column W - 1 is exactly nmMax.
        const double start = out[static_cast<std::size_t>(b)];
        for (int k = b + 1; k <= e; ++k) out[k] = Linear(start, nmMaxD, static_cast<double>(k - b) / (e - b));
    }
    for (int k = W; k <= W + 2 && k < kp::TableSize; ++k) out[k] = nmMaxD;
    return true;
}

// The first row whose pixel lies below the one before it (counting the
// lowest pixel as the one before row 2), or -1.
int FirstFallingRow(const std::vector<Pair>& pairs, int pixelMin) {
    int b = pixelMin;
    for (std::size_t i = 2; i < pairs.size(); ++i) {
        if (pairs[i].pixel < b) return static_cast<int>(i);
        b = pairs[i].pixel;
    }
    return -1;
}

}  // namespace

double ParseDecimal(const std::string& text) { return ParseNm(text); }

double Linear(double a, double b, double t) { return (1 - t) * a + t * b; }

double Cosine(double a, double b, double t) {
    const long double u = (1.0L - std::cos(Pi * static_cast<long double>(t))) * 0.5L;
    return static_cast<double>((1.0L - u) * a + u * b);
}

double Smoothed(double a, double b, double t) { return 0.4 * Cosine(a, b, t) + 0.6 * Linear(a, b, t); }

namespace {

// CleanUpGrid, with rows[k] following row k of the grid as rows are erased.
bool CleanUp(GridRows& grid, std::vector<int>* rows) {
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
            if (rows && r < rows->size()) rows->erase(rows->begin() + static_cast<std::ptrdiff_t>(r));
            changed = true;
        }
    }
    return changed;
}

}  // namespace

bool CleanUpGrid(GridRows& grid) { return CleanUp(grid, nullptr); }

GenerateRows RowsToGenerate(const GridRows& table, const std::vector<bool>& used) {
    GenerateRows out;
    for (std::size_t r = 0; r < table.size(); ++r) {
        if (r > 0 && r < used.size() && !used[r]) {
            out.changed = true;
            continue;
        }
        out.grid.push_back(table[r]);
        out.tableRow.push_back(static_cast<int>(r));
    }
    if (CleanUp(out.grid, &out.tableRow)) out.changed = true;
    return out;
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
    Curve scratch;
    if (!WriteCurve(pairs, params, points, scratch)) {
        // Only rows that fall back can push the entries past the table.
        const int row = std::max(FirstFallingRow(pairs, static_cast<int>(points.pixelMin)), 1);
        return Refuse(Outcome::PixelsNotIncreasing,
                      "Pixels must increase from row to row: " + RowText(grid[row]) + Aborted, row, changed);
    }
    curve = scratch;
    points.count = n;
    points.pixels.assign(static_cast<std::size_t>(std::max(n + 1, 56)), 0);
    for (int i = 1; i <= n; ++i) points.pixels[i] = pairs[i].pixel;
    CurveResult ok;
    ok.gridChanged = changed;
    return ok;
}

CurveResult GenerateCalibration(kp::State& st, GridRows& grid, bool smooth) {
    CurveParams p;
    p.nmMin = st.nmMin;
    p.nmMax = st.nmMax;
    p.stripWidth = st.stripWidth;
    p.smooth = smooth;
    CurvePoints pts;
    pts.count = st.calPointCount;
    pts.pixels = st.calPointPixels;
    const CurveResult r = GenerateCurve(grid, p, st.calibratedNm, pts);
    st.calPixelMin = pts.pixelMin;
    st.calPixelMax = pts.pixelMax;
    st.calNmMin = pts.nmMin;
    st.calNmMax = pts.nmMax;
    if (r.outcome == Outcome::Generated) {
        st.calPointCount = pts.count;
        st.calPointPixels = std::move(pts.pixels);
        kp::CalibrationMadeHere(st);
    }
    return r;
}

}  // namespace calibration
