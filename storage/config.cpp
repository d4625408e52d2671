/*
 * Loads and saves the program's INI configuration. LoadConfiguration reads each section into
 * ConfigValues, with a fixed default for a missing key. SaveConfiguration reads the existing file
 * first and writes the values over it, so keys it does not own stay; SettingsText writes the same
 * keys into an empty file. LoadStrip must run before LoadCurve, which reads as many entries as the
 * loaded strip width allows. A fit section that cannot be used is kept as an UnusableSection, so
 * saving restores it until DropReplaced finds a new fit. GatherStateValues and ApplyStateValues
 * copy a subset of fields between kp::State and ConfigValues.
 */
#include "storage/config.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "core/konstatyapremenne.h"
#include "core/numfmt.h"
#include "core/striptables.h"
#include "platform/inifile.h"
#include "response/transfer.h"
#include "storage/measurementconfig.h"

namespace storage {
namespace {

using platform::IniFile;

const char* const Strip = "Strip";
const char* const Program = "Program";
const char* const Camera = "Camera";
const char* const CalTable = "CalTable";
const char* const Calibration = "Calibration";
const char* const CalFit = "CalFit";
const char* const Linearity = "Linearity";

// The sixteen camera controls in the order of the file.
struct ControlKey {
    const char* key;
    int ConfigValues::*field;
};
// LoadProgramAndCamera and SaveKeys both walk this table through the member pointers, so a control
// added here is both read and written.
const ControlKey ControlKeys[] = {
    {"ExposureAuto", &ConfigValues::exposureAuto},
    {"GainAuto", &ConfigValues::gainAuto},
    {"WhiteAuto", &ConfigValues::whiteAuto},
    {"ExposurePriority", &ConfigValues::exposurePriority},
    {"Exposure", &ConfigValues::exposure},
    {"Gain", &ConfigValues::gain},
    {"Brightness", &ConfigValues::brightness},
    {"Contrast", &ConfigValues::contrast},
    {"Saturation", &ConfigValues::saturation},
    {"Hue", &ConfigValues::hue},
    {"Gamma", &ConfigValues::gamma},
    {"White", &ConfigValues::whiteTemperature},
    {"Sharpness", &ConfigValues::sharpness},
    {"BackLight", &ConfigValues::backLight},
    {"PowerLineFrequency", &ConfigValues::powerLineFrequency},
    {"HFlip", &ConfigValues::hFlip},
};

// Key("PX", 3) gives "PX3".
std::string Key(const char* prefix, int i) { return prefix + std::to_string(i); }

// Round to an integer, halves to even, kept inside 64 bits.
std::int64_t RoundClamped(double x) {
    // NaN gives 0. Both bounds lie just inside the int64 range, so the rounding cannot overflow.
    if (std::isnan(x)) return 0;
    if (x >= 9.2e18) return INT64_C(9200000000000000000);
    if (x <= -9.2e18) return -INT64_C(9200000000000000000);
    return numfmt::Round(x);
}

// The last curve entry a strip width reaches, inside the table.
int LastCurveEntry(int width) { return std::min(width, kp::TableSize - 1); }

void LoadStrip(const IniFile& ini, ConfigValues& v) {
    // Each key missing from the file takes the default written beside it.
    v.topud = kp::Position16(ini.ReadInteger(Strip, "Top", 236));
    v.leftud = kp::Position16(ini.ReadInteger(Strip, "Left", 219));
    v.widthud = kp::Position16(ini.ReadInteger(Strip, "Width", 717));
    v.heightud = kp::Position16(ini.ReadInteger(Strip, "Height", 5));
    v.nmMin = ini.ReadInteger(Strip, "Low_nm", 401);
    v.nmMax = ini.ReadInteger(Strip, "High_nm", 851);
    // Only the three strip types exist; anything else is as malformed as text.
    v.stripType = ini.ReadInteger(Strip, "Type", 0);
    // A value outside stStrip..stLineDown falls back to stStrip.
    if (v.stripType < kp::stStrip || v.stripType > kp::stLineDown) v.stripType = kp::stStrip;
    v.detectNoise = ini.ReadBool(Strip, "DetectNoise", false);
    v.flipStrip = ini.ReadBool(Strip, "Flip", false);
    v.previewstripmn = ini.ReadBool(Strip, "Visible", true);
}

void LoadProgramAndCamera(const IniFile& ini, ConfigValues& v) {
    v.autoconnectmn = ini.ReadBool(Program, "AutoConnect", false);
    // The zoom is stored in thousandths: 1000 reads as 1.0. SaveKeys writes RoundClamped(zoom *
    // 1000) back.
    v.verticalZoom = ini.ReadInteger(Program, "VerticalZoom", 1000) * 0.001;
    v.resolution = ini.ReadString(Camera, "Resolution", "");
    v.name = ini.ReadString(Camera, "Name", "");
    v.usecalcumn = ini.ReadBool(Camera, "UseCalCurve", false);
    // Unlike the other keys, a missing Framerate keeps the value v already held.
    v.frameRateSetting = ini.ReadInteger(Camera, "Framerate", v.frameRateSetting);
    v.levelCut = ini.ReadInteger(Camera, "LevelCut", -1);
    // A control missing from the file reads as kp::NotSet.
    for (const ControlKey& c : ControlKeys) v.*c.field = ini.ReadInteger(Camera, c.key, kp::NotSet);
}

// Grows the grid until the row exists. col is 0 for the pixel or 1 for the nm, as the callers pass
// it.
void SetCell(CalGrid& grid, int row, int col, std::string text) {
    if (grid.size() <= static_cast<std::size_t>(row)) grid.resize(static_cast<std::size_t>(row) + 1);
    grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(text);
}

// Returns the number of complete pairs read.
int LoadCalTable(const IniFile& ini, CalGrid& grid) {
    // Only an empty grid starts from the design grid. A file without pairs leaves the grid as it
    // was.
    if (grid.empty()) grid = DesignCalGrid();
    int pairs = 0;
    for (int i = 1; i <= MaxCalPairs; ++i) {
        const bool hasPx = ini.ValueExists(CalTable, Key("PX", i));
        const bool hasNm = ini.ValueExists(CalTable, Key("NM", i));
        if (hasPx) SetCell(grid, i, 0, ini.ReadString(CalTable, Key("PX", i), ""));
        if (hasNm) SetCell(grid, i, 1, ini.ReadString(CalTable, Key("NM", i), ""));
        // The table ends at the first index lacking either key, but a lone key there is still put
        // in the grid. With PX1, NM1 and PX2, row 2 gets the pixel text and 1 is returned.
        if (!hasPx || !hasNm) break;
        pairs = i;
        // A grid from an earlier load that is longer than this table loses the rows past i + 1.
        grid.resize(static_cast<std::size_t>(i) + 2);  // header, i pairs, one empty row
    }
    return pairs;
}

void LoadCurve(const IniFile& ini, int pairs, ConfigValues& v) {
    // A saved curve is recognised by a real wavelength a little way in.
    if (ini.ReadInt64(Calibration, Key("PX", pairs + 2), 0) <= 999999) return;
    // Uses widthud, which LoadStrip has just read.
    for (int j = 0; j <= LastCurveEntry(v.widthud); ++j)
        v.calibratedNm[static_cast<std::size_t>(j)] =
            static_cast<double>(ini.ReadInt64(Calibration, Key("PX", j), 0)) * 0.000001;
    // A camera column lies within 16 bits, as the strip positions do.
    const std::int64_t left = ini.ReadInt64(Calibration, "StripLeft", v.leftud);
    v.calibrationLeft = left >= INT16_MIN && left <= INT16_MAX ? static_cast<int>(left) : v.leftud;
}

// A number written by SaveCalFit; false when missing or not a finite number.
bool ReadDouble(const IniFile& ini, const char* section, const std::string& key, double& out) {
    if (!ini.ValueExists(section, key)) return false;
    const std::string text = ini.ReadString(section, key, "");
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// [Linearity]: Curve (none, srgb, rec709, gamma) and Gamma. A file without
// the section reads as none; a word or a power that cannot be used reads as
// its default.
kp::Linearity LoadLinearity(const IniFile& ini) {
    kp::Linearity l;
    if (!ini.SectionExists(Linearity)) return l;
    // An unknown curve word reads as None.
    l.curve = response::CurveFromWord(ini.ReadString(Linearity, "Curve", "none")).value_or(kp::TransferCurve::None);
    double gamma = response::DefaultGamma;
    if (ReadDouble(ini, Linearity, "Gamma", gamma)) l.gamma = gamma;
    return response::Sanitised(l);
}

// Written once the curve is not the default or the file has the section: a
// file of before stays as it was.
void SaveLinearity(IniFile& ini, const kp::Linearity& l) {
    // Once the section has been written, every later save rewrites it, even for the default.
    if (l == kp::Linearity{} && !ini.SectionExists(Linearity)) return;
    ini.WriteString(Linearity, "Curve", response::CurveWord(l.curve));
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, l.gamma);
    // to_chars writes the shortest text that reads back as the same double.
    ini.WriteString(Linearity, "Gamma", ec == std::errc() ? std::string(buf, end) : std::string("2.2"));
}

// Anything damaged in the section gives order 0: the curve of the file's
// Calibration section, as for a file without a fit; *why then says what.
CalFitValues LoadCalFit(const IniFile& ini, std::string* why) {
    CalFitValues f;
    if (!ini.SectionExists(CalFit)) return {};
    // Fills *why and gives empty values, so HasFit is false for the result. why must be non-null
    // here.
    const auto unusable = [why](std::string text) {
        *why = std::move(text);
        return CalFitValues{};
    };
    if (ini.ReadString(CalFit, "Model", "") != "polynomial") return unusable("Model is not \"polynomial\"");
    f.order = ini.ReadInteger(CalFit, "Order", 0);
    if (f.order < 1 || f.order > 3) return unusable("Order is not 1, 2 or 3");
    // Parses the raw value again to tell text that is no number apart from one that parsed but is
    // not finite. Values longer than 24 characters are cut and end in "...".
    const auto number = [&ini](const std::string& key) {
        const std::optional<std::string> raw = ini.ReadRaw(CalFit, key);
        if (!raw) return key + " is missing";
        double v = 0;
        const auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), v);
        const bool parsed = !raw->empty() && ec == std::errc() && end == raw->data() + raw->size();
        return key + ": \"" + raw->substr(0, 24) + (raw->size() > 24 ? "...\"" : "\"") +
               (parsed ? " is not a finite number" : " is not a number as the program writes them");
    };
    if (!ReadDouble(ini, CalFit, "Centre", f.centre)) return unusable(number("Centre"));
    if (!ReadDouble(ini, CalFit, "Scale", f.scale)) return unusable(number("Scale"));
    if (!(f.scale > 0)) return unusable("Scale is not above 0");
    // Reads order + 1 coefficients: order 2 reads C0, C1 and C2, which HasFit requires.
    for (int k = 0; k <= f.order; ++k) {
        double c = 0;
        if (!ReadDouble(ini, CalFit, Key("C", k), c)) return unusable(number(Key("C", k)));
        f.coef.push_back(c);
    }
    // Pairs is clamped to 0..MaxFitPairs. One counted pair that is missing or damaged makes the
    // whole section unusable.
    const int pairs = std::clamp(ini.ReadInteger(CalFit, "Pairs", 0), 0, MaxFitPairs);
    for (int i = 1; i <= pairs; ++i) {
        std::array<double, 2> p{};
        if (!ReadDouble(ini, CalFit, Key("PX", i), p[0])) return unusable(number(Key("PX", i)));
        if (!ReadDouble(ini, CalFit, Key("NM", i), p[1])) return unusable(number(Key("NM", i)));
        f.pairs.push_back(p);
    }
    return f;
}

