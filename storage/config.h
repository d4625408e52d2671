// The configuration file: where it lives, and how the settings are read from
// and written to it.
//
// The settings travel as one plain value, ConfigValues. The application
// gathers it from the state variables (GatherStateValues) and each open
// window's controls, menu items and calibration grid before saving, and after
// loading puts it back (ApplyStateValues for the state variables, the rest
// into each window's controls). Nothing here touches a window.
//
// Threading: the state helpers read and write the state they are given; its owner calls them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "calibration/fit.h"
#include "core/konstatyapremenne.h"
#include "measurement/measurement.h"
#include "storage/measurementconfig.h"

namespace storage {

// The calibration grid nmsg, cell by cell: row r, column c is cells[r][c]
// (column 0 the pixel, column 1 the wavelength, both as typed). Row 0 is the
// grid's header row; it is neither saved nor loaded.
using CalGridRow = std::array<std::string, 2>;
using CalGrid = std::vector<CalGridRow>;

// The grid as the calibration window first shows it.
CalGrid DesignCalGrid();

// Loading reads at most this many calibration pairs (the grid holds 50 rows,
// the header included). Further keys stay in the file: saving writes the
// grid's pairs and keeps every other key of the file's CalTable section.
constexpr int MaxCalPairs = 49;

// [CalFit]: the fitted calibration model (the calibration library's stored
// form of a fit). Order 0 is the curve through the table's pairs (the file
// has no CalFit section). The Calibration curve is written as well, so a
// reader that knows no fit finds the same wavelengths.
using CalFitValues = calibration::StoredFit;

// The most pairs a CalFit section holds.
constexpr int MaxFitPairs = 200;

struct ConfigValues {
    // [Strip]: positions of the camera window's up-downs (16-bit signed).
    int topud = 236;
    int leftud = 219;
    int widthud = 717;
    int heightud = 5;
    int nmMin = 401;
    int nmMax = 851;
    int stripType = 0;
    bool detectNoise = false;
    bool flipStrip = false;
    bool previewstripmn = true;  // main window "&Preview Camera Strip"
    // [Program]
    bool autoconnectmn = false;  // camera window "&Connect Camera automatically on Program start"
    double verticalZoom = 1.0;   // stored as round(zoom * 1000)
    // [Camera]
    std::string resolution;   // text of ResolCB
    std::string name;         // text of DevCB: slot number, a blank, the device name
    bool usecalcumn = false;  // main window "Use calibration c&urve"
    int levelCut = -1;
    int frameRateSetting = 10;  // when the key is missing, loading keeps this value
    int exposureAuto = kp::NotSet;
    int gainAuto = kp::NotSet;
    int whiteAuto = kp::NotSet;
    int exposurePriority = kp::NotSet;
    int exposure = kp::NotSet;
    int gain = kp::NotSet;
    int brightness = kp::NotSet;
    int contrast = kp::NotSet;
    int saturation = kp::NotSet;
    int hue = kp::NotSet;
    int gamma = kp::NotSet;
    int whiteTemperature = kp::NotSet;  // key White
    int sharpness = kp::NotSet;
    int backLight = kp::NotSet;
    int powerLineFrequency = kp::NotSet;
    int hFlip = kp::NotSet;
    // [CalTable]: the whole grid, header row included (its row count is nmsg's).
    CalGrid nmsg = DesignCalGrid();
    // [Calibration]: the curve; element 0 equal to 0 means there is none.
    std::array<double, kp::TableSize> calibratedNm{};
    // [Calibration] StripLeft: the strip's left edge (camera column) the
    // curve was made for (kp::State::calibrationLeft). Loading a curve sets
    // it: from the key, or, in a file without it, the strip's Left (the
    // curve then reads as it always did). NotSet when the file holds no
    // curve (the state keeps its own). Saving a curve writes it, NotSet as
    // the strip's Left.
    int calibrationLeft = kp::NotSet;
    // [CalFit]: a file without the section (or with a damaged one) loads as order 0.
    CalFitValues calFit;
    // Saving writes curve entries 0..stripWidth (at most 3002). Not loaded.
    int stripWidth = 0;
    // [Measurement], [Dark], [Reference] (storage/measurementconfig.h).
    measurement::MeasurementSettings measurement;
    // [Linearity]: the camera's transfer curve the pipeline undoes (Curve
    // none|srgb|rec709|gamma, Gamma); a file without it loads as none.
    kp::Linearity linearity;
    // [Dark], [Reference] and [CalFit] as loading found them when they could
    // not be used. Saving writes such a section back unchanged while the value
    // it stands for is absent (no dark, no reference, no fit).
    UnusableSections unusable;
};

// ---- Paths ----

// configDir for a home folder: home, a "/" when it does not end in one, then
// ".config/fernwick/orvex".
std::string ConfigDirFor(const std::string& home);

// Program start: sets kp::configDir (from HOME; from the user's password entry
// when HOME is unset or empty), kp::defaultConfigFile (configDir +
// "/Default.orvex") and kp::currentConfigFile (the same), and creates configDir
// with its missing parents. A folder that cannot be created is ignored here:
// saving into it later reports the error.
void InitialiseConfigPaths(kp::State& st);
// The same for a given home folder (tests).
void InitialiseConfigPaths(kp::State& st, const std::string& home);

// ---- Load and save ----

// Reads the file at path into v. Every setting of the file's key table is
// set: from the file, or its default when the key is missing or malformed
// (a missing or unreadable file reads as empty). Three parts of v keep what
// the caller put there when the file does not say otherwise:
//  - frameRateSetting, when Framerate is missing or malformed;
//  - the grid nmsg beyond the last calibration row read (rows are grown as
//    needed; a complete pair sets the row count to pairs + 2);
//  - calibratedNm, unless the file holds a curve (Calibration key
//    "PX" + (pairs + 2) above 999999); a loaded curve fills entries
//    0..min(widthud, 3002) and keeps the entries above.
// A stored dark, reference or fit that is there but damaged (one number
// that is not one) loads as absent and is named in v.unusable, with why.
// Returns whether the file could be read (false: missing or unreadable).
// A path that is no regular file (a FIFO, a device, a folder) is not opened
// and reads as empty. *problem (when given) is one line naming the file when
// nothing was read from a file that exists: why it could not be read, or
// that it holds none of a configuration's sections (a picture, random bytes);
// "" for a missing file, an empty one and one with settings.
bool LoadConfiguration(const std::string& path, ConfigValues& v, std::string* problem = nullptr);

// A message per unusable section, for the user: which one, in which file,
// why, and that the file keeps it.
std::vector<std::string> UnusableSectionMessages(const UnusableSections& unusable, const std::string& path);

// Forgets the kept sections whose value v now holds (the user replaced them).
void DropReplaced(UnusableSections& unusable, const ConfigValues& v);

struct SaveResult {
    bool ok = true;
    std::string message;  // when !ok: the text for an "ORVEX Error" box
};

// Writes v into the file at path, keeping the sections and keys of an
// existing file that are not written here (in CalTable: the keys beyond the
// grid's MaxCalPairs). The file is replaced in one step
// (platform::WriteFileAtomically; a symbolic link is written through); when
// that is impossible the old file stays untouched and the result says why.
// Nothing in memory changes either way.
SaveResult SaveConfiguration(const std::string& path, const ConfigValues& v);

// The settings of v as text: the keys saving writes, in its order, as a new
// file would hold them, with the whole calibration curve (every entry the
// strip width may reach), so that the text of the same settings does not
// depend on the strip width of the moment. Two texts are equal exactly when
// saving would write the same values: the program compares the settings of
// the moment with those last loaded or saved this way.
std::string SettingsText(const ConfigValues& v);

// ---- The state variables among the values ----

// Copies nmMin, nmMax, stripType, detectNoise, flipStrip, verticalZoom,
// levelCut, frameRateSetting, the sixteen camera controls, calibratedNm,
// calibrationLeft, stripWidth, linearity and the menu checks previewstripmn and
// usecalcumn from the state into v. The control positions, autoconnectmn, the camera texts, the grid
// and the measurement settings are the caller's to fill.
void GatherStateValues(const kp::State& st, ConfigValues& v);

// Puts the same values (except stripWidth, which only the strip-table update
// sets, and calibrationLeft when it is NotSet: a file without a curve leaves
// the state's curve and its edge) back into the state; its menuChecks follow
// the two menu checks, and the pipeline's table follows linearity.
void ApplyStateValues(kp::State& st, const ConfigValues& v);

}  // namespace storage
