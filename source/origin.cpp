#include "source/origin.h"

#include <algorithm>

#include "core/konstatyapremenne.h"
#include "source/batch.h"

namespace source {

namespace {

SpectrumOrigin origin;
std::string refusal;
SpectrumOrigin refused;  // the frames the refusal is about

}  // namespace

void NoteSpectrumComputed(const SpectrumOrigin& o) {
    if (!(o == origin)) origin = o;
    if (!refusal.empty()) refusal.clear();
}

bool NoteStripOutside(kp::State& st, const SpectrumOrigin& frames) {
    std::fill(st.spectrum.begin(), st.spectrum.end(), kp::SpectrumColumn{});
    if (!refusal.empty() && refused == frames) return false;
    refusal = StripOutsideText(st, frames.frameWidth, frames.frameHeight);
    refused = frames;
    return true;
}

const std::string& ExportRefusal() { return refusal; }

const SpectrumOrigin& CurrentOrigin() { return origin; }

void ResetSpectrumOrigin() {
    origin = SpectrumOrigin{};
    refusal.clear();
    refused = SpectrumOrigin{};
}

}  // namespace source
