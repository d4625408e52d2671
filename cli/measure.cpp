// orvex measure: a picture or a camera measured with a stored configuration
// into a TXT, CSV or JCAMP-DX file, in any measurement mode.
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>

#include "camera/discovery.h"
#include "cli/common.h"
#include "core/numfmt.h"
#include "core/striptables.h"
#include "spectrumio/export.h"
#include "spectrumio/facts.h"
#include "spectrumio/formats.h"
#include "spectrumio/modecolumn.h"
#include "storage/spectrumfile.h"

namespace cli {
namespace {

// What "orvex measure" says to do about a strip that leaves the frame.
constexpr const char* kMeasurePartialAdvice =
    "move or narrow the strip in the configuration (or measure a larger frame), or give --partial-strip to write "
    "those columns as undefined";

// The single table of measure's options: RunMeasure hands it to ParseCommand and MeasureHelp hands
// it to OptionsHelp, so an option added here is both accepted and listed. Its value is used only
// if RunMeasure reads it. An entry with nullptr as its value name, like partial-strip, is a flag
// that RunMeasure tests with isSet alone.
const OptionSpec kMeasureOptions[] = {
    {"config", "FILE", "The configuration (a .cfg or Default.orvex): strip, wavelength scale, calibration, filters."},
    {"image", "FILE", "Measure this picture (PNG, JPEG, BMP, PPM/PGM)."},
    {"camera", "N", "Measure camera N (/dev/videoN) instead of a picture."},
    {"frames", "K", "With --camera: read K frames (default 1); the spectrum is that of the last."},
    {"wait", "S",
     "With --camera: how long to wait for a frame before giving up, in seconds (1 to 3600, default 10): "
     "longer for a long exposure."},
    {"average", "K",
     "Average the spectra of K frames (for a picture: K passes, in which the running filter "
     "settles). Default 1."},
    {"out", "FILE",
     "Write the spectrum here; the extension chooses the format: .txt (tab-separated, as the window "
     "saves it), .csv or .jdx (JCAMP-DX 5.01)."},
    {"grid", "STEP",
     "With .csv or .jdx: write the spectrum on an even grid of STEP nm (whole multiples of STEP), "
     "linearly interpolated."},
    {"dark", "FILE",
     "A dark (light blocked): a picture, measured like --image with the same configuration, or a spectrum "
     "ORVEX wrote (.txt or .csv). It must come from the same frame size and strip; otherwise it is refused. "
     "Without it, --mode uses the dark stored in the configuration (Measurement > Store Dark), if any."},
    {"reference", "FILE",
     "The reference (the light without the sample), as --dark; without it, the one stored in the configuration."},
    {"mode", "MODE",
     "intensity (default), dark-corrected (S - D; needs --dark), transmittance (100 (S - D) / (R - D) in %) "
     "or absorbance (-log10 of the transmittance); both need --reference, --dark is optional (without it the "
     "black level is taken as 0, and a warning says so). irradiance: (S - D) divided by the instrument's "
     "response stored in the configuration (orvex response --save), 1 at the largest value. The .csv file "
     "then has one more column: dark_corrected, transmittance_percent, absorbance or irradiance, from the mean "
     "wave."},
    {"scans", "K",
     "With --mode: the extra column is computed from the mean of the last K frames (1 to 100; for --dark "
     "and --reference pictures too). Default 1."},
    {"boxcar", "W", "With --mode: average each column with W columns on either side (0 to 25), after the dark."},
    {"partial-strip", nullptr,
     "Measure a strip that leaves the frame in part (the picture or the camera's frame is narrower than the "
     "strip reaches): the columns outside it are written as undefined (empty fields in .txt and .csv, \"?\" in "
     ".jdx) and a warning names them. Without it such a strip is refused."},
};

using spectrumio::FileFormat;

// The options as RunMeasure leaves them after its checks, and as Measure reads them. camera stays
// -1 when a picture is measured. grid stays 0 unless --grid gave a step from 0.001 to 1000.
// processing.mode is Intensity unless --mode chose another, and --dark, --reference, --scans and
// --boxcar are refused beside Intensity.
struct MeasureArgs {
    std::string config, image, out;
    int camera = -1;
    int frames = 1;
    int waitSeconds = kCameraWaitSeconds;
    int average = 1;
    double grid = 0;
    FileFormat format = FileFormat::Txt;
    std::string dark, reference;
    measurement::ProcessorSettings processing;
    bool partialStrip = false;
};

using measurement::DisplayMode;

// Runs one measurement in this order: the configuration, then the dark and the reference, then a
// check that the mode has what it needs. After that come the sample's frames, the mode's column
// from the kept frames, the export, and one write of the whole text. fail hands Failed the result
// gathered so far, including what LoadConfig wrote to r.err.
CommandResult Measure(kp::State& st, const MeasureArgs& a) {
    CommandResult r;
    const auto fail = [&r](const Failure& f) { return Failed(r, "measure", f); };
    storage::ConfigValues v;
    if (auto f = LoadConfig(st, a.config, v, "measure", r.err)) return fail(*f);
    const measurement::ProcessorSettings& settings = a.processing;
    // Every mode but Intensity adds the extra column; in Intensity no stored dark or reference is
    // taken from the configuration.
    const bool processing = settings.mode != DisplayMode::Intensity;
    // Dark and reference first: the sample's measurement leaves the state the export reads.
    Stored dark, reference;
    if (!a.dark.empty()) {
        // An explicit --dark is measured with the same configuration and the same scans count as
        // the sample. RunMeasure lets it through only beside a mode.
        if (auto f = LoadStored(st, a.dark, "dark", v, settings.scans, a.partialStrip, kMeasurePartialAdvice, dark))
            return fail(*f);
    } else if (processing) {
        // Without --dark, the configuration's stored dark is taken if it holds one. An absent dark
        // is judged by ModeNeeds below, not here.
        TakeStoredInConfig(v.measurement.dark, a.config, "dark", dark);
    }
    if (!a.reference.empty()) {
        if (auto f = LoadStored(st, a.reference, "reference", v, settings.scans, a.partialStrip, kMeasurePartialAdvice,
                                reference))
            return fail(*f);
    } else if (processing && settings.mode != DisplayMode::Irradiance) {
        // Irradiance takes no reference from the configuration: for it, only an explicit
        // --reference is loaded.
        TakeStoredInConfig(v.measurement.reference, a.config, "reference", reference);
    }
    const measurement::StoredResponse& response = v.measurement.response;
    // Checked before any frame is read, so a mode missing its dark, reference or response fails
    // without opening the camera or the picture.
    if (auto f = ModeNeeds(settings.mode, dark, reference, response, a.config)) return fail(*f);
    // Enough frames for the largest need. For example, --frames 1, --average 3 and --scans 5 with
    // a mode read max(1, 3, 5) = 5 frames, and the mean averages 3 of them. In Intensity, scans
    // counts as 1 and 0 is passed as the last argument.
    Passes passes(st, std::max({a.frames, a.average, processing ? settings.scans : 1}), a.average, false,
                  processing ? settings.scans : 0);
    // Must come before MeasureCamera or MeasurePicture, which measure through passes.
    passes.PartialStrip(a.partialStrip, kMeasurePartialAdvice);
    Source src;
    // RunMeasure guarantees exactly one of --image and --camera, so an empty image name means the
    // camera.
    if (auto f = a.image.empty() ? MeasureCamera(st, a.camera, a.waitSeconds, v, passes, src)
                                 : MeasurePicture(st, a.image, v, passes, src))
        return fail(*f);

    // These stay empty and 0 in Intensity, so the export gets no extra column and no processing
    // facts.
    std::optional<spectrumio::ExtraColumn> extra;
    spectrumio::Facts facts;
    int undefined = 0;
    if (processing) {
        // The strip geometry of the frames just measured. A dark or reference from another frame
        // size or strip fails here instead of giving values.
        const measurement::StripGeometry& now = passes.Geometry();
        if (auto f = CheckStored(dark, "dark", now)) return fail(*f);
        if (auto f = CheckStored(reference, "reference", now)) return fail(*f);
        const bool irradiance = settings.mode == DisplayMode::Irradiance;
        if (irradiance) {
            // The wavelength of each strip column, for ResponseMismatch to compare with the
            // response's own. max turns a negative width into an empty list.
            std::vector<double> nm(static_cast<std::size_t>(std::max(now.width, 0)));
            for (std::size_t k = 0; k < nm.size(); ++k) nm[k] = kp::ColumnToNm(st, static_cast<int>(k));
            // An empty reason means the stored response fits this strip and this calibration.
            const std::string why = measurement::ResponseMismatch(response, now, &nm);
            if (!why.empty()) return fail(Failure{1, "the response stored in " + a.config + ": " + why});
        }
        measurement::Processor processor;
        // An absent dark or reference is passed as null, and the response is passed only in
        // Irradiance.
        processor.Configure(now.width, settings, dark.present ? &dark.spectrum : nullptr,
                            reference.present ? &reference.spectrum : nullptr, irradiance ? &response : nullptr);
        // Each kept frame is added in order, and only the last AddFrame result is kept. With no
        // kept frame, computed stays false and the measurement fails.
        bool computed = false;
        for (std::size_t i = 0; i < passes.Kept().size(); ++i)
            computed = processor.AddFrame(passes.Kept()[i].data(), passes.KeptSaturated()[i].data(),
                                          static_cast<int>(passes.Kept()[i].size()));
        if (!computed) return fail(Failure{1, "the frames of the strip could not be processed"});
        // An absent dark or reference is described as none in the facts.
        spectrumio::ModeColumn column =
            spectrumio::ModeColumnOf(processor, dark.present ? dark.description : std::string("none"),
                                     reference.present ? reference.description : std::string("none"),
                                     "stored in the configuration, from " + response.source);
        extra = std::move(column.extra);
        facts = std::move(column.facts);
        undefined = column.undefined;
    }
    // Columns outside the frame were read as black: no measurement, so no value.
    kp::xdata spectrum = passes.Mean();
    const source::StripColumns& columns = passes.Columns();
    // Only when --partial-strip let a strip past the frame edge through. MarkOutside leaves those
    // columns undefined in the intensities, and the extra column is cleared there too.
    if (columns.Partial()) {
        source::MarkOutside(spectrum, columns);
        if (extra) {
            for (std::size_t c = 0; c < extra->values.size(); ++c)
                if (!columns.Inside(static_cast<int>(c))) extra->values[c].reset();
            // Recounted after the clearing: the columns undefined by the mode plus those outside
            // the frame, each counted once.
            undefined = static_cast<int>(std::count(extra->values.begin(), extra->values.end(), std::nullopt));
        }
    }

    spectrumio::ExportRequest q;
    q.format = a.format;
    q.device = src.device;
    // A picture is titled by its file name without directories, so /data/a.png gives a.png; a
    // camera is titled by its source description.
    q.title = a.image.empty() ? src.description : QFileInfo(QString::fromStdString(a.image)).fileName().toStdString();
    // 0 when --grid was not given.
    q.gridStep = a.grid;
    spectrumio::Acquisition& acq = q.acquisition;
    // The time of the export, not the time of the first frame.
    acq.when = std::time(nullptr);
    acq.source = src.description;
    acq.width = src.width;
    acq.height = src.height;
    acq.averagedFrames = a.average;
    acq.cameraControls = src.controls;
    // Calibration pairs are included only when the state's usecalcumn check is set.
    if (st.menuChecks.usecalcumn) acq.calibrationPairs = CalibrationPairs(v);
    acq.processing = facts;
    q.extra = extra;
    // The file's whole text is made in memory first, so a failure here returns before anything is
    // written to --out.
    const spectrumio::ExportResult e = spectrumio::SpectrumFileText(st, q, spectrum);
    if (!e.ok) return fail(Failure{1, e.message});
    const storage::WriteResult w = storage::WriteTextFile(a.out, e.text);
    if (!w.ok) return fail(Failure{1, w.message});
    const std::size_t points = e.points;
    // One line, for example "out.csv: 640 points from shot.png (1280x720), 3 frames averaged".
    // points is the count the export wrote, which can differ from the strip width when --grid is
    // used.
    r.out = a.out + ": " + std::to_string(points) + " points from " + src.description + " (" +
            std::to_string(src.width) + "x" + std::to_string(src.height) + "), " + std::to_string(a.average) +
            (a.average == 1 ? " frame" : " frames averaged");
    // Only with a mode: the column's name, the scans, and how many of its values are undefined,
    // counting columns outside the frame.
    if (extra)
        r.out += "; " + extra->name + " from " + std::to_string(settings.scans) +
                 (settings.scans == 1 ? " scan" : " scans") + ", " + std::to_string(undefined) + " of " +
                 std::to_string(extra->values.size()) + " undefined";
    if (columns.Partial()) r.out += "; " + std::to_string(columns.Outside()) + " columns outside the frame undefined";
    r.out += "\n";
    r.err += src.warnings;
    // The strip leaving the frame is stated again as a warning, with the frame size, on top of the
    // count in the summary line.
    if (columns.Partial())
        r.err += "orvex measure: warning: " +
                 source::StripLeavesFrameText(st, columns, passes.FrameWidth(), passes.FrameHeight()) +
                 "; those columns are written as undefined\n";
    // NoDarkNote gives an empty text when no warning is due; a mode measured without a dark gets
    // one.
    if (const std::string note = spectrumio::NoDarkNote(settings.mode, dark.present); !note.empty())
        r.err += "orvex measure: warning: " + note +
                 "; give --dark FILE (a picture or spectrum with the light blocked) for true values\n";
    return r;
}

}  // namespace

// The help text: the usage line, the descriptions from the option table, then the rules for
// undefined values and the exit statuses.
QString MeasureHelp() {
    return QStringLiteral("Usage: ") + Usage("measure") +
           QStringLiteral(
               "\nMeasures a spectrum picture (or a camera) with a stored configuration, through the same "
               "pipeline as the windows, and writes the spectrum to a file. The file is written completely or "
               "not at all.\n\nOptions:\n") +
           OptionsHelp(kMeasureOptions) +
           QStringLiteral(
               "\nTransmittance and absorbance are undefined (an empty cell) where R - D is at or below "
               "2.55 counts (1 % of full scale: no usable light), where the sample or the reference column "
               "reached 255 in any pixel, and, for absorbance, where S - D is at or below 2.55 counts. "
               "Mode, scans, boxcar, dark and reference are written into the .csv and .jdx facts; the .jdx "
               "data block holds the mode's values (transmittance as a fraction, as JCAMP-DX has it), a \"?\" "
               "where they are undefined. A .txt file takes no --mode.\nRelative irradiance is undefined where "
               "the stored response is and where the sample column reached 255 (little light is a small value, "
               "noise and all); a response measured with another strip or another wavelength calibration is "
               "refused.\n"
               "\nPrints one line about the file written. Exit status: 0 done, 1 failed (the reason on "
               "standard error), 2 wrong arguments.\n");
}

// Reads and checks the options in order into MeasureArgs. Each wrong combination returns a usage
// error before any State is made or any file is touched.
CommandResult RunMeasure(const QStringList& args) {
    QCommandLineParser parser;
    if (auto ended = ParseCommand(parser, "measure", kMeasureOptions, args, MeasureHelp())) return *ended;
    MeasureArgs a;
    a.config = parser.value(QStringLiteral("config")).toStdString();
    a.image = parser.value(QStringLiteral("image")).toStdString();
    a.out = parser.value(QStringLiteral("out")).toStdString();
    // Exactly one source is allowed; both or neither is refused just below.
    const bool image = parser.isSet(QStringLiteral("image")), cam = parser.isSet(QStringLiteral("camera"));
    // Both checks are needed: --config given with an empty value is refused as well.
    if (!parser.isSet(QStringLiteral("config")) || a.config.empty())
        return UsageError("measure", "--config FILE is required");
    if (image == cam) return UsageError("measure", "give either --image FILE or --camera N");
    if (image && a.image.empty()) return UsageError("measure", "--image needs a file name");
    if (image && parser.isSet(QStringLiteral("frames")))
        return UsageError("measure", "--frames applies to --camera; a picture takes --average");
    if (image && parser.isSet(QStringLiteral("wait"))) return UsageError("measure", "--wait applies to --camera");
    if (a.out.empty()) return UsageError("measure", "--out FILE is required");
    // The format follows the extension alone and any other ending is refused, so the default in
    // a.format is always replaced.
    const std::optional<FileFormat> format = spectrumio::FormatFromPath(a.out);
    if (!format) return UsageError("measure", "the --out file must end in .txt, .csv or .jdx");
    a.format = *format;
    std::optional<Failure> bad;
    // All four numbers are read before bad is tested, each reporting into the shared bad. On
    // success each optional holds the value given or its default, for example camera -1 when
    // absent.
    const auto slot = WholeNumber(parser, "camera", 0, camera::DeviceSlotCount - 1, -1, bad);
    const auto frames = WholeNumber(parser, "frames", 1, kMaxFrames, 1, bad);
    const auto average = WholeNumber(parser, "average", 1, kMaxFrames, 1, bad);
    const auto wait = WholeNumber(parser, "wait", 1, 3600, kCameraWaitSeconds, bad);
    if (bad) return UsageError("measure", bad->message);
    a.camera = *slot;
    a.frames = *frames;
    a.waitSeconds = *wait;
    a.average = *average;
    // Read after the first test, so an error in scans or boxcar is reported only once the earlier
    // numbers are valid.
    const auto scans = WholeNumber(parser, "scans", measurement::MinScans, measurement::MaxScans, 1, bad);
    const auto boxcar = WholeNumber(parser, "boxcar", measurement::MinBoxcar, measurement::MaxBoxcar, 0, bad);
    if (bad) return UsageError("measure", bad->message);
    a.processing.scans = *scans;
    a.processing.boxcar = *boxcar;
    a.partialStrip = parser.isSet(QStringLiteral("partial-strip"));
    a.dark = parser.value(QStringLiteral("dark")).toStdString();
    a.reference = parser.value(QStringLiteral("reference")).toStdString();
    if (parser.isSet(QStringLiteral("dark")) && a.dark.empty())
        return UsageError("measure", "--dark needs a file name");
    if (parser.isSet(QStringLiteral("reference")) && a.reference.empty())
        return UsageError("measure", "--reference needs a file name");
    // ParseMode sets a.processing.mode, or returns the usage error to give back.
    if (auto bad = ParseMode(parser, "measure", a.processing.mode)) return *bad;
    const DisplayMode mode = a.processing.mode;
    // Intensity refuses every option that only feeds the extra column.
    if (mode == DisplayMode::Intensity) {
        for (const char* name : {"dark", "reference", "scans", "boxcar"})
            if (parser.isSet(QString::fromLatin1(name)))
                return UsageError("measure", "--" + std::string(name) +
                                                 " applies to --mode dark-corrected, transmittance, absorbance or "
                                                 "irradiance");
    } else {
        // A mode needs .csv or .jdx and no grid. The grid combination is refused here, before the
        // grid's own range is checked.
        if (a.format == FileFormat::Txt)
            return UsageError("measure", "--mode needs a .csv or .jdx file; the .txt file holds intensities only");
        if (parser.isSet(QStringLiteral("grid")))
            return UsageError("measure", "--grid cannot be used with --mode: undefined values cannot be interpolated");
    }
    if (parser.isSet(QStringLiteral("grid"))) {
        bool ok = false;
        a.grid = parser.value(QStringLiteral("grid")).toDouble(&ok);  // C locale: always a point
        if (!ok || !std::isfinite(a.grid) || a.grid < 0.001 || a.grid > 1000)
            return UsageError("measure", "--grid takes a step in nm from 0.001 to 1000, not '" +
                                             parser.value(QStringLiteral("grid")).toStdString() + "'");
        // Only reached in Intensity, since a mode with --grid has already returned above.
        if (a.format == FileFormat::Txt)
            return UsageError("measure",
                              "--grid applies to .csv and .jdx files; the .txt file has one line per column");
    }
    // A fresh State for this run, handed to Measure by reference.
    auto st = std::make_unique<kp::State>();
    return Measure(*st, a);
}

}  // namespace cli
