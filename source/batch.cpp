/*
 * Turns a stored configuration into a measurement state that needs no window, describes how a
 * strip sits against a frame, and averages spectra. PrepareMeasurement applies the values and
 * checks, builds the strip tables for the frame width and zeroes the spectrum. After each
 * processed frame, ColumnsOf turns the pipeline's result into a column range that MarkOutside and
 * StripLeavesFrameText read, and SpectrumAverage adds kp::spectrum frame by frame.
 */
#include "source/batch.h"

#include <algorithm>
#include <cmath>

#include "core/numfmt.h"
#include "core/striptables.h"

namespace source {

void PrepareMeasurement(kp::State& st, const storage::ConfigValues& v, int frameWidth, int frameHeight) {
    storage::ApplyStateValues(st, v);
    st.menuChecks = MeasurementChecks(st, false);
    // MeasurementChecks turns the strip preview off; the configuration's own setting then replaces
    // that.
    st.menuChecks.previewstripmn = v.previewstripmn;
    st.videoWidth = frameWidth;
    st.videoHeight = frameHeight;
    kp::StripTableInput in;
    in.left = v.leftud;
    in.top = v.topud;
    in.width = v.widthud;
    in.height = v.heightud;
    in.stripType = v.stripType;
    in.videoWidth = frameWidth;
    in.nmMin = v.nmMin;
    in.nmMax = v.nmMax;
    kp::UpdateStripTables(st, in);
    // Zeroed after the tables are built, so no values from an earlier frame or strip size remain.
    std::fill(st.spectrum.begin(), st.spectrum.end(), kp::SpectrumColumn{});
}

kp::MenuChecks MeasurementChecks(kp::State& st, bool peaks) {
    kp::MenuChecks c;
    c.freezemn = false;
    c.horfiltermn = false;
    c.peakdetectmn = peaks;
    c.previewstripmn = false;
    c.usecalcumn = st.menuChecks.usecalcumn;
    c.livevideowindmn = false;
    return c;
}

std::string StripOutsideText(kp::State& st, int frameWidth, int frameHeight) {
    return numfmt::Format("Strip outside the frame! Frame %dx%d px; strip %dx%d px at left %d, top %d", frameWidth,
                          frameHeight, st.stripWidth, st.stripHeight, st.stripLeft, st.stripTop);
}

StripColumns ColumnsOf(kp::State& st, const kp::FrameResult& r) {
    StripColumns c;
    c.width = std::max(st.stripWidth, 0);
    // Clamping keeps 0 <= first <= end <= width, so Outside() stays within 0..width: width 1000
    // with endInside 1200 gives end 1000.
    c.first = std::clamp(r.firstInside, 0, c.width);
    c.end = std::clamp(r.endInside, c.first, c.width);
    // A strip that did not fit has no columns in the frame at all.
    if (r.stripOutside) c.first = c.end = 0;
    return c;
}

std::string StripLeavesFrameText(kp::State& st, const StripColumns& c, int frameWidth, int frameHeight) {
    std::string where;
    const auto range = [](int from, int to) {
        // One column is named alone: from 999, to 1000 gives "column 999"; from 0, to 220 gives
        // "columns 0 to 219".
        return from + 1 == to ? numfmt::Format("column %d", from) : numfmt::Format("columns %d to %d", from, to - 1);
    };
    if (c.first > 0) where = range(0, c.first) + " beyond the left edge";
    if (c.end < c.width) where += (where.empty() ? "" : " and ") + range(c.end, c.width) + " beyond the right edge";
    return numfmt::Format("the strip leaves the frame: %d of its %d columns lie outside the %dx%d frame (", c.Outside(),
                          c.width, frameWidth, frameHeight) +
           where + numfmt::Format("; strip at left %d, %d px wide)", st.stripLeft, st.stripWidth);
}

void MarkOutside(kp::xdata& spectrum, const StripColumns& columns) {
    // Bounded by both the strip width and the spectrum's size, so a strip wider than the spectrum
    // touches no column past its end.
    const int n = std::min(columns.width, static_cast<int>(spectrum.size()));
    for (int c = 0; c < n; ++c)
        if (!columns.Inside(c)) spectrum[static_cast<std::size_t>(c)].fill(std::nan(""));
}

void SpectrumAverage::AddCurrent(const kp::State& st) {
    const std::size_t w = std::min(static_cast<std::size_t>(std::max(st.stripWidth, 0)), st.spectrum.size());
    // A change of strip width discards the sums gathered so far and starts from zero columns of
    // that width.
    if (sum_.size() != w) sum_.assign(w, kp::SpectrumColumn{});
    for (std::size_t c = 0; c < w; ++c)
        for (std::size_t i = 0; i < sum_[c].size(); ++i) sum_[c][i] += st.spectrum[c][i];
    ++count_;
}

kp::xdata SpectrumAverage::Mean() const {
    kp::xdata m = sum_;
    // With one frame or none the sums are the mean already; before any frame sum_ is empty and so
    // is the result.
    if (count_ > 1)
        for (kp::SpectrumColumn& c : m)
            for (double& x : c) x /= count_;
    return m;
}

}  // namespace source