// Numbers with every digit a double holds, in the C locale's notation.
std::string Exact(double v) { return numfmt::Format("%.17g", v); }

// Order 3 needs exactly four coefficients.
bool HasFit(const CalFitValues& f) {
    return f.order >= 1 && f.order <= 3 && f.coef.size() == static_cast<std::size_t>(f.order) + 1;
}

void SaveCalFit(IniFile& ini, const CalFitValues& f, const UnusableSections& kept) {
    // Without a fit, a section kept as unusable at load is written back as it was read; otherwise
    // the section is removed.
    if (!HasFit(f)) {
        if (const UnusableSection* k = FindKept(kept, CalFit))
            RestoreSection(ini, *k);
        else
            ini.EraseSection(CalFit);
        return;
    }
    // Erasing first drops keys of an older fit, such as C3 when an order-1 fit replaces an order-3
    // one.
    ini.EraseSection(CalFit);
    ini.WriteString(CalFit, "Model", "polynomial");
    ini.WriteInteger(CalFit, "Order", f.order);
    ini.WriteString(CalFit, "Centre", Exact(f.centre));
    ini.WriteString(CalFit, "Scale", Exact(f.scale));
    for (std::size_t k = 0; k < f.coef.size(); ++k)
        ini.WriteString(CalFit, Key("C", static_cast<int>(k)), Exact(f.coef[k]));
    // Pairs beyond MaxFitPairs are not written, matching the clamp when loading.
    const int pairs = static_cast<int>(std::min<std::size_t>(f.pairs.size(), MaxFitPairs));
    ini.WriteInteger(CalFit, "Pairs", pairs);
    for (int i = 1; i <= pairs; ++i) {
        ini.WriteString(CalFit, Key("PX", i), Exact(f.pairs[static_cast<std::size_t>(i - 1)][0]));
        ini.WriteString(CalFit, Key("NM", i), Exact(f.pairs[static_cast<std::size_t>(i - 1)][1]));
    }
}

