// orvex peaks: the peaks the main window marks, found in a picture, as CSV.
#include <algorithm>
#include <cmath>
#include <memory>

#include "calibration/peaklines.h"
#include "cli/common.h"
#include "core/numfmt.h"
#include "core/striptables.h"

namespace cli {
namespace {

// The running filters of the filtered and peak waves keep 80 % and 50 % of
// the last value: after this many passes of one picture both have settled far
// below the last digit the peak list prints.
constexpr int kPeakPasses = 100;

const OptionSpec kPeaksOptions[] = {
    {"config", "FILE", "The configuration (a .cfg or Default.orvex)."},
    {"image", "FILE", "The picture to find the lines in."},
};

// Width at half height in nm: columns times the local wavelength step.
double ColumnStepNm(kp::State& st, int c) {
    const int lo = std::max(c - 1, 0), hi = std::min(c + 1, st.stripWidth - 1);
    return hi > lo ? std::fabs(kp::ColumnToNm(st, hi) - kp::ColumnToNm(st, lo)) / (hi - lo) : 0.0;
}

// The marks of the main window's peak labels: each at the centre of its line
// on the mean wave, as calibration::FindPeakMarks places them.
std::string PeakList(kp::State& st) {
    const int w = std::min(st.stripWidth, static_cast<int>(st.spectrum.size()));
    calibration::PeakScratch marks;
    calibration::FindPeakMarks(st, w, marks);
    // A mark without a line of the mean wave is described on the peak wave it came from.
    std::vector<double> wave(static_cast<std::size_t>(std::max(w, 0)));
    for (int c = 0; c < w; ++c) wave[static_cast<std::size_t>(c)] = st.spectrum[static_cast<std::size_t>(c)][kp::peak];
    calibration::LineOptions all;
    all.noiseFactor = 0;
    all.minFraction = 0;
    all.minRelativeProminence = 0;  // the mark's own maximum, however small beside its neighbour
    all.maxLines = w;
    std::vector<calibration::Line> peakLines;
    std::string out = "pixel,nm,fwhm_nm,height,saturated\n";
    for (const calibration::PeakMark& m : marks.marks) {
        if (m.line >= 0 && static_cast<std::size_t>(m.line) < marks.lines.size()) {
            const calibration::Line& l = marks.lines[static_cast<std::size_t>(m.line)];
            const double fwhm =
                std::fabs(kp::ColumnToNmAt(st, l.centre + l.fwhm / 2) - kp::ColumnToNmAt(st, l.centre - l.fwhm / 2));
            out += numfmt::Format("%.2f,%.2f,%.2f,%.2f,%d\n", l.centre, kp::ColumnToNmAt(st, l.centre), fwhm, l.height,
                                  l.saturated ? 1 : 0);
            continue;
        }
        if (peakLines.empty()) peakLines = calibration::FindLines(wave.data(), w, all);
        double fwhm = 0, height = wave[static_cast<std::size_t>(m.column)];
        for (const calibration::Line& l : peakLines)
            if (l.column == m.column) {
                fwhm = l.fwhm * ColumnStepNm(st, m.column);
                height = l.height;
            }
        const bool clipped = static_cast<std::size_t>(m.column) < marks.clipped.size() &&
                             marks.clipped[static_cast<std::size_t>(m.column)] != 0;
        out += numfmt::Format("%.2f,%.2f,%.2f,%.2f,%d\n", static_cast<double>(m.column), m.nm, fwhm, height,
                              clipped ? 1 : 0);
    }
    return out;
}

CommandResult Peaks(kp::State& st, const std::string& config, const std::string& image) {
    CommandResult r;
    const auto fail = [&r](const Failure& f) { return Failed(r, "peaks", f); };
    storage::ConfigValues v;
    if (auto f = LoadConfig(st, config, v, "peaks", r.err)) return fail(*f);
    Passes passes(st, kPeakPasses, 1, true);
    Source src;
    if (auto f = MeasurePicture(st, image, v, passes, src)) return fail(*f);
    r.out = PeakList(st);
    return r;
}

}  // namespace

QString PeaksHelp() {
    return QStringLiteral("Usage: ") + Usage("peaks") +
           QStringLiteral(
               "\nFinds the peaks that the main window marks (View > Detect and show Peaks) in a "
               "spectrum picture, once the running filters have settled, and prints them as CSV:\n"
               "  pixel,nm,fwhm_nm,height,saturated\n"
               "one line per peak in pixel order: the centre of the line on the unsmoothed mean wave "
               "(strip column to 0.01), the wavelength there, the full width at half height in nm and the "
               "height above the higher of the two valleys that bound the line. A mark with no line of "
               "the mean wave under it gives its whole column, and width and height on the smoothed peak "
               "wave. saturated is 1 when the line's core (the columns above half height) holds a pixel at "
               "255 in any colour, 0 otherwise; the centre of such a line is the midpoint of its half-height "
               "crossings.\n\nOptions:\n") +
           OptionsHelp(kPeaksOptions) +
           QStringLiteral("\nExit status: 0 done (also when no peak is found), 1 failed, 2 wrong arguments.\n");
}

CommandResult RunPeaks(const QStringList& args) {
    QCommandLineParser parser;
    if (auto ended = ParseCommand(parser, "peaks", kPeaksOptions, args, PeaksHelp())) return *ended;
    const std::string config = parser.value(QStringLiteral("config")).toStdString();
    const std::string image = parser.value(QStringLiteral("image")).toStdString();
    if (config.empty()) return UsageError("peaks", "--config FILE is required");
    if (image.empty()) return UsageError("peaks", "--image FILE is required");
    auto st = std::make_unique<kp::State>();
    return Peaks(*st, config, image);
}

}  // namespace cli
