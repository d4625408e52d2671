/*
 * Turns a spectrum of the measurement state into the text of a TXT, CSV or JCAMP-DX file, and
 * picks the format from a path's extension. SpectrumFileText hands TXT straight to
 * storage::SpectrumText. For CSV and JCAMP-DX it builds rows with wavelengths from kp::ColumnToNm,
 * can cut them to the measured run and resample them onto an even grid, then adds the acquisition
 * facts and writes the text through CsvText or JcampText. A refusal returns ok false with a
 * message and no text.
 */
#include "spectrumio/export.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/konstatyapremenne.h"
#include "core/numfmt.h"
#include "core/striptables.h"
#include "spectrumio/formats.h"
#include "storage/spectrumfile.h"
#include "sysinfo/buildinfo.h"

namespace spectrumio {

std::optional<FileFormat> FormatFromPath(const std::string& path) {
    const std::size_t dot = path.rfind('.'), slash = path.rfind('/');
    // A dot before the last slash belongs to a folder, so "dir.v2/spectrum" has no extension, and
    // "spectrum." gives an empty one; both yield nullopt.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
    std::string ext = path.substr(dot + 1);
    // The extension is lowercased byte by byte, so "A.CSV" and "a.Jdx" are recognised as well.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "txt") return FileFormat::Txt;
    if (ext == "csv") return FileFormat::Csv;
    if (ext == "jdx" || ext == "dx") return FileFormat::Jdx;
    return std::nullopt;
}

ExportResult SpectrumFileText(kp::State& st, const ExportRequest& q, const kp::xdata& spectrum) {
    ExportResult r;
    const auto columnToNm = [&st](int c) { return kp::ColumnToNm(st, c); };
    if (q.format == FileFormat::Txt) {
        if (q.gridStep > 0) {
            r.message = "the TXT file has one line per strip column; choose CSV or JCAMP-DX for a grid";
            return r;
        }
        r.text = storage::SpectrumText(storage::SpectrumHeader{PrintableText(q.device), st.videoWidth, st.videoHeight,
                                                               st.stripWidth, st.stripHeight},
                                       spectrum, columnToNm);
        // Counts at most stripWidth values and never below zero: a spectrum of 500 values under a
        // strip 640 wide gives 500, and a negative width gives 0.
        r.points = static_cast<std::size_t>(std::max(0, std::min(st.stripWidth, static_cast<int>(spectrum.size()))));
        r.ok = true;
        return r;
    }
    Rows rows = RowsOf(spectrum, st.stripWidth, columnToNm);
    if (q.gridStep > 0) {
        if (q.extra) {
            r.message = "the " + q.extra->name + " column has undefined values that a grid cannot interpolate";
            return r;
        }
        // Columns that were not measured have nothing to interpolate: the
        // grid spans the measured ones, which must be one run of columns.
        const auto measured = [](const Row& row) { return std::isfinite(row.mean); };
        // from is the first measured row and to the first unmeasured one after it. A measured row
        // past to means a gap, as in measured, NaN, measured, and that is refused. NaN rows only
        // at the ends are cut off by Rows(from, to). With no measured row, from and to are both
        // end, and empty rows go to ResampleToGrid.
        const auto from = std::find_if(rows.begin(), rows.end(), measured);
        const auto to = std::find_if_not(from, rows.end(), measured);
        if (std::find_if(to, rows.end(), measured) != rows.end()) {
            r.message = "the spectrum has undefined columns between measured ones, which a grid cannot interpolate";
            return r;
        }
        rows = Rows(from, to);
        GridResult g = ResampleToGrid(rows, q.gridStep);
        if (!g.ok) {
            r.message = "no grid of " + numfmt::FloatToStr(q.gridStep) + " nm: " + g.message;
            return r;
        }
        rows = std::move(g.rows);
    }
    // The grid step is copied into a local acquisition so that the facts' grid line matches the
    // rows written; the request itself is const and stays as given.
    Acquisition a = q.acquisition;
    a.gridStep = q.gridStep;
    const Facts facts = AcquisitionFacts(st, a);
    if (q.format == FileFormat::Csv) {
        r.text = CsvText(facts, rows, q.extra ? &*q.extra : nullptr);
    } else {
        JcampHeader h;
        h.title = q.title;
        // The JCAMP owner falls back to the account's name when the acquisition names none.
        h.owner = a.owner.empty() ? UserName() : a.owner;
        h.when = a.when;
        h.system = "webcam behind a diffraction grating (" + a.source + "); " +
                   (a.program.empty() ? sysinfo::ProgramNameAndVersion() : a.program);
        r.text = JcampText(h, facts, rows, q.extra ? &*q.extra : nullptr);
    }
    r.points = rows.size();
    r.ok = true;
    return r;
}

}  // namespace spectrumio