std::string Lower(std::string s) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether key is one that loading reads into the grid: "PX" or "NM" followed
// by 1..MaxCalPairs in plain decimal, in any letter case.
bool IsGridKey(const std::string& key) {
    const std::string k = Lower(key);
    // "px12" passes. "PX0" and "Px07" fail on the leading zero, and "nm" is too short. At most
    // nine digits keeps n inside a long.
    if (k.size() < 3 || k.size() > 11 || (k.compare(0, 2, "px") != 0 && k.compare(0, 2, "nm") != 0) || k[2] == '0')
        return false;
    long n = 0;
    for (std::size_t i = 2; i < k.size(); ++i) {
        if (k[i] < '0' || k[i] > '9') return false;
        n = n * 10 + (k[i] - '0');
    }
    return n <= MaxCalPairs;
}

// The table is written anew from the grid, which owns the pairs loading
// reads (1..MaxCalPairs). Every other key of the file's section, above all
// the pairs beyond what the grid can hold, is kept after the grid's keys; a
// grid row beyond MaxCalPairs (the empty row after a full table) does not
// overwrite such a key.
void SaveCalTable(IniFile& ini, const CalGrid& grid) {
    // Every non-grid key and its raw text are read before the section is erased.
    std::vector<std::pair<std::string, std::string>> kept;
    std::set<std::string> keptNames;
    for (const std::string& key : ini.Keys(CalTable)) {
        if (IsGridKey(key)) continue;
        kept.emplace_back(key, ini.ReadRaw(CalTable, key).value_or(""));
        keptNames.insert(Lower(key));
    }

    ini.EraseSection(CalTable);
    for (std::size_t i = 1; i < grid.size(); ++i) {
        for (std::size_t col = 0; col < 2; ++col) {
            const std::string key = Key(col == 0 ? "PX" : "NM", static_cast<int>(i));
            // Compared in lower case because IsGridKey ignores case, so "px9" in the file and
            // "PX9" from the grid are the same key.
            if (keptNames.count(Lower(key))) continue;
            ini.WriteString(CalTable, key, grid[i][col]);
        }
    }
    for (const auto& [key, value] : kept) ini.WriteString(CalTable, key, value);
}

