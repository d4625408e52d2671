/*
 * Collects the facts that describe how a spectrum was taken, as ordered key and value pairs read
 * from kp::State and the caller's Acquisition. It also provides helpers for the user's name, an
 * ISO 8601 UTC time, and text with its control characters blanked. Where the caller fills a field,
 * such as the program or the camera controls, that value takes the place of the one derived from
 * the state. The caller's processing facts come after all the others.
 */
#include "spectrumio/facts.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include "core/konstatyapremenne.h"
#include "core/numfmt.h"
#include "core/striptables.h"
#include "sysinfo/buildinfo.h"

namespace spectrumio {

std::string UserName() {
    // sysconf returns -1 when the system gives no size hint; a 16384-byte buffer is used then.
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(hint > 0 ? hint : 16384));
    passwd entry{};
    passwd* found = nullptr;
    // A nonzero result or a null found (no entry for this uid) falls through to "unknown".
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        // The full name is the first comma-separated field of the comment.
        std::string full = found->pw_gecos ? found->pw_gecos : "";
        // When there is no comma, find returns npos and substr keeps the whole comment: "Full
        // Name,Room,Phone" gives "Full Name", and "Full Name" stays as it is.
        full = full.substr(0, full.find(','));
        for (char& c : full)
            if (c == '\n' || c == '\r') c = ' ';
        if (!full.empty()) return full;
        if (found->pw_name && *found->pw_name) return found->pw_name;
    }
    return "unknown";
}

std::string IsoTimeUtc(std::time_t when) {
    std::tm utc{};
    // gmtime_r converts to UTC, so the result does not depend on the local time zone. tm_year
    // counts from 1900 and tm_mon from 0, hence the +1900 and +1 below.
    gmtime_r(&when, &utc);
    return numfmt::Format("%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                          utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string PrintableText(std::string text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Bytes below 0x20 (C0) and 0x7f (DEL) each become one blank, so the length is unchanged.
        if (b < 0x20 || b == 0x7f) {
            text[i] = ' ';
        } else if (b == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            text.replace(i, 2, " ");
        }
    }
    return text;
}

namespace {

std::string Controls(kp::State& st) {
    struct Control {
        const char* name;
        int value;
    };
    const Control controls[] = {
        {"exposure_auto", st.exposureAuto},
        {"exposure", st.exposure},
        {"exposure_priority", st.exposurePriority},
        {"gain_auto", st.gainAuto},
        {"gain", st.gain},
        {"brightness", st.brightness},
        {"contrast", st.contrast},
        {"saturation", st.saturation},
        {"hue", st.hue},
        {"gamma", st.gamma},
        {"white_balance_auto", st.whiteAuto},
        {"white_balance_temperature", st.whiteTemperature},
        {"sharpness", st.sharpness},
        {"backlight_compensation", st.backLight},
        {"power_line_frequency", st.powerLineFrequency},
        {"horizontal_flip", st.hFlip},
    };
    std::string out;
    for (const Control& c : controls) {
        if (!out.empty()) out += "; ";
        // A value below kp::NotSetThreshold reads "not set", so a control never set shows that
        // word instead of a number.
        out += std::string(c.name) + "=" + (c.value < kp::NotSetThreshold ? "not set" : numfmt::IntToStr(c.value));
    }
    return out;
}

// The scale, and the wavelengths of the first and last strip column as the
// rows give them (to the rows' four decimals): under a calibration curve
// those are the curve's values, not the rounded range of the window's fields.
std::string Scale(kp::State& st, const Acquisition& a) {
    // Clamped to 0 so that an empty strip names column 0 rather than -1.
    const int last = std::max(st.stripWidth - 1, 0);
    const std::string ends = numfmt::Format(" (column 0 at %.4f nm, column %d at %.4f nm)", kp::ColumnToNm(st, 0), last,
                                            kp::ColumnToNm(st, last));
    // With no calibration curve, the step per column is the difference between the wavelengths of
    // columns 0 and 1, or 0 when the strip is empty.
    if (!st.menuChecks.usecalcumn)
        return numfmt::Format("linear range %d nm to %d nm, %.4f nm per column", st.nmMin, st.nmMax,
                              st.stripWidth > 0 ? (kp::ColumnToNm(st, 1) - kp::ColumnToNm(st, 0)) : 0.0) +
               ends;
    std::string s = "calibration curve through";
    // Each pair adds " px px=nm nm;" and the last semicolon is dropped, so two pairs read "through
    // 100 px=450 nm; 300 px=650 nm". With no pairs, the text ends in "table" and keeps no
    // semicolon.
    if (a.calibrationPairs.empty()) s += " the stored table";
    for (const auto& [px, nm] : a.calibrationPairs) s += " " + px + " px=" + nm + " nm;";
    if (s.back() == ';') s.pop_back();
    return s + ends;
}

const char* StripTypeName(int type) {
    // Only the two line types have their own names; any other value reads "Strip".
    switch (type) {
        case kp::stLineUp:
            return "Line Up";
        case kp::stLineDown:
            return "Line Down";
        default:
            return "Strip";
    }
}

}  // namespace

Facts AcquisitionFacts(kp::State& st, const Acquisition& a) {
    Facts f;
    // Facts are appended in this order, and that order is the order in which the file's header
    // lists them.
    f.emplace_back("program", a.program.empty() ? sysinfo::ProgramNameAndVersion() : a.program);
    f.emplace_back("time", IsoTimeUtc(a.when));
    f.emplace_back("source", a.source);
    f.emplace_back("frame", numfmt::Format("%dx%d", a.width, a.height));
    // Files count from 0, the window's strip fields from 1: both are named.
    f.emplace_back("strip", numfmt::Format("left %d; top %d; width %d; height %d (pixels of the frame counted from 0; "
                                           "the window's strip fields show left %d, top %d)",
                                           st.stripLeft, st.stripTop, st.stripWidth, st.stripHeight, st.stripLeft + 1,
                                           st.stripTop + 1));
    f.emplace_back("pixel", "the strip column of the row, counted from 0 at the strip's left edge");
    f.emplace_back("strip type", StripTypeName(st.stripType));
    f.emplace_back("flip", st.flipStrip ? "yes" : "no");
    f.emplace_back("wavelength scale", Scale(st, a));
    f.emplace_back("camera controls", a.cameraControls.empty() ? Controls(st) : a.cameraControls);
    // A level cut of zero or below reads "off".
    f.emplace_back("level cut", st.levelCut > 0 ? numfmt::IntToStr(st.levelCut) : "off");
    f.emplace_back("noise subtraction", st.detectNoise ? "on" : "off");
    f.emplace_back("filters", std::string("horizontal ") + (st.menuChecks.horfiltermn ? "on" : "off") +
                                  "; aggressive " + (st.aggressiveFilter ? "on" : "off"));
    // Only exactly 1 takes the singular, so 0 reads "0 frames".
    f.emplace_back("averaging", numfmt::IntToStr(a.averagedFrames) + (a.averagedFrames == 1 ? " frame" : " frames"));
    f.emplace_back("grid", a.gridStep > 0 ? numfmt::FloatToStr(a.gridStep) + " nm" : "none (one row per strip column)");
    // The caller's processing facts go last, after the grid line.
    f.insert(f.end(), a.processing.begin(), a.processing.end());
    return f;
}

}  // namespace spectrumio
