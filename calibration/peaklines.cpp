/*
 * Places peak marks and tabulates lines for the live graph, using centres found on the raw mean
 * wave. FindPeakMarks runs the peak test along the smoothed peak wave. On the first hit it calls
 * FindMeanLines, which copies the mean wave, flags clipped columns through ClippedColumns and runs
 * FindLines into the scratch. Each peak's falling stretch then claims the lines inside it.
 * LineRows, LineRowCells and LinesText turn the lines into table rows and clipboard text.
 */
#include "calibration/peaklines.h"

#include <algorithm>
#include <cmath>

#include "core/numfmt.h"
#include "core/striptables.h"

namespace calibration {

// Reads columns i-2 to i+2, so the caller keeps i within 2..W-3. Example: p = 10 with neighbours
// summing to 24 gives 100 - 6² = 64.
double PeakStrength(const kp::xdata& d, int i) {
    const double s = d[i - 2][kp::peak] + d[i - 1][kp::peak] + d[i + 1][kp::peak] + d[i + 2][kp::peak];
    const double p = d[i][kp::peak];
    return p * p - (s / 4.0) * (s / 4.0);
}

bool IsPeak(const kp::xdata& d, int i) {
    const double p = d[i][kp::peak];
    return p > d[i - 2][kp::peak] && p > d[i - 1][kp::peak] && p > d[i + 2][kp::peak] && p > d[i + 1][kp::peak] &&
           PeakStrength(d, i) > 5.0;
}

namespace kp = konstatyapremenne;

void ClippedColumns(const kp::State& st, int w, std::vector<std::uint8_t>& flags) {
    // Flags are rebuilt from zero on every call, so columns no row reaches stay unclipped.
    flags.assign(static_cast<std::size_t>(std::max(w, 0)), 0);
    const int rows = std::min(st.stripHeight, static_cast<int>(st.stripPixels.size()));
    const auto full = [](const kp::Pixel& p) { return p.r == 255 || p.g == 255 || p.b == 255; };
    for (int j = 0; j < rows; ++j) {
        const std::vector<kp::Pixel>& row = st.stripPixels[static_cast<std::size_t>(j)];
        const int n = std::min(w, static_cast<int>(row.size()));
        // A row at full scale along most of the strip is no spectrum (a line
        // drawn over the picture, a blown-out edge): it says nothing of where
        // a line's core is clipped, and would merge every line into one.
        int count = 0;
        for (int k = 0; k < n; ++k) count += full(row[static_cast<std::size_t>(k)]);
        // With 640 columns, 321 full pixels make 642 > 640, and the row is skipped whole.
        if (2 * count > n) continue;
        for (int k = 0; k < n; ++k)
            if (full(row[static_cast<std::size_t>(k)])) flags[static_cast<std::size_t>(k)] = 1;
    }
}

void FindMeanLines(kp::State& st, int w, PeakScratch& scratch) {
    const int n = std::max(0, std::min(w, static_cast<int>(st.spectrum.size())));
    scratch.mean.resize(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c)
        scratch.mean[static_cast<std::size_t>(c)] = st.spectrum[static_cast<std::size_t>(c)][kp::mean];
    ClippedColumns(st, n, scratch.clipped);
    LineOptions options;
    options.clipped = scratch.clipped.data();
    FindLines(scratch.mean.data(), n, options, scratch.lineScratch, scratch.lines);
}

void FindPeakMarks(kp::State& st, int w, PeakScratch& scratch) {
    scratch.marks.clear();
    w = std::max(0, std::min(w, static_cast<int>(st.spectrum.size())));
    // The mean-wave lines are only computed once a peak is found, so a redraw with no peaks skips
    // FindLines.
    bool linesFound = false;
    // Stretches come in column order, so this cursor only moves forward. A line shared by two
    // touching stretches goes to the first, and lines left of a stretch are never marked.
    std::size_t next = 0;  // lines before this one are taken by an earlier mark
    const auto peakAt = [&st](int c) { return st.spectrum[static_cast<std::size_t>(c)][kp::peak]; };
    for (int i = 2; i <= w - 3; ++i) {
        if (!IsPeak(st.spectrum, i)) continue;
        if (!linesFound) {
            FindMeanLines(st, w, scratch);
            linesFound = true;
        }
        int left = i, right = i;
        while (left > 0 && peakAt(left - 1) < peakAt(left)) --left;
        while (right < w - 1 && peakAt(right + 1) < peakAt(right)) ++right;
        while (next < scratch.lines.size() && scratch.lines[next].centre < left) ++next;
        bool any = false;
        // Example: a peak at 50 falling away over 45..56 with lines at 47.3 and 52.8 gives marks
        // at columns 47 and 53 with their line indices.
        while (next < scratch.lines.size() && scratch.lines[next].centre <= right) {
            const double centre = scratch.lines[next].centre;
            scratch.marks.push_back(
                {static_cast<int>(numfmt::Round(centre)), kp::ColumnToNmAt(st, centre), static_cast<int>(next)});
            any = true;
            ++next;
        }
        if (!any) scratch.marks.push_back({i, kp::ColumnToNm(st, i), -1});
    }
}

double NearestLineCentre(const std::vector<Line>& lines, double column, double reach) {
    double best = -1, bestDistance = reach;
    for (const Line& l : lines) {
        const double d = std::fabs(l.centre - column);
        // With <=, a later line at an equal distance wins; a negative reach finds nothing.
        if (d <= bestDistance) {
            bestDistance = d;
            best = l.centre;
        }
    }
    return best;
}

std::vector<LineRow> LineRows(kp::State& st, const std::vector<Line>& lines) {
    std::vector<LineRow> rows;
    rows.reserve(lines.size());
    for (const Line& l : lines) {
        LineRow r;
        r.centre = l.centre;
        r.nm = kp::ColumnToNmAt(st, l.centre);
        // fabs keeps the width positive whichever way the wavelength scale runs. Example: centre
        // 100 and fwhm 4 give the gap between nm(102) and nm(98).
        r.fwhmNm =
            std::fabs(kp::ColumnToNmAt(st, l.centre + 0.5 * l.fwhm) - kp::ColumnToNmAt(st, l.centre - 0.5 * l.fwhm));
        r.height = l.height;
        r.saturated = l.saturated;
        rows.push_back(r);
    }
    return rows;
}

std::vector<std::string> LineRowCells(const LineRow& row) {
    return {numfmt::Format("%.2f", row.centre), numfmt::Format("%.2f", row.nm), numfmt::Format("%.2f", row.fwhmNm),
            numfmt::Format("%.1f", row.height)};
}

std::string LinesText(const std::vector<LineRow>& rows) {
    // The saturated column last, as orvex peaks prints it, so a sheet made
    // from either reads the same.
    std::string text = "column\tnm\tfwhm_nm\theight\tsaturated\n";
    for (const LineRow& r : rows) {
        const std::vector<std::string> cells = LineRowCells(r);
        // The four cells are followed by the saturated flag, giving the five header columns.
        for (std::size_t k = 0; k < cells.size(); ++k) text += (k ? "\t" : "") + cells[k];
        text += r.saturated ? "\t1\n" : "\t0\n";
    }
    return text;
}

}  // namespace calibration