void SaveKeys(IniFile& ini, const ConfigValues& v) {
    ini.WriteInteger(Strip, "Top", v.topud);
    ini.WriteInteger(Strip, "Left", v.leftud);
    ini.WriteInteger(Strip, "Width", v.widthud);
    ini.WriteInteger(Strip, "Height", v.heightud);
    ini.WriteInteger(Strip, "Low_nm", v.nmMin);
    ini.WriteInteger(Strip, "High_nm", v.nmMax);
    ini.WriteInteger(Strip, "Type", v.stripType);
    ini.WriteBool(Strip, "DetectNoise", v.detectNoise);
    ini.WriteBool(Strip, "Flip", v.flipStrip);
    ini.WriteBool(Strip, "Visible", v.previewstripmn);
    ini.WriteBool(Program, "AutoConnect", v.autoconnectmn);
    ini.WriteInteger(Program, "VerticalZoom", RoundClamped(v.verticalZoom * 1000));
    ini.WriteString(Camera, "Resolution", v.resolution);
    ini.WriteString(Camera, "Name", v.name);
    ini.WriteBool(Camera, "UseCalCurve", v.usecalcumn);
    ini.WriteInteger(Camera, "LevelCut", v.levelCut);
    ini.WriteInteger(Camera, "Framerate", v.frameRateSetting);
    for (const ControlKey& c : ControlKeys) ini.WriteInteger(Camera, c.key, v.*c.field);

    SaveCalTable(ini, v.nmsg);

    // A first entry of 0 counts as no curve, and the file's Calibration section is left as it was.
    // Entries run to LastCurveEntry(stripWidth), which SettingsText sets to the whole table.
    if (v.calibratedNm[0] != 0) {
        for (int j = 0; j <= LastCurveEntry(v.stripWidth); ++j)
            ini.WriteInteger(Calibration, Key("PX", j),
                             RoundClamped(v.calibratedNm[static_cast<std::size_t>(j)] * 1000000));
        // A NotSet calibration left is stored as the strip's Left.
        ini.WriteInteger(Calibration, "StripLeft", v.calibrationLeft == kp::NotSet ? v.leftud : v.calibrationLeft);
    }
    // The kept unusable sections are passed along so that saving can restore them unchanged.
    SaveCalFit(ini, v.calFit, v.unusable);
    SaveMeasurementSections(ini, v.measurement, v.unusable);
    SaveLinearity(ini, v.linearity);
}

