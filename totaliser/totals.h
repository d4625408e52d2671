// Number texts of the totaliser window, computed without a window.
#pragma once

#include <string>

#include "core/konstatyapremenne.h"

namespace totaliser {

// The value scaled by an SI prefix ("Y", "Z", "E", "P", "T", "G", "M", "K" or
// a blank), written with format (one float conversion, e.g. "%.2f ") and the
// prefix appended: 1234567 gives "1.23 M", 999 gives "999.00  ".
// A format that is not a single float conversion is replaced by "%.2f ".
std::string FormatSI(double value, const std::string& format);

// "%.1f R", "%.1f G", "%.1f B" of a noise floor; letter is 'R', 'G' or 'B'.
std::string NoiseText(double value, char letter);

// Heights of the window: noise labels visible or hidden.
constexpr int HeightWithNoise = 260;
constexpr int HeightWithoutNoise = 161;
int WindowHeight(bool detectNoise);

// Label texts of one update.
struct TotaliserTexts {
    std::string totredl, totgreenl, totbluel, totall;
    bool noiseUpdated = false;  // false: the noise labels keep their text
    std::string noiseredl, noisegreenl, noisebluel;
};

// One update from a measurement state: sets its siNumberFormat to "%.2f ",
// formats totalRed/Green/Blue/All and, when detectNoise is on,
// noiseRed/Green/Blue.
TotaliserTexts UpdateTexts(kp::State& st);

}  // namespace totaliser
