#include "storage/measurementconfig.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/appstate.h"

namespace storage {
namespace {

using measurement::Column4;
using measurement::StoredSpectrum;
using platform::IniFile;

const char* const Measurement = "Measurement";
const char* const ChannelKeys[measurement::Channels] = {"Blue", "Green", "Red", "Mean"};

// Comma-separated numbers; nothing when any item is not a number.
template <typename T>
std::optional<std::vector<T>> ParseList(std::string_view text) {
    std::vector<T> out;
    if (text.empty()) return out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find(',', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = text.substr(pos, end - pos);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        T v{};
        const auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
        if (item.empty() || ec != std::errc() || ptr != item.data() + item.size()) return std::nullopt;
        if constexpr (std::is_floating_point_v<T>) {
            if (!(v > -1e6 && v < 1e6)) return std::nullopt;  // no NaN, no infinity, nothing a camera gives
        }
        out.push_back(v);
        pos = end + 1;
    }
    return out;
}

std::string Number(double v) {
    char buf[40];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

StoredSpectrum LoadSpectrum(const IniFile& ini, const char* section) {
    StoredSpectrum s;
    if (!ini.SectionExists(section)) return s;
    measurement::StripGeometry& g = s.geometry;
    g.frameWidth = ini.ReadInteger(section, "FrameWidth", 0);
    g.frameHeight = ini.ReadInteger(section, "FrameHeight", 0);
    g.left = ini.ReadInteger(section, "Left", 0);
    g.top = ini.ReadInteger(section, "Top", 0);
    g.width = ini.ReadInteger(section, "Width", 0);
    g.height = ini.ReadInteger(section, "Height", 0);
    g.type = ini.ReadInteger(section, "Type", -1);
    g.flip = ini.ReadBool(section, "Flip", false);
    s.exposure = ini.ReadInteger(section, "Exposure", kp::NotSet);
    s.frames = ini.ReadInteger(section, "Frames", 0);
    const int W = g.width;
    if (W < 1 || W > kp::MaxStripWidth || g.height < 1 || g.height > kp::MaxStripHeight || g.type < kp::stStrip ||
        g.type > kp::stLineDown || s.frames < 1)
        return StoredSpectrum{};
    s.columns.assign(static_cast<std::size_t>(W), Column4{});
    for (int c = 0; c < measurement::Channels; ++c) {
        const auto list = ParseList<double>(ini.ReadString(section, ChannelKeys[c], ""));
        if (!list || static_cast<int>(list->size()) != W) return StoredSpectrum{};
        for (int k = 0; k < W; ++k)
            s.columns[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] = (*list)[static_cast<std::size_t>(k)];
    }
    s.saturated.assign(static_cast<std::size_t>(W), 0);
    const auto sat = ParseList<int>(ini.ReadString(section, "Saturated", ""));
    if (!sat) return StoredSpectrum{};
    for (int k : *sat) {
        if (k < 0 || k >= W) return StoredSpectrum{};
        s.saturated[static_cast<std::size_t>(k)] = 1;
    }
    s.present = true;
    return s;
}

void SaveSpectrum(IniFile& ini, const char* section, const StoredSpectrum& s) {
    ini.EraseSection(section);
    if (!s.present || s.columns.empty()) return;
    const measurement::StripGeometry& g = s.geometry;
    ini.WriteInteger(section, "FrameWidth", g.frameWidth);
    ini.WriteInteger(section, "FrameHeight", g.frameHeight);
    ini.WriteInteger(section, "Left", g.left);
    ini.WriteInteger(section, "Top", g.top);
    ini.WriteInteger(section, "Width", s.Width());
    ini.WriteInteger(section, "Height", g.height);
    ini.WriteInteger(section, "Type", g.type);
    ini.WriteBool(section, "Flip", g.flip);
    ini.WriteInteger(section, "Exposure", s.exposure);
    ini.WriteInteger(section, "Frames", s.frames);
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
    for (std::size_t k = 0; k < s.saturated.size(); ++k) {
        if (!s.saturated[k]) continue;
        if (!sat.empty()) sat += ',';
        sat += std::to_string(k);
    }
    ini.WriteString(section, "Saturated", sat);
}

}  // namespace

void LoadMeasurementSections(const IniFile& ini, measurement::MeasurementSettings& m) {
    m = measurement::MeasurementSettings{};
    measurement::ProcessorSettings& p = m.processing;
    p.mode = measurement::DisplayModeFrom(ini.ReadInteger(Measurement, "Mode", 0));
    p.scans = std::clamp(ini.ReadInteger(Measurement, "Scans", 1), measurement::MinScans, measurement::MaxScans);
    p.boxcar = std::clamp(ini.ReadInteger(Measurement, "Boxcar", 0), measurement::MinBoxcar, measurement::MaxBoxcar);
    m.storeFrames = std::clamp(ini.ReadInteger(Measurement, "StoreFrames", measurement::DefaultStoreFrames), 1,
                               measurement::MaxStoreFrames);
    m.dark = LoadSpectrum(ini, "Dark");
    m.reference = LoadSpectrum(ini, "Reference");
}

void SaveMeasurementSections(IniFile& ini, const measurement::MeasurementSettings& m) {
    // A file that never had these settings away from their defaults stays as it was.
    const measurement::MeasurementSettings none;
    const bool defaults = m.processing.mode == none.processing.mode && m.processing.scans == none.processing.scans &&
                          m.processing.boxcar == none.processing.boxcar && m.storeFrames == none.storeFrames;
    if (!defaults || ini.SectionExists(Measurement)) {
        ini.WriteInteger(Measurement, "Mode", static_cast<int>(m.processing.mode));
        ini.WriteInteger(Measurement, "Scans", m.processing.scans);
        ini.WriteInteger(Measurement, "Boxcar", m.processing.boxcar);
        ini.WriteInteger(Measurement, "StoreFrames", m.storeFrames);
    }
    SaveSpectrum(ini, "Dark", m.dark);
    SaveSpectrum(ini, "Reference", m.reference);
}

}  // namespace storage
