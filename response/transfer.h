// Camera transfer curves: what turns the light a pixel collected into its
// 8-bit code. The pipeline undoes the curve through a 256-entry table
// (kp::PipelineScratch::linearTable) so that averages, darks, references and
// absorbance work on values proportional to the light.
//
// Every curve maps the code range 0..255 onto the linear range 0..255: 0 and
// 255 stay where they are, so full scale, the saturation at code 255 and
// the thresholds that count in 0..255 keep their meaning.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/konstatyapremenne.h"

namespace response {

using kp::Linearity;
using kp::TransferCurve;

constexpr double DefaultGamma = 2.2;
// Powers outside this range describe no camera; they are read as the default.
constexpr double MinGamma = 0.2;
constexpr double MaxGamma = 5.0;

// The linear value (0..255) of a code (0..255, fractions allowed; clamped).
double ToLinear(const Linearity& curve, double code);
// The code (0..255, not rounded) that a linear value (clamped to 0..255) is
// encoded to: the inverse of ToLinear.
double ToCode(const Linearity& curve, double linear);

// ToLinear of every code 0..255.
std::array<double, 256> LinearTable(const Linearity& curve);

// The curve as it may be used: a gamma that is not a finite number within
// MinGamma..MaxGamma becomes DefaultGamma, an unknown curve None.
Linearity Sanitised(Linearity curve);

// Sets st.linearity (sanitised) and the pipeline's table with it; None
// switches the table off, so the frames' results are those of the raw codes.
void SetLinearity(kp::State& st, const Linearity& curve);

// "none", "srgb", "rec709", "gamma": the words of the configuration file and
// the command line.
const char* CurveWord(TransferCurve curve);
// The curve a word names (case ignored), or nothing.
std::optional<TransferCurve> CurveFromWord(std::string_view word);
// What a menu shows: "None (raw codes)", "sRGB", "Rec. 709", "Gamma 2.20".
std::string CurveLabel(const Linearity& curve);

}  // namespace response
