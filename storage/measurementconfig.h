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
// section that is incomplete or damaged in any way is read as no spectrum.
#pragma once

#include "measurement/measurement.h"
#include "platform/inifile.h"

namespace storage {

void LoadMeasurementSections(const platform::IniFile& ini, measurement::MeasurementSettings& m);
// Writes the sections; a missing dark or reference removes its section, and
// [Measurement] is written only when a setting is not its default or the
// file has the section already (a file of before stays as it was).
void SaveMeasurementSections(platform::IniFile& ini, const measurement::MeasurementSettings& m);

}  // namespace storage
