/*
 * Converts between 8-bit codes and linear light for the sRGB and Rec. 709 curves, a plain power
 * law and no curve, working on 0..1 inside and scaling by 255 at both ends. The conversions and
 * the label sanitise the curve first, so an out-of-range enum value or gamma never reaches the
 * formulas. LinearTable fills ToLinear for each code, SetLinearity stores it in the pipeline
 * state, and the word and label functions name curves for configuration and display.
 */
#include "response/transfer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "core/numfmt.h"

namespace response {
namespace {

// Scale between 0..1 and the code range; 0 and 1 map to 0 and 255.
constexpr double Full = 255.0;

// The decoding functions on 0..1.
double SrgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double SrgbToCode(double l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }
double Rec709ToLinear(double v) { return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45); }
double Rec709ToCode(double l) { return l < 0.018 ? l * 4.5 : 1.099 * std::pow(l, 0.45) - 0.099; }

}  // namespace

// A curve whose integer value lies outside None..Gamma becomes None; a NaN, infinite or
// out-of-range gamma such as 0.1 becomes DefaultGamma.
Linearity Sanitised(Linearity c) {
    const int k = static_cast<int>(c.curve);
    if (k < static_cast<int>(TransferCurve::None) || k > static_cast<int>(TransferCurve::Gamma))
        c.curve = TransferCurve::None;
    if (!(std::isfinite(c.gamma) && c.gamma >= MinGamma && c.gamma <= MaxGamma)) c.gamma = DefaultGamma;
    return c;
}

double ToLinear(const Linearity& curve, double code) {
    const Linearity c = Sanitised(curve);
    // A code of -3 is read as 0 and 300 as 255.
    const double v = std::clamp(code, 0.0, Full) / Full;
    switch (c.curve) {
        case TransferCurve::Srgb:
            return Full * SrgbToLinear(v);
        case TransferCurve::Rec709:
            return Full * Rec709ToLinear(v);
        case TransferCurve::Gamma:
            // Gamma 2.2: code 128 gives 255 * 0.502^2.2, about 56.
            return Full * std::pow(v, c.gamma);
        case TransferCurve::None:
            break;
    }
    return Full * v;
}

double ToCode(const Linearity& curve, double linear) {
    const Linearity c = Sanitised(curve);
    const double l = std::clamp(linear, 0.0, Full) / Full;
    switch (c.curve) {
        case TransferCurve::Srgb:
            return Full * SrgbToCode(l);
        case TransferCurve::Rec709:
            return Full * Rec709ToCode(l);
        case TransferCurve::Gamma:
            // gamma is at least MinGamma after Sanitised, so 1 / gamma is finite.
            return Full * std::pow(l, 1 / c.gamma);
        case TransferCurve::None:
            break;
    }
    return Full * l;
}

std::array<double, 256> LinearTable(const Linearity& curve) {
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = ToLinear(curve, i);
    // The ends exactly, whatever pow rounds to: full scale stays full scale.
    t[0] = 0;
    t[255] = Full;
    return t;
}

// With None, linear is false and the table is left as it was.
void SetLinearity(kp::State& st, const Linearity& curve) {
    st.linearity = Sanitised(curve);
    st.pipeline.linear = st.linearity.curve != TransferCurve::None;
    if (st.pipeline.linear) st.pipeline.linearTable = LinearTable(st.linearity);
}

const char* CurveWord(TransferCurve curve) {
    switch (curve) {
        case TransferCurve::Srgb:
            return "srgb";
        case TransferCurve::Rec709:
            return "rec709";
        case TransferCurve::Gamma:
            return "gamma";
        case TransferCurve::None:
            break;
    }
    return "none";
}

std::optional<TransferCurve> CurveFromWord(std::string_view word) {
    std::string w(word);
    // Lower-cases byte by byte, so "SRGB" and "Rec709" are found; CurveWord of each curve reads
    // back to it.
    for (char& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (TransferCurve c : {TransferCurve::None, TransferCurve::Srgb, TransferCurve::Rec709, TransferCurve::Gamma})
        if (w == CurveWord(c)) return c;
    return std::nullopt;
}

std::string CurveLabel(const Linearity& curve) {
    const Linearity c = Sanitised(curve);
    switch (c.curve) {
        case TransferCurve::Srgb:
            return "sRGB";
        case TransferCurve::Rec709:
            return "Rec. 709";
        case TransferCurve::Gamma: {
            char buf[32];
            // "Gamma %.2f" with a gamma of at most 5 fits the 32-byte buffer.
            numfmt::FormatInto(buf, sizeof buf, "Gamma %.2f", c.gamma);
            return buf;
        }
        case TransferCurve::None:
            break;
    }
    return "None (raw codes)";
}

}  // namespace response
