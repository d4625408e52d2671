/*
 * Turns a measured lamp into the instrument's relative response per strip column. The lamp's known
 * spectrum comes from Planck's law, optionally times tungsten's emissivity, or from a text file
 * that ReadLampSpectrumText parses into rising wavelength/value pairs; KnownAt evaluates it at
 * each column's wavelength. ComputeResponse divides the dark-corrected light (DarkCorrectedMean)
 * by those values, smooths the ratio with SmoothQuadratic's local parabolas and scales it so the
 * largest usable smoothed column is 1. The functions keep no state between calls.
 */
#include "response/sensitivity.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/numfmt.h"
#include "platform/readfile.h"

namespace response {
namespace {

// Marks a column with no value: KnownAt outside a file's wavelengths, and SmoothQuadratic where
// too few columns are used.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Neighbours taken on each side by index distance whatever halfWidth says; unused ones among them
// add nothing.
constexpr std::size_t MinSideColumns = 2;
// 32 << 20 bytes, the size limit handed to ReadRegularFile.
constexpr std::size_t MaxLampFileBytes = 32u << 20;

// Strips blanks and quotes at both ends (and a trailing CR) and one leading '+', which from_chars
// does not accept, then needs the whole rest to be one finite number: "\"540.5\"" gives 540.5,
// while "12abc" fails because the parse stops early and "inf" fails the finiteness test.
bool ParseNumber(std::string_view s, double& v) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '"')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '"'))
        s.remove_suffix(1);
    if (s.empty()) return false;
    if (s.front() == '+') s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// The separator is chosen per line: comma if the line has one, else semicolon, else tab. Empty
// fields are kept, so a trailing separator yields a last empty field, and a line without any
// separator is one field.
std::vector<std::string_view> Fields(std::string_view line) {
    const char sep = line.find(',') != std::string_view::npos   ? ','
                     : line.find(';') != std::string_view::npos ? ';'
                                                                : '\t';
    std::vector<std::string_view> f;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(sep, start);
        f.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return f;
        start = end + 1;
    }
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A spectrum with ok false and no points, carrying only the reason.
LampSpectrum Refused(std::string why) {
    LampSpectrum s;
    s.message = std::move(why);
    return s;
}

}  // namespace

// Returns 0 for a wavelength or temperature that is not above 0, NaN included, since the negated
// comparison catches NaN. The final 1e-9 turns radiance per metre of wavelength into radiance per
// nanometre.
double Planck(double nm, double kelvin) {
    // c1 = 2 h c^2 and c2 = h c / k, with the wavelength in metres.
    constexpr double c1 = 1.191042972e-16;  // W m^2 sr^-1
    constexpr double c2 = 1.438776877e-2;   // m K
    if (!(nm > 0) || !(kelvin > 0)) return 0;
    const double m = nm * 1e-9;
    const double x = c2 / (m * kelvin);
    if (x > 700) return 0;  // beyond what a double holds: no light at all
    return c1 / (std::pow(m, 5) * std::expm1(x)) * 1e-9;
}

// Linear in micrometres and kelvin with a cross term: at 550 nm and 2856 K it gives 0.4655 +
// 0.0086 + 0.0764 - 0.1147, about 0.436.
double TungstenEmissivity(double nm, double kelvin) {
    const double um = nm * 1e-3;
    return 0.4655 + 0.01558 * um + 0.2675e-4 * kelvin - 0.7305e-4 * um * kelvin;
}

