// The acquisition facts written into the CSV and JCAMP-DX exports, read from
// the measurement state at the time of the export.
//
// GUI thread (reads kp::).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "core/konstatyapremenne.h"
#include "spectrumio/spectrum.h"

namespace spectrumio {

struct Acquisition {
    std::string program;   // empty: sysinfo::ProgramNameAndVersion(), "ORVEX 1.0.0"
    std::string owner;     // the JCAMP-DX ##OWNER; empty: the user's account (UserName())
    std::time_t when = 0;  // written as ISO 8601 UTC
    std::string source;    // "camera /dev/video0 ORVEX Lamp Camera", "picture lamp.png"
    int width = 0;         // frame size of the source
    int height = 0;
    int averagedFrames = 1;  // spectra averaged into the one written
    double gridStep = 0;     // > 0: written on an even grid of this step
    // The calibration pairs (pixel, nm) as the table holds them, for a curve in use.
    std::vector<std::pair<std::string, std::string>> calibrationPairs;
    // The controls as read from the camera ("Brightness=128; ..."); empty:
    // the stored values of the state are written.
    std::string cameraControls;
    // Facts of the processing (mode, scans, dark, ...), written after the others.
    Facts processing;
};

// "2026-12-13T05:30:00Z"
std::string IsoTimeUtc(std::time_t when);

// text with every control character (C0, DEL, and C1 in UTF-8) replaced by a
// blank: a device name is whatever a driver or sysfs says, and a line end, a
// tab or an escape sequence in it must not break a file's lines, fields or a
// terminal that shows them. Other bytes stay as they are.
std::string PrintableText(std::string text);

// The name of the user running the program (the account's full name, else its
// login name), for a file's owner; "unknown" when the system cannot say.
std::string UserName();

// program, version, time, source, frame size, strip (with the way positions
// are counted), pixel, strip type, flip,
// wavelength scale (range or calibration curve with its pairs), camera
// controls (the stored values; "not set" for those never set), level cut,
// noise subtraction, filters, averaging, grid.
Facts AcquisitionFacts(kp::State& st, const Acquisition& a);

}  // namespace spectrumio
