/*
 * Reads and writes the Measurement, Dark, Reference and Response sections of the configuration's
 * INI file. Loading starts from default settings and clamps the processing numbers. It checks each
 * stored spectrum and the response for geometry, list lengths and ranges. A section that fails
 * these checks loads as absent, and its raw keys are copied into an UnusableSection with the
 * reason. Saving writes present data afresh; for absent data it restores the kept copy through
 * RestoreSection or erases the section, so a damaged section survives a save unchanged.
 */
#include "storage/measurementconfig.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/konstatyapremenne.h"

namespace storage {
namespace {

using measurement::Column4;
using measurement::StoredSpectrum;
using platform::IniFile;

const char* const Measurement = "Measurement";
const char* const ChannelKeys[measurement::Channels] = {"Blue", "Green", "Red", "Mean"};

// What a damaged item looks like in a message: quoted, and cut when long.
std::string Quoted(std::string_view item) {
    // Example: a 30-character item shows its first 24 characters followed by ...", and a shorter
    // item is quoted whole.
    const std::size_t Shown = 24;
    return "\"" + std::string(item.substr(0, Shown)) + (item.size() > Shown ? "...\"" : "\"");
}

// Comma-separated numbers; nothing when any item is not a number, and then
// *why says which item and what is wrong with it.
template <typename T>
std::optional<std::vector<T>> ParseList(std::string_view text, std::string* why) {
    std::vector<T> out;
    // An empty text is an empty list, not an error: this is how a Saturated key with no columns
    // reads back.
    if (text.empty()) return out;
    std::size_t pos = 0;
    // The loop runs while pos <= size, so a trailing comma leaves a final empty item (pos == size)
    // that is rejected. After the last item, end is size and pos becomes size + 1, which ends the
    // loop. Example: "1,2," gives "1", "2", "" and fails at item 3.
    while (pos <= text.size()) {
        std::size_t end = text.find(',', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = text.substr(pos, end - pos);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        const std::string at = "item " + std::to_string(out.size() + 1);
        if (item.empty()) {
            *why = at + " is empty (a stray comma?)";
            return std::nullopt;
        }
        T v{};
        // The whole trimmed item must be consumed, so "1.5x" fails, and for int "1.5" stops at the
        // dot and fails too. from_chars also takes no leading '+'.
        const auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
        if (ec != std::errc() || ptr != item.data() + item.size()) {
            *why = at + ": " + Quoted(item) + " is not a number as the program writes them";
            return std::nullopt;
        }
        if constexpr (std::is_floating_point_v<T>) {
            // from_chars reads "inf" and "nan" as doubles, hence this check.
            if (!std::isfinite(v)) {
                *why = at + ": " + Quoted(item) + " is not a finite number";
                return std::nullopt;
            }
            // The bounds are strict: 1e6 itself is rejected.
            if (!(v > -1e6 && v < 1e6)) {  // nothing a camera gives
                *why = at + ": " + Quoted(item) + " is out of range (a camera gives less than 1e6)";
                return std::nullopt;
            }
        }
        out.push_back(v);
        pos = end + 1;
    }
    return out;
}

// Fixed notation, 4 decimals by default: 12.5 becomes "12.5000". When to_chars cannot fit the
// value into the 40-character buffer, the text is "0".
std::string Number(double v, int decimals = 4) {
    char buf[40];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

std::string NumberList(const std::vector<double>& values, int decimals) {
    std::string text;
    text.reserve(values.size() * 10);
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k) text += ',';
        text += Number(values[k], decimals);
    }
    return text;
}

// Missing keys read as 0 for the sizes and the position, -1 for Type (which BadGeometry rejects)
// and false for Flip.
void ReadGeometry(const IniFile& ini, const char* section, measurement::StripGeometry& g) {
    g.frameWidth = ini.ReadInteger(section, "FrameWidth", 0);
    g.frameHeight = ini.ReadInteger(section, "FrameHeight", 0);
    g.left = ini.ReadInteger(section, "Left", 0);
    g.top = ini.ReadInteger(section, "Top", 0);
    g.width = ini.ReadInteger(section, "Width", 0);
    g.height = ini.ReadInteger(section, "Height", 0);
    g.type = ini.ReadInteger(section, "Type", -1);
    g.flip = ini.ReadBool(section, "Flip", false);
}

// Why g cannot be a strip; empty when it can.
std::string BadGeometry(const measurement::StripGeometry& g) {
    // Only width, height and type are checked; the frame size, left and top are taken as stored.
    if (g.width < 1 || g.width > kp::MaxStripWidth)
        return "Width is missing or not a strip width from 1 to " + std::to_string(kp::MaxStripWidth);
    if (g.height < 1 || g.height > kp::MaxStripHeight)
        return "Height is missing or not a strip height from 1 to " + std::to_string(kp::MaxStripHeight);
    if (g.type < kp::stStrip || g.type > kp::stLineDown) return "Type is missing or not a strip type";
    return {};
}

// Width is written from the width argument, not from g.width, so the caller decides what the Width
// key says.
void WriteGeometry(IniFile& ini, const char* section, const measurement::StripGeometry& g, int width) {
    ini.WriteInteger(section, "FrameWidth", g.frameWidth);
    ini.WriteInteger(section, "FrameHeight", g.frameHeight);
    ini.WriteInteger(section, "Left", g.left);
    ini.WriteInteger(section, "Top", g.top);
    ini.WriteInteger(section, "Width", width);
    ini.WriteInteger(section, "Height", g.height);
    ini.WriteInteger(section, "Type", g.type);
    ini.WriteBool(section, "Flip", g.flip);
}

const char* const ResponseSection = "Response";

// [Response]: the strip geometry, Source (what it was measured with), Nm (the
// wavelength of each column then: the calibration it belongs to) and
// Response (per column, 1 at the peak, 0 where undefined).
measurement::StoredResponse LoadResponse(const IniFile& ini, std::string* why) {
    measurement::StoredResponse r;
    // A missing section is not an error: why stays untouched and r stays not present.
    if (!ini.SectionExists(ResponseSection)) return r;
    // Every failure returns a default response through this lambda, so nothing read before the
    // failure is kept.
    const auto unusable = [why](std::string text) {
        *why = std::move(text);
        return measurement::StoredResponse{};
    };
    ReadGeometry(ini, ResponseSection, r.geometry);
    if (std::string bad = BadGeometry(r.geometry); !bad.empty()) return unusable(bad);
    const auto W = static_cast<std::size_t>(r.geometry.width);
    std::string bad;
    const auto nm = ParseList<double>(ini.ReadString(ResponseSection, "Nm", ""), &bad);
    if (!nm) return unusable("Nm, " + bad);
    const auto values = ParseList<double>(ini.ReadString(ResponseSection, "Response", ""), &bad);
    if (!values) return unusable("Response, " + bad);
    // Both lists must hold exactly Width values, one per strip column.
    for (const auto& [key, list] : {std::pair<const char*, const std::vector<double>*>{"Nm", &*nm},
                                    std::pair<const char*, const std::vector<double>*>{"Response", &*values}})
        if (list->size() != W)
            return unusable(std::string(key) + " has " + std::to_string(list->size()) + " values for a Width of " +
                            std::to_string(W));
    // Response values must lie within 0 to 1 inclusive; Nm values are only checked by ParseList
    // (finite, inside ±1e6).
    for (std::size_t k = 0; k < W; ++k)
        if ((*values)[k] < 0 || (*values)[k] > 1)
            return unusable("Response, item " + std::to_string(k + 1) + " is outside 0 to 1");
    r.present = true;
    r.nm = *nm;
    r.values = *values;
    // Source is free text and is not checked.
    r.source = ini.ReadString(ResponseSection, "Source", "");
    return r;
}

void SaveResponse(IniFile& ini, const measurement::StoredResponse& r, const UnusableSections& kept) {
    // Without a response to save, a kept damaged section is put back; otherwise any stale section
    // in the existing file is removed.
    if (!r.present || r.values.empty()) {
        if (const UnusableSection* k = FindKept(kept, ResponseSection))
            RestoreSection(ini, *k);
        else
            ini.EraseSection(ResponseSection);
        return;
    }
    // Erasing first drops any key of an older section that is not written below.
    ini.EraseSection(ResponseSection);
    WriteGeometry(ini, ResponseSection, r.geometry, r.Width());
    ini.WriteString(ResponseSection, "Source", r.source);
    ini.WriteString(ResponseSection, "Nm", NumberList(r.nm, 4));
    // Nm is written with 4 decimals and Response with 6.
    ini.WriteString(ResponseSection, "Response", NumberList(r.values, 6));
}

// Reads a stored spectrum; a section that is there but cannot be used gives
// no spectrum and says why in *why.
StoredSpectrum LoadSpectrum(const IniFile& ini, const char* section, std::string* why) {
    StoredSpectrum s;
    if (!ini.SectionExists(section)) return s;
    measurement::StripGeometry& g = s.geometry;
    ReadGeometry(ini, section, g);
    // A missing Exposure reads as kp::NotSet and is not checked.
    s.exposure = ini.ReadInteger(section, "Exposure", kp::NotSet);
    s.frames = ini.ReadInteger(section, "Frames", 0);
    const int W = g.width;
    const auto unusable = [why](std::string text) {
        *why = std::move(text);
        return StoredSpectrum{};
    };
    if (std::string bad = BadGeometry(g); !bad.empty()) return unusable(bad);
    if (s.frames < 1) return unusable("Frames is missing or less than 1");
    // Channel c of column k lands in columns[k][c], in the order Blue, Green, Red, Mean.
    s.columns.assign(static_cast<std::size_t>(W), Column4{});
    for (int c = 0; c < measurement::Channels; ++c) {
        std::string bad;
        const auto list = ParseList<double>(ini.ReadString(section, ChannelKeys[c], ""), &bad);
        if (!list) return unusable(std::string(ChannelKeys[c]) + ", " + bad);
        if (static_cast<int>(list->size()) != W)
            return unusable(std::string(ChannelKeys[c]) + " has " + std::to_string(list->size()) +
                            " values for a Width of " + std::to_string(W));
        for (int k = 0; k < W; ++k)
            s.columns[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] = (*list)[static_cast<std::size_t>(k)];
    }
    // Saturated lists zero-based column indices. Example: "3,7" with a Width of 10 flags columns 3
    // and 7, "10" is rejected, and a duplicate just sets the same flag again.
    s.saturated.assign(static_cast<std::size_t>(W), 0);
    std::string bad;
    const auto sat = ParseList<int>(ini.ReadString(section, "Saturated", ""), &bad);
    if (!sat) return unusable("Saturated, " + bad);
    for (int k : *sat) {
        if (k < 0 || k >= W)
            return unusable("Saturated names column " + std::to_string(k) + ", outside the Width of " +
                            std::to_string(W));
        s.saturated[static_cast<std::size_t>(k)] = 1;
    }
    s.present = true;
    return s;
}

void SaveSpectrum(IniFile& ini, const char* section, const StoredSpectrum& s, const UnusableSections& kept) {
    // Same rule as SaveResponse: restore the kept section or erase it.
    if (!s.present || s.columns.empty()) {
        if (const UnusableSection* k = FindKept(kept, section))
            RestoreSection(ini, *k);
        else
            ini.EraseSection(section);
        return;
    }
    ini.EraseSection(section);
    WriteGeometry(ini, section, s.geometry, s.Width());
    ini.WriteInteger(section, "Exposure", s.exposure);
    ini.WriteInteger(section, "Frames", s.frames);
    // Each channel becomes one comma list of 4-decimal numbers, in column order.
    for (int c = 0; c < measurement::Channels; ++c) {
        std::string text;
        text.reserve(s.columns.size() * 9);
        for (std::size_t k = 0; k < s.columns.size(); ++k) {
            if (k) text += ',';
            text += Number(s.columns[k][static_cast<std::size_t>(c)]);
        }
        ini.WriteString(section, ChannelKeys[c], text);
    }
    std::string sat;
    // Only flagged columns are written; with none flagged, the key is empty, which LoadSpectrum
    // reads back as no saturated columns.
    for (std::size_t k = 0; k < s.saturated.size(); ++k) {
        if (!s.saturated[k]) continue;
        if (!sat.empty()) sat += ',';
        sat += std::to_string(k);
    }
    ini.WriteString(section, "Saturated", sat);
}

}  // namespace

// Copies every key of the section with its raw text; a key whose raw value cannot be read is
// stored as "".
UnusableSection KeepSection(const IniFile& ini, const char* section, std::string why) {
    UnusableSection k;
    k.section = section;
    k.why = std::move(why);
    for (const std::string& key : ini.Keys(section)) k.keys.emplace_back(key, ini.ReadRaw(section, key).value_or(""));
    return k;
}

// Returns the first kept section with that name, or nullptr when none was kept.
const UnusableSection* FindKept(const UnusableSections& kept, const char* section) {
    for (const UnusableSection& k : kept)
        if (k.section == section) return &k;
    return nullptr;
}

void RestoreSection(IniFile& ini, const UnusableSection& kept) {
    // When the file already holds a section equal to the kept copy, it is left as it is. Otherwise
    // the section is rebuilt from the kept keys.
    if (ini.SectionExists(kept.section) && KeepSection(ini, kept.section.c_str(), "") == kept) return;
    ini.EraseSection(kept.section);
    // (A section without keys holds nothing to keep.)
    for (const auto& [key, value] : kept.keys) ini.WriteString(kept.section, key, value);
}

void LoadMeasurementSections(const IniFile& ini, measurement::MeasurementSettings& m, UnusableSections* unusable) {
    // Resetting first means a key missing from the file gives its default, not the previous value.
    m = measurement::MeasurementSettings{};
    measurement::ProcessorSettings& p = m.processing;
    // Scans, Boxcar and StoreFrames are clamped into range, not rejected. Example: StoreFrames 0
    // reads as 1.
    p.mode = measurement::DisplayModeFrom(ini.ReadInteger(Measurement, "Mode", 0));
    p.scans = std::clamp(ini.ReadInteger(Measurement, "Scans", 1), measurement::MinScans, measurement::MaxScans);
    p.boxcar = std::clamp(ini.ReadInteger(Measurement, "Boxcar", 0), measurement::MinBoxcar, measurement::MaxBoxcar);
    m.storeFrames = std::clamp(ini.ReadInteger(Measurement, "StoreFrames", measurement::DefaultStoreFrames), 1,
                               measurement::MaxStoreFrames);
    // A damaged Dark or Reference loads as absent either way; it is kept for saving only when
    // unusable is given.
    for (const char* section : {"Dark", "Reference"}) {
        std::string why;
        StoredSpectrum s = LoadSpectrum(ini, section, &why);
        if (!why.empty() && unusable) unusable->push_back(KeepSection(ini, section, why));
        (section == std::string("Dark") ? m.dark : m.reference) = std::move(s);
    }
    std::string why;
    m.response = LoadResponse(ini, &why);
    // Response follows the same rule as Dark and Reference.
    if (!why.empty() && unusable) unusable->push_back(KeepSection(ini, ResponseSection, why));
}

void SaveMeasurementSections(IniFile& ini, const measurement::MeasurementSettings& m, const UnusableSections& kept) {
    // A file that never had these settings away from their defaults stays as it was.
    const measurement::MeasurementSettings none;
    const bool defaults = m.processing.mode == none.processing.mode && m.processing.scans == none.processing.scans &&
                          m.processing.boxcar == none.processing.boxcar && m.storeFrames == none.storeFrames;
    // Once the file has a Measurement section, it is rewritten even at defaults, so going back to
    // the defaults is saved too.
    if (!defaults || ini.SectionExists(Measurement)) {
        ini.WriteInteger(Measurement, "Mode", static_cast<int>(m.processing.mode));
        ini.WriteInteger(Measurement, "Scans", m.processing.scans);
        ini.WriteInteger(Measurement, "Boxcar", m.processing.boxcar);
        ini.WriteInteger(Measurement, "StoreFrames", m.storeFrames);
    }
    // Each call writes present data, restores a kept damaged section, or erases the section.
    SaveSpectrum(ini, "Dark", m.dark, kept);
    SaveSpectrum(ini, "Reference", m.reference, kept);
    SaveResponse(ini, m.response, kept);
}

}  // namespace storage
