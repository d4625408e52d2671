#include "source/batch.h"

#include <algorithm>

#include "core/appstate.h"
#include "core/numfmt.h"
#include "core/striptables.h"

namespace source {

void PrepareMeasurement(const storage::ConfigValues& v, int frameWidth, int frameHeight) {
    storage::ApplyStateValues(v);
    kp::menuChecks = MeasurementChecks(false);
    kp::menuChecks.previewstripmn = v.previewstripmn;
    kp::videoWidth = frameWidth;
    kp::videoHeight = frameHeight;
    kp::StripTableInput in;
    in.left = v.leftud;
    in.top = v.topud;
    in.width = v.widthud;
    in.height = v.heightud;
    in.stripType = v.stripType;
    in.videoWidth = frameWidth;
    in.nmMin = v.nmMin;
    in.nmMax = v.nmMax;
    kp::UpdateStripTables(kp::AppState(), in);
    std::fill(kp::spectrum.begin(), kp::spectrum.end(), kp::SpectrumColumn{});
}

kp::MenuChecks MeasurementChecks(bool peaks) {
    kp::MenuChecks c;
    c.freezemn = false;
    c.horfiltermn = false;
    c.peakdetectmn = peaks;
    c.previewstripmn = false;
    c.usecalcumn = kp::menuChecks.usecalcumn;
    c.livevideowindmn = false;
    return c;
}

std::string StripOutsideText(int frameWidth, int frameHeight) {
    return numfmt::Format("Strip outside the frame! Frame %dx%d px; strip %dx%d px at left %d, top %d", frameWidth,
                          frameHeight, kp::stripWidth, kp::stripHeight, kp::stripLeft, kp::stripTop);
}

void SpectrumAverage::AddCurrent() {
    const std::size_t w = std::min(static_cast<std::size_t>(std::max(kp::stripWidth, 0)), kp::spectrum.size());
    if (sum_.size() != w) sum_.assign(w, kp::SpectrumColumn{});
    for (std::size_t c = 0; c < w; ++c)
        for (std::size_t i = 0; i < sum_[c].size(); ++i) sum_[c][i] += kp::spectrum[c][i];
    ++count_;
}

kp::xdata SpectrumAverage::Mean() const {
    kp::xdata m = sum_;
    if (count_ > 1)
        for (kp::SpectrumColumn& c : m)
            for (double& x : c) x /= count_;
    return m;
}

}  // namespace source