// One pass over the lines; errors name the line, counting blank and comment lines too.
LampSpectrum ReadLampSpectrumText(const std::string& text) {
    LampSpectrum out;
    // Plain files: wavelength in the first field, value in the second.
    std::size_t nmField = 0, valueField = 1;
    bool header = false, orvexCsv = false;
    std::size_t pos = 0, lineNo = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = Trimmed(std::string_view(text).substr(pos, end - pos));
        // Past the newline; on the last line without one this reaches past the end and ends the
        // loop.
        pos = end + 1;
        ++lineNo;
        if (line.empty() || line.front() == '#') continue;
        const std::vector<std::string_view> f = Fields(line);
        const std::string at = "line " + std::to_string(lineNo) + ": ";
        // A header is only looked for before the first stored row, and only one: after it, or
        // after any data row, a non-numeric line is parsed as data and refused.
        if (!header && out.nm.empty()) {
            double probe = 0;
            if (f.size() < 2 || !ParseNumber(f[0], probe)) {
                // The one header line: an ORVEX CSV names its columns.
                header = true;
                // In this CSV layout the wavelength is the second column and the value falls back
                // to the first unless a column is named irradiance or mean. Irradiance wins
                // whatever its place, because mean is taken only while valueField is still 0:
                // "pixel,nm,irradiance,mean" uses column 2, "pixel,nm,mean,irradiance" column 3.
                if (line.substr(0, 9) == "pixel,nm,") {
                    orvexCsv = true;
                    nmField = 1;
                    valueField = 0;
                    for (std::size_t i = 0; i < f.size(); ++i)
                        if (Trimmed(f[i]) == "irradiance" || (Trimmed(f[i]) == "mean" && valueField == 0))
                            valueField = i;
                }
                continue;
            }
        }
        // A row too short for the chosen columns is refused rather than skipped.
        if (f.size() <= std::max(nmField, valueField))
            return Refused(at + (orvexCsv ? "expected the columns the header names" : "expected nm,value"));
        // A CSV spectrum's empty cell is an undefined value: no point.
        if (orvexCsv && Trimmed(f[valueField]).empty()) continue;
        double nm = 0, v = 0;
        if (!ParseNumber(f[nmField], nm) || !ParseNumber(f[valueField], v))
            return Refused(at + "expected two numbers (nm,value)");
        if (!(nm > 0) || v < 0) return Refused(at + "a wavelength must be above 0 and a value not below 0");
        out.nm.push_back(nm);
        out.value.push_back(v);
    }
    if (out.nm.size() < 2) return Refused("the file holds fewer than two nm,value rows");
    // Only the first and last wavelengths decide the order: 700,600,500 is turned into
    // 500,600,700. The loop below then refuses any row out of order, equal wavelengths included.
    if (out.nm.front() > out.nm.back()) {
        std::reverse(out.nm.begin(), out.nm.end());
        std::reverse(out.value.begin(), out.value.end());
    }
    for (std::size_t i = 1; i < out.nm.size(); ++i)
        if (!(out.nm[i] > out.nm[i - 1]))
            return Refused(numfmt::Format("the wavelengths do not rise throughout (%.4f nm after %.4f nm)", out.nm[i],
                                          out.nm[i - 1]));
    out.ok = true;
    return out;
}

// A parse failure gets the path put in front of its message.
LampSpectrum ReadLampSpectrumFile(const std::string& path) {
    const platform::FileBytes read = platform::ReadRegularFile(path, MaxLampFileBytes);
    if (!read.ok) return Refused(platform::FileProblemText(path, read));
    LampSpectrum s = ReadLampSpectrumText(read.bytes);
    if (!s.ok) s.message = path + ": " + s.message;
    return s;
}

std::string KnownLamp::Describe() const {
    if (fromFile) return "spectrum " + name;
    return numfmt::Format("%s %.0f K", tungsten ? "tungsten" : "blackbody", kelvin);
}

