/*
 * Calibrates automatically from the strip's mean wave. RequestFor gathers from the state the wave,
 * its clipped columns, the starting scale and the width; ProposePairs finds the wave's lines,
 * matches them to the lamps' reference lines and turns the matches into table rows and an order;
 * FitPairs fits those rows and writes the curve; AutoCalibrate runs the two in turn. Every step
 * fills one AutoCalibration, and the first step that fails sets its refusal and message and
 * returns.
 */
#include "calibration/autocalibrate.h"

#include <algorithm>
#include <cmath>

#include "calibration/peaklines.h"
#include "core/numfmt.h"
#include "core/striptables.h"

namespace calibration {

std::vector<double> MeanWave(const kp::State& st) {
    // A negative width gives an empty wave; a width beyond the spectrum is cut to its size.
    const int w = std::clamp(st.stripWidth, 0, static_cast<int>(st.spectrum.size()));
    std::vector<double> mean(static_cast<std::size_t>(w));
    for (std::size_t c = 0; c < mean.size(); ++c) mean[c] = st.spectrum[c][kp::mean];
    return mean;
}

ColumnToNm StartingScale(kp::State& st) {
    const bool calibrated = st.menuChecks.usecalcumn;
    // Written as !(x > 0), so a NaN in column 0 also counts as no scale.
    if (calibrated ? !(st.calibratedNm[0] > 0) : st.nmMax == st.nmMin) return {};
    // The lambda holds st by reference: the state must outlive every use of the scale.
    return [&st](double c) { return kp::ColumnToNmAt(st, c); };
}

const char* RefKindName(RefKind kind) {
    switch (kind) {
        case RefKind::Blend:
            return "blend";
        case RefKind::Band:
            return "band";
        case RefKind::Line:
            break;
    }
    // RefKind::Line, and any value outside the cases, reads as "line".
    return "line";
}

AutoCalibrationRequest RequestFor(kp::State& st) {
    AutoCalibrationRequest request;
    request.wave = MeanWave(st);
    ClippedColumns(st, static_cast<int>(request.wave.size()), request.clipped);
    request.scale = StartingScale(st);
    request.stripWidth = st.stripWidth;
    return request;
}

std::vector<RefLine> ReferenceOf(const std::vector<Lamp>& lamps) {
    std::vector<RefLine> reference;
    std::vector<Lamp> seen;
    for (Lamp lamp : lamps) {
        // A lamp given twice adds its lines once; after the sort, lines of equal wavelength may
        // come in any order.
        if (std::find(seen.begin(), seen.end(), lamp) != seen.end()) continue;
        seen.push_back(lamp);
        const std::vector<RefLine>& list = ReferenceLines(lamp);
        reference.insert(reference.end(), list.begin(), list.end());
    }
    std::sort(reference.begin(), reference.end(), [](const RefLine& x, const RefLine& y) { return x.nm < y.nm; });
    return reference;
}

AutoCalibration ProposePairs(const AutoCalibrationRequest& request) {
    AutoCalibration r;
    const int w = static_cast<int>(request.wave.size());
    LineOptions lineOptions;
    // The clipped columns are used only when there is one per wave column; otherwise lines are
    // found without them.
    if (request.clipped.size() == request.wave.size()) lineOptions.clipped = request.clipped.data();
    r.lines = FindLines(request.wave.data(), w, lineOptions);
    IdentifyOptions options;
    options.columns = w;
    r.identification = IdentifyFromScaleOrPattern(r.lines, ReferenceOf(request.lamps), options, request.scale);
    const Identification& id = r.identification;
    // Goes on only when the identification holds, or when it is loose and the request forces it.
    if (!id.ok && !(id.loose && request.force)) {
        r.refusal = id.loose ? Refusal::LooseMatch : Refusal::NotIdentified;
        r.message = id.message;
        return r;
    }
    r.forced = !id.ok;
    r.grid = {{"pixel", "nm"}};
    // Each named wavelength can pair once: the first match within 0.5 nm takes it out of unused,
    // and later matches near it are skipped. With onlyLines {546.07}, a match at 546.4 pairs and
    // one at 546.3 then does not.
    std::vector<double> unused = request.onlyLines;
    for (const LineMatch& m : id.matches) {
        if (!request.onlyLines.empty()) {
            const auto it =
                std::find_if(unused.begin(), unused.end(), [&](double nm) { return std::fabs(nm - m.nm) <= 0.5; });
            if (it == unused.end()) continue;
            unused.erase(it);
        }
        r.grid.push_back({numfmt::Format("%.2f", m.column), numfmt::FloatToStr(m.nm)});
        // A match with no valid line index counts as not saturated.
        r.saturated.push_back(m.line >= 0 && m.line < static_cast<int>(r.lines.size()) &&
                              r.lines[static_cast<std::size_t>(m.line)].saturated);
        r.kinds.push_back(m.blend ? RefKind::Blend : m.atomic ? RefKind::Line : RefKind::Band);
    }
    if (!unused.empty()) {
        r.refusal = Refusal::NamedLineMissing;
        r.missingNm = unused.front();
        r.message = "the line at " + numfmt::FloatToStr(r.missingNm) + " nm was not identified";
        return r;
    }
    // The order by the error a fit makes on pairs it was not made from, over
    // the pairs as the table holds them (columns to 0.01).
    GridRows table = r.grid;
    // The order-1 fit only reads the pairs back from the rows, columns rounded to 0.01 as the
    // table holds them; leave-one-out then picks the order from those pairs.
    r.order = OrderByLeaveOneOut(FitGrid(table, 1, request.stripWidth).pairs, request.stripWidth);
    return r;
}

void FitPairs(const GridRows& grid, int order, int stripWidth, AutoCalibration& result) {
    // Per-pair saturated and kinds belong to the rows they came with; for other rows they are
    // dropped.
    if (grid != result.grid) {  // other pairs: nothing known of their lines
        result.saturated.clear();
        result.kinds.clear();
    }
    result.grid = grid;
    result.order = order;
    result.fit = FitGrid(result.grid, order, stripWidth);
    // Cleared first, so a refusal by the fit or the curve leaves the curve all zero.
    result.curve.fill(0);
    if (!result.fit.ok) {
        result.refusal = Refusal::Fit;
        result.message = result.fit.message;
        return;
    }
    if (!FillCurve(result.fit.fit, stripWidth, result.curve)) {
        result.refusal = Refusal::Curve;
        result.message = "the fitted curve cannot be written for this strip";
        return;
    }
    // Success clears a refusal and message left by an earlier run on the same result.
    result.refusal = Refusal::None;
    result.message.clear();
}

AutoCalibration AutoCalibrate(const AutoCalibrationRequest& request) {
    AutoCalibration r = ProposePairs(request);
    if (!r.ok()) return r;
    const int order = request.order > 0 ? request.order : r.order;
    // A copy equal to r.grid, so FitPairs keeps saturated and kinds.
    const GridRows grid = r.grid;
    FitPairs(grid, order, request.stripWidth, r);
    return r;
}

}  // namespace calibration
