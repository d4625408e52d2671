#include "spectrumio/facts.h"

#include "core/numfmt.h"

namespace spectrumio {

std::string IsoTimeUtc(std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    return numfmt::Format("%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                          utc.tm_hour, utc.tm_min, utc.tm_sec);
}

namespace {

std::string Controls() {
    struct Control {
        const char* name;
        int value;
    };
    const Control controls[] = {
        {"exposure_auto", kp::exposureAuto},
        {"exposure", kp::exposure},
        {"exposure_priority", kp::exposurePriority},
        {"gain_auto", kp::gainAuto},
        {"gain", kp::gain},
        {"brightness", kp::brightness},
        {"contrast", kp::contrast},
        {"saturation", kp::saturation},
        {"hue", kp::hue},
        {"gamma", kp::gamma},
        {"white_balance_auto", kp::whiteAuto},
        {"white_balance_temperature", kp::whiteTemperature},
        {"sharpness", kp::sharpness},
        {"backlight_compensation", kp::backLight},
        {"power_line_frequency", kp::powerLineFrequency},
        {"horizontal_flip", kp::hFlip},
    };
    std::string out;
    for (const Control& c : controls) {
        if (!out.empty()) out += "; ";
        out += std::string(c.name) + "=" + (c.value < kp::NotSetThreshold ? "not set" : numfmt::IntToStr(c.value));
    }
    return out;
}

std::string Scale(const Acquisition& a) {
    if (!kp::menuChecks.usecalcumn)
        return numfmt::Format("linear range %d nm at column 0 to %d nm at column %d", kp::nmMin, kp::nmMax,
                              kp::stripWidth);
    std::string s = "calibration curve through";
    if (a.calibrationPairs.empty()) s += " the stored table";
    for (const auto& [px, nm] : a.calibrationPairs) s += " " + px + " px=" + nm + " nm;";
    if (s.back() == ';') s.pop_back();
    return s +
           numfmt::Format(" (from %d nm at column 0 to %d nm at column %d)", kp::nmMin, kp::nmMax, kp::stripWidth - 1);
}

const char* StripTypeName(int type) {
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

Facts AcquisitionFacts(const Acquisition& a) {
    Facts f;
    f.emplace_back("program", a.program);
    f.emplace_back("time", IsoTimeUtc(a.when));
    f.emplace_back("source", a.source);
    f.emplace_back("resolution", numfmt::Format("%dx%d", a.width, a.height));
    f.emplace_back("strip", numfmt::Format("left %d; top %d; width %d; height %d", kp::stripLeft, kp::stripTop,
                                           kp::stripWidth, kp::stripHeight));
    f.emplace_back("strip type", StripTypeName(kp::stripType));
    f.emplace_back("flip", kp::flipStrip ? "yes" : "no");
    f.emplace_back("wavelength scale", Scale(a));
    f.emplace_back("camera controls", a.cameraControls.empty() ? Controls() : a.cameraControls);
    f.emplace_back("level cut", kp::levelCut > 0 ? numfmt::IntToStr(kp::levelCut) : "off");
    f.emplace_back("noise subtraction", kp::detectNoise ? "on" : "off");
    f.emplace_back("filters", std::string("horizontal ") + (kp::menuChecks.horfiltermn ? "on" : "off") +
                                  "; aggressive " + (kp::aggressiveFilter ? "on" : "off"));
    f.emplace_back("averaging", numfmt::IntToStr(a.averagedFrames) + (a.averagedFrames == 1 ? " frame" : " frames"));
    f.emplace_back("grid", a.gridStep > 0 ? numfmt::FloatToStr(a.gridStep) + " nm" : "none (one row per strip column)");
    f.insert(f.end(), a.processing.begin(), a.processing.end());
    return f;
}

}  // namespace spectrumio