// A file of other content (a picture, random bytes, another program's INI
// file) reads as all defaults: said, so that such a file is not taken for a
// configuration. An empty file holds nothing to misread.
std::string NothingReadText(const std::string& path, const IniFile& ini) {
    for (const char* section : {Strip, Program, Camera, CalTable, Calibration, CalFit, "Measurement", "Dark",
                                "Reference", "Response", Linearity})
        if (ini.SectionExists(section)) return std::string();
    // A file of only whitespace counts as empty and gives no message.
    if (ini.ToText().find_first_not_of(" \t\r\n\f\v") == std::string::npos) return std::string();
    return path +
           " holds no configuration settings (no section [Strip], [Camera], [CalTable] or another of a "
           "configuration): nothing was read from it";
}

}  // namespace

// A header row, two sample pairs and an empty row.
CalGrid DesignCalGrid() { return CalGrid{{"pixel", "nm"}, {"10", "400"}, {"24", "424"}, {"", ""}}; }

std::string ConfigDirFor(const std::string& home) {
    std::string dir = home;
    // Adds a slash only when needed, then .config and the program's folders. An empty home gives a
    // path under the root.
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + ".config/fernwick/orvex";
}

void InitialiseConfigPaths(kp::State& st, const std::string& home) {
    st.configDir = ConfigDirFor(home);
    st.defaultConfigFile = st.configDir + "/Default.orvex";
    st.currentConfigFile = st.defaultConfigFile;
    std::error_code ec;
    // A failure is ignored here; it shows later when saving fails.
    std::filesystem::create_directories(st.configDir, ec);
}

