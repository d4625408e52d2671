// The measurement sections of the configuration file: the averaging and
// display settings ([Measurement]) and the stored dark ([Dark]) and
// reference ([Reference]), each with the strip geometry and exposure it was
// taken at. A file without them reads as the defaults: no dark, no
// reference, intensity, one scan, no boxcar.
//
// [Dark] and [Reference] hold FrameWidth, FrameHeight, Left, Top, Width,
// Height, Type, Flip, Exposure, Frames, then Blue, Green, Red and Mean as
// Width comma-separated numbers (four decimals, point as separator) and
// Saturated as the comma-separated indices of the saturated columns. A
// section that is incomplete or damaged in any way is read as no spectrum,
// and kept as an UnusableSection.
//
// [Response] holds the instrument's response: the same geometry keys, Source
// (the lamp it was measured with), Nm (each column's wavelength then, four
// decimals: the calibration it belongs to) and Response (per column, six
// decimals, 1 at the peak, 0 where undefined). Damaged, it reads as no
// response and is kept the same way.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "measurement/measurement.h"
#include "platform/inifile.h"

namespace storage {

// A stored section that loading could not use (one bad number among a
// thousand), as the file held it. Saving writes it back unchanged until the
// program holds a value of its own for it, so that the user can mend the file
// rather than lose the section at the next save.
struct UnusableSection {
    std::string section;  // "Dark", "Reference", "Response" or "CalFit"
    std::string why;      // what is wrong: "Blue, item 17: \"nan\" is not a finite number"
    std::vector<std::pair<std::string, std::string>> keys;  // as spelled, values as stored, in file order
    bool operator==(const UnusableSection& o) const { return section == o.section && keys == o.keys; }
};
using UnusableSections = std::vector<UnusableSection>;

// The section of ini as it stands, with the reason it cannot be used.
UnusableSection KeepSection(const platform::IniFile& ini, const char* section, std::string why);
// The kept section named section, or nullptr.
const UnusableSection* FindKept(const UnusableSections& kept, const char* section);
// Writes kept into ini: a section that already holds exactly these keys and
// values is left as it is (comments and all); otherwise it is written anew.
void RestoreSection(platform::IniFile& ini, const UnusableSection& kept);

// Reads the sections into m; a [Dark], [Reference] or [Response] that is
// there but cannot be used is added to *unusable (when given).
void LoadMeasurementSections(const platform::IniFile& ini, measurement::MeasurementSettings& m,
                             UnusableSections* unusable = nullptr);
// Writes the sections; a missing dark, reference or response removes its section unless
// kept holds the section as loading found it (then it is written back), and
// [Measurement] is written only when a setting is not its default or the
// file has the section already (a file of before stays as it was).
void SaveMeasurementSections(platform::IniFile& ini, const measurement::MeasurementSettings& m,
                             const UnusableSections& kept = {});

}  // namespace storage
