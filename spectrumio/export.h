// The spectrum of the measurement state as the text of a file in one of the
// three formats, as the window's File menu and "orvex measure" write it.
//
// GUI thread (reads kp::).
#pragma once

#include <optional>
#include <string>

#include "core/konstatyapremenne.h"
#include "spectrumio/facts.h"
#include "spectrumio/formats.h"

namespace spectrumio {

enum class FileFormat {
    Txt,  // the tab-separated export of storage/spectrumfile, unchanged
    Csv,
    Jdx,  // JCAMP-DX 5.01
};

// By the extension, in any case: .txt, .csv, .jdx (or .dx); nullopt otherwise.
std::optional<FileFormat> FormatFromPath(const std::string& path);

struct ExportRequest {
    FileFormat format = FileFormat::Txt;
    std::string device;   // the TXT file's device line
    std::string title;    // the JCAMP-DX title
    double gridStep = 0;  // > 0: CSV and JCAMP-DX on an even grid of this step (TXT: refused)
    Acquisition acquisition;
    // The CSV's extra column, one value per strip column (refused with a grid);
    // the JCAMP-DX data block then holds it instead of the mean.
    std::optional<ExtraColumn> extra;
};

struct ExportResult {
    bool ok = false;
    std::string message;  // when !ok: why (a grid that cannot be made)
    std::string text;
    std::size_t points = 0;
};

// Columns 0..kp::stripWidth-1 of spectrum, with the wavelengths of
// kp::ColumnToNm (which follows the calibration check) and, for the TXT file,
// the frame and strip size of the state. A column whose values are NaN was
// not measured: its levels are empty fields in TXT and CSV, "?" in JCAMP-DX,
// and a grid spans only the measured columns.
ExportResult SpectrumFileText(kp::State& st, const ExportRequest& request, const kp::xdata& spectrum);

}  // namespace spectrumio