void InitialiseConfigPaths(kp::State& st) {
    const char* home = std::getenv("HOME");
    std::string h = home ? home : "";
    if (h.empty()) {
        // Without HOME the configuration would land in the root folder.
        if (const passwd* pw = ::getpwuid(::getuid())) h = pw->pw_dir ? pw->pw_dir : "";
    }
    InitialiseConfigPaths(st, h);
}

// *problem gets FromFile's reason when the file is unreadable, the no-settings note when nothing
// of a configuration was found, and "" otherwise. The values are loaded in both cases from
// whatever FromFile returned.
bool LoadConfiguration(const std::string& path, ConfigValues& v, std::string* problem) {
    bool readable = false;
    std::string why;
    const IniFile ini = IniFile::FromFile(path, &readable, &why);
    if (problem) *problem = readable ? NothingReadText(path, ini) : why;
    LoadStrip(ini, v);
    LoadProgramAndCamera(ini, v);
    const int pairs = LoadCalTable(ini, v.nmsg);
    // Needs the pair count just read, and the strip width loaded above.
    LoadCurve(ini, pairs, v);
    // Cleared so each load lists only the current file's unusable sections.
    v.unusable.clear();
    std::string fitProblem;
    v.calFit = LoadCalFit(ini, &fitProblem);
    // Keeping the section lets SaveCalFit write it back unchanged.
    if (!fitProblem.empty()) v.unusable.push_back(KeepSection(ini, CalFit, fitProblem));
    LoadMeasurementSections(ini, v.measurement, &v.unusable);
    v.linearity = LoadLinearity(ini);
    return readable;
}

std::vector<std::string> UnusableSectionMessages(const UnusableSections& unusable, const std::string& path) {
    std::vector<std::string> out;
    for (const UnusableSection& k : unusable) {
        const std::string what = k.section == CalFit        ? "fitted calibration"
                                 : k.section == "Dark"      ? "dark"
                                 : k.section == "Reference" ? "reference"
                                 : k.section == "Response"  ? "response"
                                                            : k.section;
        // For [Dark] and reason x: "The stored dark ([Dark] in path) cannot be used: x. It stays
        // in the file until a new dark replaces it."
        out.push_back("The stored " + what + " ([" + k.section + "] in " + path + ") cannot be used: " + k.why +
                      ". It stays in the file until a new " + what + " replaces it.");
    }
    return out;
}

void DropReplaced(UnusableSections& unusable, const ConfigValues& v) {
    // An entry goes once a new value exists for its section. Sections of other names are never
    // dropped.
    const auto replaced = [&v](const UnusableSection& k) {
        if (k.section == CalFit) return HasFit(v.calFit);
        if (k.section == "Dark") return v.measurement.dark.present;
        if (k.section == "Reference") return v.measurement.reference.present;
        if (k.section == "Response") return v.measurement.response.present;
        return false;
    };
    unusable.erase(std::remove_if(unusable.begin(), unusable.end(), replaced), unusable.end());
}