// A computed lamp gives every column a value (0 for a wavelength not above 0). A file gives NaN
// outside its first..last wavelength and linear interpolation between the two samples around x
// inside it.
std::vector<double> KnownAt(const KnownLamp& lamp, const std::vector<double>& nm) {
    std::vector<double> known(nm.size(), NaN);
    const std::vector<double>& xs = lamp.spectrum.nm;
    const std::vector<double>& ys = lamp.spectrum.value;
    for (std::size_t k = 0; k < nm.size(); ++k) {
        const double x = nm[k];
        if (!lamp.fromFile) {
            known[k] = Planck(x, lamp.kelvin) * (lamp.tungsten ? TungstenEmissivity(x, lamp.kelvin) : 1.0);
            continue;
        }
        if (xs.size() < 2 || !(x >= xs.front() && x <= xs.back())) continue;
        const std::size_t j = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin());
        // upper_bound finds the first sample above x; clamping hi into 1..size-1 keeps x equal to
        // the last wavelength on the last interval. With samples 400,500,600: x = 450 gives j = 1,
        // lo 0, hi 1, t = 0.5; x = 600 gives j = 3, hi 2, lo 1, t = 1, the last value.
        const std::size_t hi = std::min(std::max<std::size_t>(j, 1), xs.size() - 1), lo = hi - 1;
        const double t = (x - xs[lo]) / (xs[hi] - xs[lo]);
        known[k] = ys[lo] + t * (ys[hi] - ys[lo]);
    }
    return known;
}

// The dark is only subtracted when it is given, present and has the reference's column count; the
// result may be negative.
std::vector<double> DarkCorrectedMean(const measurement::StoredSpectrum& lamp,
                                      const measurement::StoredSpectrum* dark) {
    std::vector<double> out(lamp.columns.size());
    const bool useDark = dark && dark->present && dark->columns.size() == lamp.columns.size();
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k] = lamp.columns[k][kp::mean] - (useDark ? dark->columns[k][kp::mean] : 0.0);
    return out;
}

// For each column k, fits y = a + b t + c t^2 by least squares over the used nearby columns, with
// t = x - x[k], and returns a, the parabola's height at the column.
std::vector<double> SmoothQuadratic(const std::vector<double>& x, const std::vector<double>& y,
                                    const std::vector<std::uint8_t>& use, double halfWidth) {
    const std::size_t n = std::min({x.size(), y.size(), use.size()});
    std::vector<double> out(n, NaN);
    for (std::size_t k = 0; k < n; ++k) {
        // Sums of t^0..t^4 and y t^0..t^2 with t measured from the column.
        double s[5] = {}, r[3] = {};
        const auto add = [&](std::size_t j) {
            if (!use[j]) return;
            const double t = x[j] - x[k], t2 = t * t;
            s[0] += 1;
            s[1] += t;
            s[2] += t2;
            s[3] += t2 * t;
            s[4] += t2 * t2;
            r[0] += y[j];
            r[1] += y[j] * t;
            r[2] += y[j] * t2;
        };
        // The columns within halfWidth, and at least MinSideColumns on either
        // side: a coarse scale (several nm a column) still gets a parabola.
        const auto within = [&](std::size_t j, std::size_t d) {
            return d <= MinSideColumns || std::fabs(x[j] - x[k]) <= halfWidth;
        };
        add(k);
        // Walks outward from k and stops at the first column that is both more than MinSideColumns
        // away by index and farther than halfWidth in x; unused columns inside the window are
        // passed over without ending the walk.
        for (std::size_t j = k; j-- > 0 && within(j, k - j);) add(j);
        for (std::size_t j = k + 1; j < n && within(j, j - k); ++j) add(j);
        // A parabola needs three points: fewer leave NaN.
        if (s[0] < 3) continue;
        // The parabola's value at t = 0 (Cramer's rule on the normal equations).
        const double det = s[0] * (s[2] * s[4] - s[3] * s[3]) - s[1] * (s[1] * s[4] - s[3] * s[2]) +
                           s[2] * (s[1] * s[3] - s[2] * s[2]);
        const double num = r[0] * (s[2] * s[4] - s[3] * s[3]) - s[1] * (r[1] * s[4] - s[3] * r[2]) +
                           s[2] * (r[1] * s[3] - s[2] * r[2]);
        // When det is tiny compared with s0 s2 s4 the system is near singular, so the plain mean
        // r0/s0 is used. Example: t = -1, 0, 1 with y 1, 2, 1 gives s = 3,0,2,0,2 and r = 4,0,2,
        // det = 4, num = 8, so 2, the middle point's height, where the mean would give 1.33.
        const double scale = s[0] * s[2] * s[4];
        out[k] = std::fabs(det) > 1e-12 * scale && scale > 0 ? num / det : r[0] / s[0];
    }
    return out;
}

