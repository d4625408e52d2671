// Where the spectrum of a measurement state came from, and whether it may be
// saved (the state's spectrumOrigin, exportRefusal and refusedFrames).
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
// Threading: the thread that owns the state (for the windows, the GUI thread).
#pragma once

#include <cstdint>
#include <string>

#include "core/konstatyapremenne.h"

namespace source {

using SpectrumOrigin = kp::SpectrumOrigin;

// The spectrum of a frame from origin was computed: it becomes the
// spectrum's origin, and exports are allowed again.
void NoteSpectrumComputed(kp::State& st, const SpectrumOrigin& origin);

// A frame from `frames` (its size in frameWidth x frameHeight) whose strip
// lies outside it: the spectrum (every field of every column) is cleared and
// exports are refused with StripOutsideText. True when this is news (the
// first such frame, or one of another source or size), so that the windows
// say it once, not ten times a second.
bool NoteStripOutside(kp::State& st, const SpectrumOrigin& frames);

// Why the spectrum must not be saved; empty when it may be.
const std::string& ExportRefusal(const kp::State& st);

// The origin of the spectrum now held; empty fields before the first frame.
const SpectrumOrigin& CurrentOrigin(const kp::State& st);

// Forgets origin and refusal (kp::Initialise does the same).
void ResetSpectrumOrigin(kp::State& st);

}  // namespace source