SaveResult SaveConfiguration(const std::string& path, const ConfigValues& v) {
    SaveResult r;
    bool readable = false;
    // Reading first keeps keys and sections that SaveKeys does not write.
    IniFile ini = IniFile::FromFile(path, &readable);
    struct stat info {};
    // A folder is left to the writer, which refuses it as "Is a directory".
    if (!readable && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        // Writing now would throw away whatever the unreadable file holds.
        r.ok = false;
        r.message = "Cannot read the configuration file\n" + path + "\nto update it. The settings have not been saved.";
        return r;
    }
    SaveKeys(ini, v);
    std::string error;
    if (!ini.SaveToFile(path, &error)) {
        r.ok = false;
        r.message =
            "Cannot write the configuration file\n" + path + "\n" + error + "\nThe settings have not been saved.";
    }
    return r;
}

std::string SettingsText(const ConfigValues& v) {
    // Only the copy's stripWidth is raised, so the whole curve is written.
    ConfigValues whole = v;
    whole.stripWidth = kp::TableSize - 1;
    IniFile ini;
    SaveKeys(ini, whole);
    return ini.ToText();
}

void GatherStateValues(const kp::State& st, ConfigValues& v) {
    // The strip position, camera name, resolution, AutoConnect, grid, fit and measurement values
    // are not copied here.
    v.nmMin = st.nmMin;
    v.nmMax = st.nmMax;
    v.stripType = st.stripType;
    v.detectNoise = st.detectNoise;
    v.flipStrip = st.flipStrip;
    v.previewstripmn = st.menuChecks.previewstripmn;
    v.verticalZoom = st.verticalZoom;
    v.usecalcumn = st.menuChecks.usecalcumn;
    v.levelCut = st.levelCut;
    v.frameRateSetting = st.frameRateSetting;
    v.exposureAuto = st.exposureAuto;
    v.gainAuto = st.gainAuto;
    v.whiteAuto = st.whiteAuto;
    v.exposurePriority = st.exposurePriority;
    v.exposure = st.exposure;
    v.gain = st.gain;
    v.brightness = st.brightness;
    v.contrast = st.contrast;
    v.saturation = st.saturation;
    v.hue = st.hue;
    v.gamma = st.gamma;
    v.whiteTemperature = st.whiteTemperature;
    v.sharpness = st.sharpness;
    v.backLight = st.backLight;
    v.powerLineFrequency = st.powerLineFrequency;
    v.hFlip = st.hFlip;
    v.calibratedNm = st.calibratedNm;
    v.calibrationLeft = st.calibrationLeft;
    v.stripWidth = st.stripWidth;
    v.linearity = st.linearity;
}

void ApplyStateValues(kp::State& st, const ConfigValues& v) {
    st.nmMin = v.nmMin;
    st.nmMax = v.nmMax;
    st.stripType = v.stripType;
    st.detectNoise = v.detectNoise;
    st.flipStrip = v.flipStrip;
    st.menuChecks.previewstripmn = v.previewstripmn;
    st.verticalZoom = v.verticalZoom;
    st.menuChecks.usecalcumn = v.usecalcumn;
    st.levelCut = v.levelCut;
    st.frameRateSetting = v.frameRateSetting;
    st.exposureAuto = v.exposureAuto;
    st.gainAuto = v.gainAuto;
    st.whiteAuto = v.whiteAuto;
    st.exposurePriority = v.exposurePriority;
    st.exposure = v.exposure;
    st.gain = v.gain;
    st.brightness = v.brightness;
    st.contrast = v.contrast;
    st.saturation = v.saturation;
    st.hue = v.hue;
    st.gamma = v.gamma;
    st.whiteTemperature = v.whiteTemperature;
    st.sharpness = v.sharpness;
    st.backLight = v.backLight;
    st.powerLineFrequency = v.powerLineFrequency;
    st.hFlip = v.hFlip;
    st.calibratedNm = v.calibratedNm;
    // A NotSet value leaves the state's calibration left as it was.
    if (v.calibrationLeft != kp::NotSet) st.calibrationLeft = v.calibrationLeft;
    // Goes through SetLinearity instead of a plain assignment.
    response::SetLinearity(st, v.linearity);
}

}  // namespace storage
