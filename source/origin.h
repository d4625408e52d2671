// Where the spectrum in kp::spectrum came from, and whether it may be saved.
//
// The windows compute the spectrum frame by frame from one source at a time
// (a camera or a spectrum picture). What an export writes about the data
// (source, frame size) is what was true when the data was computed, not what
// the windows show at the moment of saving: the source may have changed since
// (a picture opened whose frame the strip does not fit, a camera that was
// refused). A frame whose strip lies outside it leaves no spectrum behind:
// the spectrum is cleared and every export is refused with the reason until a
// frame fits again.
//
// GUI thread only (it reads and writes the measurement state).
#pragma once

#include <cstdint>
#include <string>

#include "core/konstatyapremenne.h"

namespace source {

struct SpectrumOrigin {
    std::string device;   // the name the windows give the source ("0 Camera", "Picture: a.png")
    std::string picture;  // the picture's path; empty for a camera
    int frameWidth = 0;   // pixels of the frames the spectrum was computed from
    int frameHeight = 0;
    bool operator==(const SpectrumOrigin& o) const {
        return device == o.device && picture == o.picture && frameWidth == o.frameWidth && frameHeight == o.frameHeight;
    }
};

// The spectrum of a frame from origin was computed: it becomes the
// spectrum's origin, and exports are allowed again.
void NoteSpectrumComputed(const SpectrumOrigin& origin);

// A frame from `frames` (its size in frameWidth x frameHeight) whose strip
// lies outside it: the spectrum (every field of every column) is cleared and
// exports are refused with StripOutsideText. True when this is news (the
// first such frame, or one of another source or size), so that the windows
// say it once, not ten times a second.
bool NoteStripOutside(kp::State& st, const SpectrumOrigin& frames);

// Why the spectrum must not be saved; empty when it may be.
const std::string& ExportRefusal();

// The origin of the spectrum now held; empty fields before the first frame.
const SpectrumOrigin& CurrentOrigin();

// Forgets origin and refusal (a new measurement state).
void ResetSpectrumOrigin();

}  // namespace source
