// The stored spectra behind the display: the history of the last 51 redraws,
// the reference wave and the base of relative mode. Plain functions over the
// measurement state, so tests run them without a window.
// GUI thread only.
#pragma once

#include <QImage>

#include "core/konstatyapremenne.h"

namespace graph {

// Number of history lines that can be shown (entries 0 .. 49).
constexpr int HistoryLines = konstatyapremenne::HistorySize - 1;

// historyLine limited to 0 .. 49.
int ClampHistoryLine(int line);

// Once per redraw unless frozen: a new top row in the history bitmap `image`
// (the strip mean colours, rounded), rows 0 .. 48 scrolled down by one, and
// the stored spectra shifted so that entry 0 is a copy of kp::spectrum.
// `image` may be null or of any size; it must be Format_RGB32.
// Allocates nothing: the entries rotate and entry 0 is overwritten in place.
void PushHistory(kp::State& st, QImage* image, bool frozen);

// kp::spectrum := copy of history entry `line` (limited to 0 .. 49).
void RecallHistory(kp::State& st, int line);

// Wave index of a reference command: 4 maximum, 3 mean, 5 filtered.
// referenceWave[c] := Round(field of column c) for c = 0 .. W - 1, taken from
// the relative base in relative mode, else from the spectrum.
void StoreReferenceWave(kp::State& st, int field, bool relativeMode);

// Relative base := copy of the spectrum (all W + 1 columns) / all zeros.
void CaptureRelativeBase(kp::State& st);
void ClearRelativeBase(kp::State& st);

}  // namespace graph