ResponseResult ComputeResponse(const std::vector<double>& nm, const std::vector<double>& measured,
                               const std::vector<std::uint8_t>& saturated, const KnownLamp& lamp,
                               const measurement::StripGeometry& geometry) {
    ResponseResult r;
    const std::size_t W = nm.size();
    if (W == 0 || measured.size() != W || saturated.size() != W) {
        r.message = "the lamp's spectrum does not have one value per strip column";
        return r;
    }
    // The temperature range only matters for a computed lamp; a file's lamp ignores kelvin.
    if (!lamp.fromFile && !(lamp.kelvin >= MinKelvin && lamp.kelvin <= MaxKelvin)) {
        r.message = numfmt::Format("a blackbody temperature from %.0f to %.0f K is needed", MinKelvin, MaxKelvin);
        return r;
    }
    // A column without a wavelength has nm not above 0.
    if (std::none_of(nm.begin(), nm.end(), [](double x) { return x > 0; })) {
        r.message = "the strip's columns have no wavelengths (a calibration curve without values?): calibrate first";
        return r;
    }
    const std::vector<double> known = KnownAt(lamp, nm);
    std::vector<double> ratio(W, 0.0);
    std::vector<std::uint8_t> use(W, 0);
    bool covered = false;
    for (std::size_t k = 0; k < W; ++k) {
        // Coverage counts any column the known spectrum reaches, usable or not, so a file that
        // misses the strip gets its own message before the no-light one.
        covered = covered || std::isfinite(known[k]);
        // Saturated, unknown, zero or NaN known, and too-dark columns keep ratio 0 and use 0, so
        // the smoothing ignores them.
        if (saturated[k] || !(known[k] > 0) || !(measured[k] > measurement::NoiseThreshold)) continue;
        ratio[k] = measured[k] / known[k];
        // A tiny known value can still overflow the ratio to infinity; such a column is not used.
        use[k] = std::isfinite(ratio[k]) ? 1 : 0;
    }
    if (!covered) {
        r.message = numfmt::Format("the lamp's spectrum (%.1f to %.1f nm) covers none of the strip's columns",
                                   lamp.spectrum.nm.empty() ? 0.0 : lamp.spectrum.nm.front(),
                                   lamp.spectrum.nm.empty() ? 0.0 : lamp.spectrum.nm.back());
        return r;
    }
    std::vector<double> smooth = SmoothQuadratic(nm, ratio, use, SmoothingHalfWidthNm);
    // Only columns that were themselves usable count for the peak, so a value the parabola gives
    // at an excluded column cannot set the scale.
    double peak = 0;
    for (std::size_t k = 0; k < W; ++k)
        if (use[k] && std::isfinite(smooth[k])) peak = std::max(peak, smooth[k]);
    if (!(peak > 0)) {
        r.message = "the lamp gave no usable light in any column (saturated, or too dark)";
        return r;
    }
    measurement::StoredResponse& s = r.response;
    s.present = true;
    s.geometry = geometry;
    s.nm = nm;
    s.values.assign(W, 0.0);
    s.source = lamp.Describe();
    for (std::size_t k = 0; k < W; ++k) {
        // With peak 1.6, a smoothed 0.8 is stored as 0.5, while 0.07 gives 0.044, below
        // MinResponseFraction, and stays 0, counted as undefined.
        const double v = smooth[k] / peak;
        if (use[k] && std::isfinite(v) && v >= MinResponseFraction)
            s.values[k] = v;
        else
            ++r.undefined;
    }
    r.ok = true;
    return r;
}

}  // namespace response
