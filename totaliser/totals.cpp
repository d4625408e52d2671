/*
 * Turns the totaliser's numbers into label text: totals scaled by an SI prefix, and noise floors
 * with one decimal and a colour letter. FormatSI accepts the caller's format only when
 * IsSingleFloatFormat passes it, otherwise it uses "%.2f ". It then divides by the first prefix
 * row whose threshold the magnitude exceeds and appends that prefix. UpdateTexts resets the
 * state's siNumberFormat to the default before formatting, so all four totals come out as "%.2f "
 * text.
 */
#include "totaliser/totals.h"

#include <cmath>
#include <cstring>

#include "core/konstatyapremenne.h"
#include "core/numfmt.h"

namespace totaliser {
namespace {

constexpr const char* kDefaultFormat = "%.2f ";

// The format is applied to a double, so it may hold exactly one float
// conversion (flags, width, precision) and otherwise only text and "%%".
bool IsSingleFloatFormat(const std::string& f) {
    // Formats longer than 32 characters are rejected outright.
    if (f.size() > 32) return false;
    int conversions = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        // After "%%" the loop moves on; a lone trailing "%" leaves i at the end and is rejected
        // below.
        if (++i < f.size() && f[i] == '%') continue;
        while (i < f.size() && std::strchr("-+ #0", f[i])) ++i;
        std::size_t digits = 0;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9' && digits++ < 3) ++i;
        if (i < f.size() && f[i] == '.') {
            ++i;
            digits = 0;
            while (i < f.size() && f[i] >= '0' && f[i] <= '9' && digits++ < 2) ++i;
        }
        // Length modifiers and any conversion other than f, F, e, E, g or G, such as d, s or n,
        // fail here.
        if (i >= f.size() || !std::strchr("fFeEgG", f[i])) return false;
        ++conversions;
    }
    // Formats with no conversion or with several are rejected.
    return conversions == 1;
}

// A row applies when the magnitude is strictly above the threshold; the value is then divided by
// the divisor.
struct Prefix {
    double above;
    double divisor;
    const char* text;
};

// The first row whose threshold the magnitude exceeds decides.
constexpr Prefix kPrefixes[] = {
    {1e24, 1e24, "Y"},
    {1e21, 1e21, "Z"},
    {999999999999999999.0, 1e18, "E"},
    {999999999999999.0, 1e15, "P"},
    {999999999999.0, 1e12, "T"},
    {1000000000.0, 1e9, "G"},
    {999999.0, 1e6, "M"},
    {999.0, 1000.0, "K"},
};

}  // namespace

std::string FormatSI(double value, const std::string& format) {
    const std::string& f = IsSingleFloatFormat(format) ? format : std::string(kDefaultFormat);
    // Rows are chosen by magnitude, but the signed value is divided, so -1500 gives "-1.50 K".
    const double m = std::fabs(value);
    double scaled = value;
    // Values up to 999 keep a blank as their prefix, which is why 999 ends in two spaces with the
    // default format.
    const char* prefix = " ";
    for (const Prefix& p : kPrefixes) {
        if (m > p.above) {
            scaled = value / p.divisor;
            prefix = p.text;
            break;
        }
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The prefix follows the formatted text directly, so the spacing comes from the format: "%.3f"
    // turns 1234.7 into "1.235K".
    return numfmt::Format(f.c_str(), scaled) + prefix;
#pragma GCC diagnostic pop
}

std::string NoiseText(double value, char letter) { return numfmt::Format("%.1f %c", value, letter); }

int WindowHeight(bool detectNoise) { return detectNoise ? HeightWithNoise : HeightWithoutNoise; }

TotaliserTexts UpdateTexts(kp::State& st) {
    // Whatever format the state held is replaced, so the four calls below always use the default.
    st.siNumberFormat = kDefaultFormat;
    TotaliserTexts t;
    t.totredl = FormatSI(st.totalRed, st.siNumberFormat);
    t.totgreenl = FormatSI(st.totalGreen, st.siNumberFormat);
    t.totbluel = FormatSI(st.totalBlue, st.siNumberFormat);
    t.totall = FormatSI(st.totalAll, st.siNumberFormat);
    // The noise texts stay empty when detection is off, and the window then keeps its old noise
    // labels.
    t.noiseUpdated = st.detectNoise;
    if (t.noiseUpdated) {
        t.noiseredl = NoiseText(st.noiseRed, 'R');
        t.noisegreenl = NoiseText(st.noiseGreen, 'G');
        t.noisebluel = NoiseText(st.noiseBlue, 'B');
    }
    return t;
}

}  // namespace totaliser
