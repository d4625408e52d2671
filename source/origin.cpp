/*
 * Records in the state which source the held spectrum was computed from, and whether exports are
 * refused. A fitting frame clears the refusal, while a strip outside its frame clears the spectrum
 * and sets a refusal once per source and size.
 */
#include "source/origin.h"

#include <algorithm>

#include "core/konstatyapremenne.h"
#include "source/batch.h"

namespace source {

void NoteSpectrumComputed(kp::State& st, const SpectrumOrigin& o) {
    // Ten times a second: copy and free strings only when something changed.
    if (!(o == st.spectrumOrigin)) st.spectrumOrigin = o;
    if (!st.exportRefusal.empty()) st.exportRefusal.clear();
}

bool NoteStripOutside(kp::State& st, const SpectrumOrigin& frames) {
    std::fill(st.spectrum.begin(), st.spectrum.end(), kp::SpectrumColumn{});
    // The same refusal for the same source and size is not news; the spectrum is still cleared
    // above.
    if (!st.exportRefusal.empty() && st.refusedFrames == frames) return false;
    st.exportRefusal = StripOutsideText(st, frames.frameWidth, frames.frameHeight);
    st.refusedFrames = frames;
    return true;
}

const std::string& ExportRefusal(const kp::State& st) { return st.exportRefusal; }

const SpectrumOrigin& CurrentOrigin(const kp::State& st) { return st.spectrumOrigin; }

void ResetSpectrumOrigin(kp::State& st) {
    st.spectrumOrigin = SpectrumOrigin{};
    st.exportRefusal.clear();
    st.refusedFrames = SpectrumOrigin{};
}

}  // namespace source
