/*
 * Turns a spectrum and its geometry into the tab-separated text file, and writes text and PNG
 * files through platform::WriteFileAtomically, turning a failure into a WriteResult message. The
 * overloads that take kp::State only gather the header fields and the column-to-wavelength mapping
 * from it and hand them to the SpectrumText that takes a SpectrumHeader, so that version can be
 * used without the state.
 */
#include "storage/spectrumfile.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/konstatyapremenne.h"
#include "core/numfmt.h"
#include "core/striptables.h"
#include "platform/atomicfile.h"

namespace storage {
namespace {

const char* const Times = "\xC3\x97";  // "×" in UTF-8

// Builds the failed result; err is an errno value that std::strerror describes, and the path goes
// on its own line.
WriteResult Failed(const char* operation, int err, const std::string& path) {
    WriteResult r;
    r.ok = false;
    r.message = std::string("Error in file operation ") + operation + ": " + std::strerror(err) + "\n" + path;
    return r;
}

}  // namespace

std::string SpectrumText(const SpectrumHeader& h, const kp::xdata& spectrum,
                         const std::function<double(int)>& columnToNm) {
    std::string out;
    // Lines are limited by both the strip width and the data: width 640 with 641 elements gives
    // 640 lines, width 641 with 640 elements gives 640, and a negative width gives none.
    const int lines = std::max(0, std::min(h.stripWidth, static_cast<int>(spectrum.size())));
    out.reserve(200 + static_cast<std::size_t>(lines) * 64);
    out += ";Device: \t" + h.device + "\n";
    out += ";Resolution: \t" + numfmt::IntToStr(h.videoWidth) + Times + numfmt::IntToStr(h.videoHeight) + "\n";
    out += ";Spectra: \t" + numfmt::IntToStr(h.stripWidth) + Times + numfmt::IntToStr(h.stripHeight) + "\n";
    out += ";px\tnm\tB\tG\tR\tmean\tMax\tFiltered\n";
    for (int c = 0; c < lines; ++c) {
        const kp::SpectrumColumn& s = spectrum[static_cast<std::size_t>(c)];
        // Same order as the header's B, G, R, mean, Max, Filtered columns.
        const double levels[] = {s[kp::blue], s[kp::green], s[kp::red], s[kp::mean], s[kp::maximum], s[kp::filtered]};
        if (std::all_of(std::begin(levels), std::end(levels), [](double x) { return std::isfinite(x); })) {
            out += numfmt::Format("%d\t%f\t%f\t%f\t%f\t%f\t%f\t%f\n", c, columnToNm(c), levels[0], levels[1], levels[2],
                                  levels[3], levels[4], levels[5]);
            continue;
        }
        // An undefined value (a column that was not measured) is an empty
        // field, which spreadsheets and pandas read as missing.
        out += numfmt::Format("%d\t%f", c, columnToNm(c));
        // A missing value still writes its tab, so every row has eight fields and the later values
        // stay under their headings.
        for (double x : levels) out += std::isfinite(x) ? numfmt::Format("\t%f", x) : std::string("\t");
        out += "\n";
    }
    return out;
}

std::string SpectrumText(kp::State& st, const std::string& device) {
    SpectrumHeader h;
    h.device = device;
    h.videoWidth = st.videoWidth;
    h.videoHeight = st.videoHeight;
    h.stripWidth = st.stripWidth;
    h.stripHeight = st.stripHeight;
    // The lambda holds st by reference; it is only called while this function runs.
    return SpectrumText(h, st.spectrum, [&st](int k) { return kp::ColumnToNm(st, k); });
}

WriteResult WriteTextFile(const std::string& path, const std::string& text) {
    platform::FileWriteError e;
    if (platform::WriteFileAtomically(path, text, &e)) return WriteResult{};
    // Only the Write stage is named as such; every other stage is reported as Rewrite.
    return Failed(e.stage == platform::FileWriteError::Write ? "Write" : "Rewrite", e.error, path);
}

WriteResult WritePngImage(const QImage& picture, const std::string& path) {
    const std::string prefix = "Unable to save the spectrum image to \"" + path + "\": ";
    // The whole image is encoded in memory first, so that the file is written
    // by the same checked writer as every other file: an encoder writing to a
    // file itself can lose the error of its last write.
    QByteArray png;
    QBuffer buffer(&png);
    // Either failure, opening the buffer or encoding, gives the same message, and no file is
    // touched.
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return WriteResult{false, prefix + "the picture cannot be encoded as PNG"};
    buffer.close();
    platform::FileWriteError e;
    if (platform::WriteFileAtomically(path, std::string_view(png.constData(), static_cast<std::size_t>(png.size())),
                                      &e))
        return WriteResult{};
    // Unlike WriteTextFile, the failing stage is not told, only the system's description.
    return WriteResult{false, prefix + std::strerror(e.error)};
}

WriteResult WriteSpectrumText(kp::State& st, const std::string& path, const std::string& device) {
    return WriteTextFile(path, SpectrumText(st, device));
}

std::string ProposedSpectrumFileName(const std::string& extension, std::time_t when) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets below; the zero-padded fields
    // let the names sort in time order.
    localtime_r(&when, &local);
    return numfmt::Format("ORVEX-spectra_%04d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec) +
           extension;
}

std::string ProposedSpectrumFileName(const std::string& extension) {
    return ProposedSpectrumFileName(extension, std::time(nullptr));
}

}  // namespace storage
