// The spectrum text file: tab-separated, four header lines starting with ";",
// then one line per strip column:
//
//   ;Device: <TAB><camera name>
//   ;Resolution: <TAB><videoWidth>×<videoHeight>
//   ;Spectra: <TAB><stripWidth>×<stripHeight>
//   ;px<TAB>nm<TAB>B<TAB>G<TAB>R<TAB>mean<TAB>Max<TAB>Filtered
//   <c><TAB><nm><TAB><blue><TAB><green><TAB><red><TAB><mean><TAB><maximum><TAB><filtered>
//
// UTF-8 ("×" is two bytes), LF line ends, no byte-order mark; numbers other
// than the column in fixed point with two decimals and a point.
//
// Threading: the functions reading kp:: belong to the GUI thread.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "core/konstatyapremenne.h"

class QImage;

namespace storage {

struct SpectrumHeader {
    std::string device;  // caption of the main window's camnamemn
    int videoWidth = 0;
    int videoHeight = 0;
    int stripWidth = 0;  // W: the file has a line for columns 0..W-1
    int stripHeight = 0;
};

// The file's whole content. Columns for which spectrum has no element are
// left out (the arrays always have W + 1 elements once the strip tables have
// been computed). columnToNm gives the wavelength of a column. A value that
// is not a number (NaN: a column that was not measured) is an empty field.
std::string SpectrumText(const SpectrumHeader& header, const kp::xdata& spectrum,
                         const std::function<double(int)>& columnToNm);

// The same from the state: kp::videoWidth/Height, kp::stripWidth/Height,
// kp::spectrum and kp::ColumnToNm (which follows "Use calibration c&urve").
std::string SpectrumText(kp::State& st, const std::string& device);

struct WriteResult {
    bool ok = true;
    std::string message;  // when !ok: the text for a plain message box
};

// Writes text to path with platform::WriteFileAtomically, so that path is
// either untouched or complete (a symbolic link is written through, to the
// file it names). When the file cannot
// be created the message is "Error in file operation Rewrite: " + the
// system's description + "\n" + path; when writing fails after that,
// "Error in file operation Write: " + the same.
WriteResult WriteTextFile(const std::string& path, const std::string& text);

// The spectrum image: picture encoded as PNG (whatever path's extension),
// written like the text file. When that fails, the message is "Unable to save
// the spectrum image to \"" + path + "\": " + the system's description of the
// error, for the application's error dialog; path is then untouched.
WriteResult WritePngImage(const QImage& picture, const std::string& path);

// WriteSpectrumText(path): the state's spectrum into the file at path.
WriteResult WriteSpectrumText(kp::State& st, const std::string& path, const std::string& device);

// Proposed names: "ORVEX-spectra_yyyy-mm-dd_hh-nn-ss" + extension (".txt",
// ".png") in local time.
std::string ProposedSpectrumFileName(const std::string& extension, std::time_t when);
std::string ProposedSpectrumFileName(const std::string& extension);  // now

}  // namespace storage
