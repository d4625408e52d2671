// orvex measure, orvex peaks and orvex calibrate.
//
// All load a configuration as the windows store it, feed frames of a
// picture (or a camera) through the frame pipeline and read the spectrum
// from the measurement state, exactly as the windows would. Everything the
// user can get wrong in the arguments is found before anything is read, so
// that a usage error (exit 2) never leaves a half-done measurement; a file is
// written only at the end, atomically.
#include "cli/commands.h"

#include <linux/videodev2.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>

#include "calibration/fit.h"
#include "calibration/lamps.h"
#include "calibration/lines.h"
#include "camera/discovery.h"
#include "core/appstate.h"
#include "core/numfmt.h"
#include "core/pipeline.h"
#include "core/striptables.h"
#include "display/graph.h"
#include "display/peaklines.h"
#include "measurement/measurement.h"
#include "platform/capture.h"
#include "source/batch.h"
#include "source/picture.h"
#include "spectrumio/export.h"
#include "spectrumio/facts.h"
#include "spectrumio/formats.h"
#include "spectrumio/modecolumn.h"
#include "storage/config.h"
#include "storage/spectrumfile.h"

namespace cli {
namespace {

constexpr int kMaxFrames = 100000;
// The running filters of the filtered and peak waves keep 80 % and 50 % of
// the last value: after this many passes of one picture both have settled far
// below the last digit the peak list prints.
constexpr int kPeakPasses = 100;
// A camera that delivers no frame for this long has failed.
constexpr int kCameraWaitMs = 10000;
// What "orvex measure" says to do about a strip that leaves the frame.
constexpr const char* kMeasurePartialAdvice =
    "move or narrow the strip in the configuration (or measure a larger frame), or give --partial-strip to write "
    "those columns as undefined";

struct Failure {
    int code;
    std::string message;
};

struct OptionSpec {
    const char* name;
    const char* valueName;  // nullptr: a switch
    const char* description;
};

const OptionSpec kMeasureOptions[] = {
    {"config", "FILE", "The configuration (a .cfg or Default.orvex): strip, wavelength scale, calibration, filters."},
    {"image", "FILE", "Measure this picture (PNG, JPEG, BMP, PPM/PGM)."},
    {"camera", "N", "Measure camera N (/dev/videoN) instead of a picture."},
    {"frames", "K", "With --camera: read K frames (default 1); the spectrum is that of the last."},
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
     "black level is taken as 0, and a warning says so). The .csv file "
     "then has one more column: dark_corrected, transmittance_percent or absorbance, from the mean wave."},
    {"scans", "K",
     "With --mode: the extra column is computed from the mean of the last K frames (1 to 100; for --dark "
     "and --reference pictures too). Default 1."},
    {"boxcar", "W", "With --mode: average each column with W columns on either side (0 to 25), after the dark."},
    {"partial-strip", nullptr,
     "Measure a strip that leaves the frame in part (the picture or the camera's frame is narrower than the "
     "strip reaches): the columns outside it are written as undefined (empty fields in .txt and .csv, \"?\" in "
     ".jdx) and a warning names them. Without it such a strip is refused."},
};

const OptionSpec kPeaksOptions[] = {
    {"config", "FILE", "The configuration (a .cfg or Default.orvex)."},
    {"image", "FILE", "The picture to find the lines in."},
};

const OptionSpec kCalibrateOptions[] = {
    {"config", "FILE",
     "The configuration: strip and the wavelength scale to start from. Read, and written with --save."},
    {"image", "FILE", "A picture of the lamp."},
    {"lamp", "LAMP",
     "The lamp's reference lines: cfl (fluorescent lamp), hg, ne, ar, he, na, hps (high-pressure sodium: Na "
     "with Hg) or hene (He-Ne laser); several joined by commas (he,ne) for a tube that holds a gas mix."},
    {"order", "N", "Order of the fitted polynomial, 1 to 3. Default: 3 from five pairs on, 2 from four, else 1."},
    {"lines", "NM,...",
     "Fit only through the identified lines at these reference wavelengths (each within 0.5 nm of one), "
     "e.g. to keep other lines for checking the result."},
    {"save", nullptr,
     "Store the calibration in the --config file (the table, the fit and the curve, as the calibration "
     "window saves them) and switch on \"Use calibration curve\". The file is written completely or not at all."},
};

QString Usage(const char* command) {
    const QString c = QString::fromLatin1(command);
    if (c == QLatin1String("measure"))
        return QStringLiteral(
            "orvex measure --config FILE (--image FILE | --camera N [--frames K]) --out FILE "
            "[--average K] [--grid STEP] [--dark FILE] [--reference FILE] "
            "[--mode intensity|dark-corrected|transmittance|absorbance] [--scans K] [--boxcar W] [--partial-strip]");
    if (c == QLatin1String("calibrate"))
        return QStringLiteral(
            "orvex calibrate --config FILE --image FILE --lamp cfl|hg|ne|ar|he|na [--order 1|2|3] [--save]");
    return QStringLiteral("orvex peaks --config FILE --image FILE");
}

template <std::size_t N>
QString OptionsHelp(const OptionSpec (&specs)[N]) {
    QString text;
    for (const OptionSpec& o : specs) {
        QString left = QStringLiteral("  --") + QLatin1String(o.name);
        if (o.valueName) left += QLatin1Char(' ') + QLatin1String(o.valueName);
        text += left.leftJustified(20) + QLatin1Char(' ') + QString::fromUtf8(o.description) + QLatin1Char('\n');
    }
    return text + QStringLiteral("  -h, --help").leftJustified(20) + QStringLiteral(" Show this help and exit.\n");
}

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
               "where they are undefined. A .txt file takes no --mode.\n"
               "\nPrints one line about the file written. Exit status: 0 done, 1 failed (the reason on "
               "standard error), 2 wrong arguments.\n");
}

QString PeaksHelp() {
    return QStringLiteral("Usage: ") + Usage("peaks") +
           QStringLiteral(
               "\nFinds the peaks that the main window marks (View > Detect and show Peaks) in a "
               "spectrum picture, once the running filters have settled, and prints them as CSV:\n"
               "  pixel,nm,fwhm_nm,height\n"
               "one line per peak in pixel order: the centre of the line on the unsmoothed mean wave "
               "(strip column to 0.01), the wavelength there, the full width at half height in nm and the "
               "height above the higher of the two valleys that bound the line. A mark with no line of "
               "the mean wave under it gives its whole column, and width and height on the smoothed peak "
               "wave.\n\nOptions:\n") +
           OptionsHelp(kPeaksOptions) +
           QStringLiteral("\nExit status: 0 done (also when no peak is found), 1 failed, 2 wrong arguments.\n");
}

QString CalibrateHelp() {
    return QStringLiteral("Usage: ") + Usage("calibrate") +
           QStringLiteral(
               "\nFinds the lines of a lamp picture on the mean wave (read as \"orvex measure\" reads it), "
               "matches them to the lamp's reference lines as Identify lines in the calibration window does "
               "(from the configuration's scale when it is within about 30 nm, else by the pattern of "
               "spacings), fits a least-squares polynomial through them and prints CSV:\n"
               "  pixel,nm_reference,nm_fit,residual_nm\n"
               "one line per pair in pixel order (the line centre to 0.01 column, the reference wavelength, "
               "the fit's wavelength there and the difference), then\n"
               "  rms_nm,<root mean square of the residuals>\n\nOptions:\n") +
           OptionsHelp(kCalibrateOptions) +
           QStringLiteral(
               "\nA lamp whose matched lines stray from the fitted scale more than the right lamp's do (more "
               "than 0.8 column for an atomic line or 1 nm for a phosphor band, in root mean square over the "
               "pairs the fit leaves free) is refused as likely another lamp; lines named with --lines are "
               "fitted all the same.\n"
               "\nExit status: 0 done, 1 failed (no lines identified, a wrong lamp, a fit refused, a file not "
               "written: the configuration is then unchanged), 2 wrong arguments.\n");
}

template <std::size_t N>
void AddOptions(QCommandLineParser& parser, const OptionSpec (&specs)[N]) {
    for (const OptionSpec& o : specs) {
        if (o.valueName)
            parser.addOption(
                QCommandLineOption(QString::fromLatin1(o.name), QString(), QString::fromLatin1(o.valueName)));
        else
            parser.addOption(QCommandLineOption(QString::fromLatin1(o.name)));
    }
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
}

// A whole number in [lo, hi] given to option name.
std::optional<int> WholeNumber(const QCommandLineParser& parser, const char* name, int lo, int hi, int fallback,
                               std::optional<Failure>& error) {
    const QString key = QString::fromLatin1(name);
    if (!parser.isSet(key)) return fallback;
    bool ok = false;
    const int v = parser.value(key).toInt(&ok);
    if (!ok || v < lo || v > hi) {
        error = Failure{2, "--" + std::string(name) + " takes a whole number from " + std::to_string(lo) + " to " +
                               std::to_string(hi) + ", not '" + parser.value(key).toStdString() + "'"};
        return std::nullopt;
    }
    return v;
}

using spectrumio::FileFormat;

struct MeasureArgs {
    std::string config, image, out;
    int camera = -1;
    int frames = 1;
    int average = 1;
    double grid = 0;
    FileFormat format = FileFormat::Txt;
    std::string dark, reference;
    measurement::ProcessorSettings processing;
    bool partialStrip = false;
};

// ---- The measurement ----

// A file nothing is read from (a picture, random bytes) is refused rather
// than measured with the built-in strip and scale: numbers from those would
// look like a measurement and be none. An empty file is all defaults. A
// stored section that cannot be used is said on standard error (err), as the
// window says it in its status bar.
std::optional<Failure> LoadConfig(const std::string& path, storage::ConfigValues& v, const char* command,
                                  std::string& err) {
    kp::Initialise();
    std::string problem;
    const bool read = storage::LoadConfiguration(path, v, &problem);
    if (!problem.empty()) return Failure{1, "cannot read the configuration: " + problem};
    if (!read) return Failure{1, "cannot read the configuration " + path};
    for (std::string m : storage::UnusableSectionMessages(v.unusable, path)) {
        std::replace(m.begin(), m.end(), '\n', ' ');
        err += "orvex " + std::string(command) + ": warning: " + m + "\n";
    }
    return std::nullopt;
}

// Where the frames come from, and what the files say about it.
struct Source {
    std::string device;       // the TXT export's device line
    std::string description;  // the CSV and JCAMP source fact
    int width = 0, height = 0;
    std::string controls;  // the camera's controls as read from it
    std::string warnings;  // what the command says on standard error though it succeeds
};

// Feeds `passes` frames through the pipeline; the last `average` are averaged,
// and the columns of the last `keep` are kept for the measurement processor.
class Passes {
  public:
    Passes(int passes, int average, bool peaks, int keep = 0)
        : passes_(passes), average_(average), keep_(keep), checks_(source::MeasurementChecks(peaks)) {}
    // A strip that leaves the frame in part is refused (with `advice`, what
    // the user can do) unless allowed: its outside columns are black, not light.
    void PartialStrip(bool allowed, std::string advice) {
        partialAllowed_ = allowed;
        partialAdvice_ = std::move(advice);
    }
    // One frame; false once it is the last one needed or the strip does not fit.
    bool Feed(const kp::FrameInput& in) {
        const kp::FrameResult r = kp::ProcessFrame(kp::AppState(), in, checks_);
        if (r.stripOutside) {
            failure_ = Failure{1, source::StripOutsideText(in.FW, in.FH)};
            return false;
        }
        const source::StripColumns columns = source::ColumnsOf(r);
        if (columns.Partial() && !partialAllowed_) {
            failure_ = Failure{1, source::StripLeavesFrameText(columns, in.FW, in.FH) + "; " + partialAdvice_};
            return false;
        }
        // Frames of another size would leave other columns outside: the
        // columns that all frames held are the measured ones.
        if (done_ == 0 || columns.width != columns_.width) {
            columns_ = columns;
        } else {
            columns_.first = std::max(columns_.first, columns.first);
            columns_.end = std::max(columns_.first, std::min(columns_.end, columns.end));
        }
        frameWidth_ = in.FW;
        frameHeight_ = in.FH;
        ++done_;
        if (done_ > passes_ - average_) sum_.AddCurrent();
        if (done_ > passes_ - keep_) Keep(in);
        return done_ < passes_;
    }
    int Done() const { return done_; }
    // The strip the kept frames were read with, and the frames themselves.
    const measurement::StripGeometry& Geometry() const { return geometry_; }
    const std::vector<std::vector<measurement::Column4>>& Kept() const { return kept_; }
    const std::vector<std::vector<std::uint8_t>>& KeptSaturated() const { return keptSaturated_; }
    const std::optional<Failure>& Failed() const { return failure_; }
    kp::xdata Mean() const { return sum_.Mean(); }
    // The columns every frame held, and the size of the last frame.
    const source::StripColumns& Columns() const { return columns_; }
    int FrameWidth() const { return frameWidth_; }
    int FrameHeight() const { return frameHeight_; }

  private:
    void Keep(const kp::FrameInput& in) {
        geometry_ = measurement::CurrentGeometry(kp::AppState(), in.FW, in.FH);
        const int w = std::clamp(kp::stripWidth, 0, static_cast<int>(kp::spectrum.size()));
        std::vector<measurement::Column4> columns(static_cast<std::size_t>(w));
        for (std::size_t c = 0; c < columns.size(); ++c)
            for (std::size_t i = 0; i < measurement::Channels; ++i) columns[c][i] = kp::spectrum[c][i];
        std::vector<std::uint8_t> saturated(static_cast<std::size_t>(w));
        measurement::CountSaturated(kp::stripPixels, w, kp::stripHeight, saturated.data());
        kept_.push_back(std::move(columns));
        keptSaturated_.push_back(std::move(saturated));
    }

    int passes_, average_, keep_, done_ = 0;
    bool partialAllowed_ = false;
    std::string partialAdvice_ = "move or narrow the strip in the configuration, or measure a larger frame";
    source::StripColumns columns_;
    int frameWidth_ = 0, frameHeight_ = 0;
    measurement::StripGeometry geometry_;
    std::vector<std::vector<measurement::Column4>> kept_;
    std::vector<std::vector<std::uint8_t>> keptSaturated_;
    kp::MenuChecks checks_;
    source::SpectrumAverage sum_;
    std::optional<Failure> failure_;
};

std::optional<Failure> MeasurePicture(const std::string& path, const storage::ConfigValues& v, Passes& passes,
                                      Source& src) {
    const source::PictureResult p = source::LoadPicture(path);
    if (!p.ok) return Failure{1, p.message};
    // The device line the main window's TXT export writes for a picture.
    const std::string device = "Picture: " + QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    src = Source{device, "picture " + path, p.picture.width, p.picture.height, {}, {}};
    source::PrepareMeasurement(v, p.picture.width, p.picture.height);
    const kp::FrameInput in = source::FrameOf(p.picture);
    while (passes.Feed(in)) {
    }
    return passes.Failed();
}

// "Brightness=128; Contrast=32; ..." for every control that has a value.
std::string ReadControls(platform::TSdpoVideo4L2& cam) {
    constexpr std::uint32_t ClassType = 6, ButtonType = 4;  // control classes and buttons hold no value
    std::string text;
    cam.EnumerateControls();
    for (const platform::ControlDescription& c : cam.ControlList()) {
        if (c.type == ClassType || c.type == ButtonType || (c.flags & 1u)) continue;
        std::string value;
        try {
            value = std::to_string(cam.GetFeature(c.id));
        } catch (const platform::CaptureError&) {
            value = "unreadable";
        }
        if (!text.empty()) text += "; ";
        text += std::string(c.name, ::strnlen(c.name, sizeof c.name)) + "=" + value;
    }
    return text;
}

std::string OneLine(std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

// Writes the controls the configuration stores into the camera before it is
// measured, as the camera window does when it connects: the automatic modes
// first, so the values they lock are accepted after them. Controls the
// camera does not have, or that the configuration leaves unset, are skipped;
// a refused value is named in the returned text (empty: all taken), and the
// facts then show the camera's own value, read afterwards.
std::string WriteStoredControls(platform::TSdpoVideo4L2& cam, const storage::ConfigValues& v) {
    const std::pair<std::uint32_t, int> order[] = {
        {V4L2_CID_EXPOSURE_AUTO_PRIORITY, v.exposurePriority},
        {V4L2_CID_EXPOSURE_AUTO, v.exposureAuto},
        {V4L2_CID_EXPOSURE_ABSOLUTE, v.exposure},
        {V4L2_CID_AUTOGAIN, v.gainAuto},
        {V4L2_CID_GAIN, v.gain},
        {V4L2_CID_BRIGHTNESS, v.brightness},
        {V4L2_CID_CONTRAST, v.contrast},
        {V4L2_CID_SATURATION, v.saturation},
        {V4L2_CID_HUE, v.hue},
        {V4L2_CID_GAMMA, v.gamma},
        {V4L2_CID_AUTO_WHITE_BALANCE, v.whiteAuto},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, v.whiteTemperature},
        {V4L2_CID_SHARPNESS, v.sharpness},
        {V4L2_CID_BACKLIGHT_COMPENSATION, v.backLight},
        {V4L2_CID_POWER_LINE_FREQUENCY, v.powerLineFrequency},
        {V4L2_CID_HFLIP, v.hFlip},
    };
    cam.EnumerateControls();
    std::string refused;
    for (const auto& [id, value] : order) {
        if (value == kp::NotSet) continue;
        const auto& list = cam.ControlList();
        const auto c = std::find_if(list.begin(), list.end(), [id = id](const platform::ControlDescription& d) {
            return d.id == id && !(d.flags & V4L2_CTRL_FLAG_DISABLED);
        });
        if (c == list.end()) continue;
        try {
            cam.SetFeature(id, value);
        } catch (const platform::CaptureError& e) {
            refused += std::string(refused.empty() ? "" : "; ") + e.what();
        }
    }
    return refused;
}

std::optional<Failure> MeasureCamera(int slot, const storage::ConfigValues& v, Passes& passes, Source& src) {
    const std::string path = "/dev/video" + std::to_string(slot);
    const std::string name = camera::ReadDeviceNames()[static_cast<std::size_t>(slot % camera::DeviceSlotCount)];
    const camera::FrameSize size = camera::ParseFrameSizeItem(v.resolution);
    platform::TSdpoVideo4L2 cam;
    try {
        cam.SetUseLibV4l(true);
        cam.SetDevice(path);
        cam.SetWidth(size.width);
        cam.SetHeight(size.height);
        cam.SetFrameRate(std::max(1, v.frameRateSetting));
        cam.Open();
    } catch (const platform::CaptureError& e) {
        return Failure{1, "camera " + path + ": " + e.what()};
    }
    if (!cam.IsOpen())
        return Failure{1, "camera " + path + " cannot be started: " +
                              (cam.LastErrorReason().empty() ? cam.LastError() : cam.LastErrorReason())};
    const std::string refused = WriteStoredControls(cam, v);
    src = Source{camera::DeviceEntryText(slot, name),
                 "camera " + path + (name.empty() ? "" : " " + name),
                 cam.Width(),
                 cam.Height(),
                 ReadControls(cam),
                 ""};
    if (!refused.empty())
        src.warnings = "orvex measure: warning: camera " + path + " refused stored settings: " + OneLine(refused) +
                       " (the file names the values it used)\n";
    source::PrepareMeasurement(v, cam.Width(), cam.Height());

    QEventLoop loop;
    std::optional<Failure> failure;
    cam.SetOnFrame([&](platform::TSdpoVideo4L2* sender, const std::uint8_t* frame) {
        if (!passes.Feed(platform::FrameInputOf(*sender, frame))) {
            sender->SetOnFrame(nullptr);
            loop.quit();
        }
    });
    cam.SetOnStreamEnd([&](platform::TSdpoVideo4L2*, int error) {
        failure = Failure{1, "camera " + path + " stopped streaming: " + std::strerror(error)};
        loop.quit();
    });
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(kCameraWaitMs);
    QObject::connect(&silence, &QTimer::timeout, [&] {
        failure = Failure{1, "no frame from camera " + path + " for " + std::to_string(kCameraWaitMs / 1000) +
                                 " seconds (" + std::to_string(passes.Done()) + " received)"};
        loop.quit();
    });
    // Any frame restarts the watch: a slow camera at 1 frame per second is fine.
    QTimer poll;
    poll.setInterval(200);
    std::uint64_t seen = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (cam.FrameCount() != seen) {
            seen = cam.FrameCount();
            silence.start();
        }
    });
    silence.start();
    poll.start();
    loop.exec();
    cam.SetOnFrame(nullptr);
    // With a limit: a driver stuck in a call must not keep the command from
    // ending. Said at once, whatever the command's result says after.
    const std::string stuck = platform::EndConnection(cam);
    if (!stuck.empty()) std::fprintf(stderr, "orvex measure: warning: %s\n", stuck.c_str());
    if (failure) return failure;
    return passes.Failed();
}

std::vector<std::pair<std::string, std::string>> CalibrationPairs(const storage::ConfigValues& v) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t r = 1; r < v.nmsg.size(); ++r)
        if (!v.nmsg[r][0].empty() && !v.nmsg[r][1].empty()) pairs.emplace_back(v.nmsg[r][0], v.nmsg[r][1]);
    return pairs;
}

// ---- Dark, reference and the measurement modes ----

using measurement::DisplayMode;

// A dark or reference given on the command line or stored in the configuration.
struct Stored {
    bool present = false;
    std::string where;  // how failures name it: "--dark FILE: "
    measurement::StoredSpectrum spectrum;
    std::string description;  // for the facts
    bool fromSpectrumFile = false;
    std::vector<double> pixels;  // a spectrum file's pixel column
};

// Reads --dark or --reference: a spectrum this program wrote (.txt, .csv), or
// a picture measured through the pipeline with the configuration v, `frames`
// passes averaged. A spectrum file's strip is checked once the sample's is known.
std::optional<Failure> LoadStored(const std::string& path, const char* option, const storage::ConfigValues& v,
                                  int frames, bool partialStrip, Stored& out) {
    const std::string where = std::string("--") + option + " " + path + ": ";
    out.present = true;
    out.where = where;
    const std::optional<FileFormat> format = spectrumio::FormatFromPath(path);
    if (format == FileFormat::Jdx)
        return Failure{1, where + "a JCAMP-DX file cannot be read back; give a picture or a .txt or .csv spectrum"};
    if (format) {
        const spectrumio::ReadResult read = spectrumio::ReadSpectrumFile(path);
        if (!read.ok) return Failure{1, where + read.message};
        measurement::StoredSpectrum& s = out.spectrum;
        s.present = true;
        s.frames = 1;
        for (const spectrumio::Row& row : read.rows) {
            s.columns.push_back({row.blue, row.green, row.red, row.mean});
            // The file keeps no pixels; a column whose brightest value is full scale clipped.
            const bool clipped = std::max({row.blue, row.green, row.red, row.max}) >= measurement::FullScale;
            s.saturated.push_back(clipped ? 1 : 0);
            out.pixels.push_back(row.pixel);
        }
        out.description = "spectrum " + path;
        out.fromSpectrumFile = true;
        return std::nullopt;
    }
    Passes passes(frames, 1, false, frames);
    passes.PartialStrip(partialStrip, kMeasurePartialAdvice);
    Source src;
    if (auto f = MeasurePicture(path, v, passes, src)) return Failure{f->code, where + f->message};
    const int w = passes.Kept().empty() ? 0 : static_cast<int>(passes.Kept().front().size());
    measurement::FrameAverager average;
    average.Reset(w, frames);
    for (std::size_t i = 0; i < passes.Kept().size(); ++i)
        average.Add(passes.Kept()[i].data(), passes.KeptSaturated()[i].data(), w);
    out.spectrum = average.Result(passes.Geometry(), kp::NotSet);
    out.description = "picture " + path + (frames == 1 ? ", 1 frame" : ", " + std::to_string(frames) + " frames");
    return std::nullopt;
}

// Without the option, the dark or reference that the window stored with the
// configuration, if there is one.
void TakeStoredInConfig(const measurement::StoredSpectrum& inConfig, const std::string& config, const char* what,
                        Stored& out) {
    if (!inConfig.present) return;
    out.present = true;
    out.spectrum = inConfig;
    out.where = std::string("the ") + what + " stored in " + config + ": ";
    out.description = std::string("stored in the configuration, ") + std::to_string(inConfig.frames) +
                      (inConfig.frames == 1 ? " frame" : " frames");
}

// Whether stored may be applied to the sample read with the strip `now`.
std::optional<Failure> CheckStored(Stored& stored, const char* what, const measurement::StripGeometry& now) {
    if (!stored.present) return std::nullopt;
    const std::string& where = stored.where;
    if (stored.fromSpectrumFile) {
        // A spectrum file names its columns by pixel: it fits a strip of the same columns.
        const std::string mismatch = spectrumio::StripColumnsMismatch(stored.pixels, now.width);
        if (!mismatch.empty())
            return Failure{1, where + "the " + what + " spectrum " + mismatch + "; it has not been applied"};
        stored.spectrum.geometry = now;
    }
    const std::string mismatch = measurement::GeometryMismatch(stored.spectrum, now, what);
    if (!mismatch.empty()) return Failure{1, where + mismatch};
    return std::nullopt;
}

// The command's result so far, ended by f: its exit code and its one-line
// reason on standard error.
CommandResult Failed(CommandResult r, const char* command, const Failure& f) {
    r.exitCode = f.code;
    r.err += "orvex " + std::string(command) + ": " + OneLine(f.message) + "\n";
    return r;
}

CommandResult Measure(const MeasureArgs& a) {
    CommandResult r;
    const auto fail = [&r](const Failure& f) { return Failed(r, "measure", f); };
    storage::ConfigValues v;
    if (auto f = LoadConfig(a.config, v, "measure", r.err)) return fail(*f);
    const measurement::ProcessorSettings& settings = a.processing;
    const bool processing = settings.mode != DisplayMode::Intensity;
    // Dark and reference first: the sample's measurement leaves the state the export reads.
    Stored dark, reference;
    if (!a.dark.empty()) {
        if (auto f = LoadStored(a.dark, "dark", v, settings.scans, a.partialStrip, dark)) return fail(*f);
    } else if (processing) {
        TakeStoredInConfig(v.measurement.dark, a.config, "dark", dark);
    }
    if (!a.reference.empty()) {
        if (auto f = LoadStored(a.reference, "reference", v, settings.scans, a.partialStrip, reference))
            return fail(*f);
    } else if (processing) {
        TakeStoredInConfig(v.measurement.reference, a.config, "reference", reference);
    }
    if (settings.mode == DisplayMode::DarkCorrected && !dark.present)
        return fail(Failure{1, "--mode dark-corrected needs --dark FILE, or a dark stored in " + a.config +
                                   " (Measurement > Store Dark in the window, then save the configuration)"});
    if ((settings.mode == DisplayMode::Transmittance || settings.mode == DisplayMode::Absorbance) && !reference.present)
        return fail(Failure{1, "--mode " + std::string(measurement::NamesOf(settings.mode).word) +
                                   " needs --reference FILE, or a reference stored in " + a.config +
                                   " (Measurement > Store Reference in the window, then save the configuration)"});
    Passes passes(std::max({a.frames, a.average, processing ? settings.scans : 1}), a.average, false,
                  processing ? settings.scans : 0);
    passes.PartialStrip(a.partialStrip, kMeasurePartialAdvice);
    Source src;
    if (auto f = a.image.empty() ? MeasureCamera(a.camera, v, passes, src) : MeasurePicture(a.image, v, passes, src))
        return fail(*f);

    std::optional<spectrumio::ExtraColumn> extra;
    spectrumio::Facts facts;
    int undefined = 0;
    if (processing) {
        const measurement::StripGeometry& now = passes.Geometry();
        if (auto f = CheckStored(dark, "dark", now)) return fail(*f);
        if (auto f = CheckStored(reference, "reference", now)) return fail(*f);
        measurement::Processor processor;
        processor.Configure(now.width, settings, dark.present ? &dark.spectrum : nullptr,
                            reference.present ? &reference.spectrum : nullptr);
        bool computed = false;
        for (std::size_t i = 0; i < passes.Kept().size(); ++i)
            computed = processor.AddFrame(passes.Kept()[i].data(), passes.KeptSaturated()[i].data(),
                                          static_cast<int>(passes.Kept()[i].size()));
        if (!computed) return fail(Failure{1, "the frames of the strip could not be processed"});
        spectrumio::ModeColumn column =
            spectrumio::ModeColumnOf(processor, dark.present ? dark.description : std::string("none"),
                                     reference.present ? reference.description : std::string("none"));
        extra = std::move(column.extra);
        facts = std::move(column.facts);
        undefined = column.undefined;
    }
    // Columns outside the frame were read as black: no measurement, so no value.
    kp::xdata spectrum = passes.Mean();
    const source::StripColumns& columns = passes.Columns();
    if (columns.Partial()) {
        source::MarkOutside(spectrum, columns);
        if (extra) {
            for (std::size_t c = 0; c < extra->values.size(); ++c)
                if (!columns.Inside(static_cast<int>(c))) extra->values[c].reset();
            undefined = static_cast<int>(std::count(extra->values.begin(), extra->values.end(), std::nullopt));
        }
    }

    spectrumio::ExportRequest q;
    q.format = a.format;
    q.device = src.device;
    q.title = a.image.empty() ? src.description : QFileInfo(QString::fromStdString(a.image)).fileName().toStdString();
    q.gridStep = a.grid;
    spectrumio::Acquisition& acq = q.acquisition;
    acq.when = std::time(nullptr);
    acq.source = src.description;
    acq.width = src.width;
    acq.height = src.height;
    acq.averagedFrames = a.average;
    acq.cameraControls = src.controls;
    if (kp::menuChecks.usecalcumn) acq.calibrationPairs = CalibrationPairs(v);
    acq.processing = facts;
    q.extra = extra;
    const spectrumio::ExportResult e = spectrumio::SpectrumFileText(q, spectrum);
    if (!e.ok) return fail(Failure{1, e.message});
    const storage::WriteResult w = storage::WriteTextFile(a.out, e.text);
    if (!w.ok) return fail(Failure{1, w.message});
    const std::size_t points = e.points;
    r.out = a.out + ": " + std::to_string(points) + " points from " + src.description + " (" +
            std::to_string(src.width) + "x" + std::to_string(src.height) + "), " + std::to_string(a.average) +
            (a.average == 1 ? " frame" : " frames averaged");
    if (extra)
        r.out += "; " + extra->name + " from " + std::to_string(settings.scans) +
                 (settings.scans == 1 ? " scan" : " scans") + ", " + std::to_string(undefined) + " of " +
                 std::to_string(extra->values.size()) + " undefined";
    if (columns.Partial()) r.out += "; " + std::to_string(columns.Outside()) + " columns outside the frame undefined";
    r.out += "\n";
    r.err += src.warnings;
    if (columns.Partial())
        r.err += "orvex measure: warning: " +
                 source::StripLeavesFrameText(columns, passes.FrameWidth(), passes.FrameHeight()) +
                 "; those columns are written as undefined\n";
    if (const std::string note = spectrumio::NoDarkNote(settings.mode, dark.present); !note.empty())
        r.err += "orvex measure: warning: " + note +
                 "; give --dark FILE (a picture or spectrum with the light blocked) for true values\n";
    return r;
}

// ---- Peaks ----

// Width at half height in nm: columns times the local wavelength step.
double ColumnStepNm(int c) {
    const int lo = std::max(c - 1, 0), hi = std::min(c + 1, kp::stripWidth - 1);
    return hi > lo ? std::fabs(kp::ColumnToNm(kp::AppState(), hi) - kp::ColumnToNm(kp::AppState(), lo)) / (hi - lo)
                   : 0.0;
}

// The marks of the main window's peak labels: each at the centre of its line
// on the mean wave, as graph::FindPeakMarks places them.
std::string PeakList() {
    const int w = std::min(kp::stripWidth, static_cast<int>(kp::spectrum.size()));
    graph::PeakScratch marks;
    graph::FindPeakMarks(kp::AppState(), w, marks);
    // A mark without a line of the mean wave is described on the peak wave it came from.
    std::vector<double> wave(static_cast<std::size_t>(std::max(w, 0)));
    for (int c = 0; c < w; ++c) wave[static_cast<std::size_t>(c)] = kp::spectrum[static_cast<std::size_t>(c)][kp::peak];
    calibration::LineOptions all;
    all.noiseFactor = 0;
    all.minFraction = 0;
    all.maxLines = w;
    std::vector<calibration::Line> peakLines;
    std::string out = "pixel,nm,fwhm_nm,height\n";
    for (const graph::PeakMark& m : marks.marks) {
        if (m.line >= 0 && static_cast<std::size_t>(m.line) < marks.lines.size()) {
            const calibration::Line& l = marks.lines[static_cast<std::size_t>(m.line)];
            const double fwhm = std::fabs(kp::ColumnToNmAt(kp::AppState(), l.centre + l.fwhm / 2) -
                                          kp::ColumnToNmAt(kp::AppState(), l.centre - l.fwhm / 2));
            out += numfmt::Format("%.2f,%.2f,%.2f,%.2f\n", l.centre, kp::ColumnToNmAt(kp::AppState(), l.centre), fwhm,
                                  l.height);
            continue;
        }
        if (peakLines.empty()) peakLines = calibration::FindLines(wave.data(), w, all);
        double fwhm = 0, height = wave[static_cast<std::size_t>(m.column)];
        for (const calibration::Line& l : peakLines)
            if (l.column == m.column) {
                fwhm = l.fwhm * ColumnStepNm(m.column);
                height = l.height;
            }
        out += numfmt::Format("%.2f,%.2f,%.2f,%.2f\n", static_cast<double>(m.column), m.nm, fwhm, height);
    }
    return out;
}

CommandResult Peaks(const std::string& config, const std::string& image) {
    CommandResult r;
    const auto fail = [&r](const Failure& f) { return Failed(r, "peaks", f); };
    storage::ConfigValues v;
    if (auto f = LoadConfig(config, v, "peaks", r.err)) return fail(*f);
    Passes passes(kPeakPasses, 1, true);
    Source src;
    if (auto f = MeasurePicture(image, v, passes, src)) return fail(*f);
    r.out = PeakList();
    return r;
}

// ---- Calibrate ----

struct CalibrateArgs {
    std::string config, image;
    std::vector<calibration::Lamp> lamps;
    int order = 0;                  // 0: as many as the pairs support
    std::vector<double> onlyLines;  // empty: every identified line
    bool save = false;
};

// "cfl", "he,ne", ...: the lamps, or nothing when a name is unknown.
std::optional<std::vector<calibration::Lamp>> LampsOf(const QString& text) {
    using calibration::Lamp;
    static const std::pair<const char*, Lamp> kNames[] = {
        {"cfl", Lamp::Fluorescent},
        {"hg", Lamp::Mercury},
        {"ne", Lamp::Neon},
        {"ar", Lamp::Argon},
        {"he", Lamp::Helium},
        {"na", Lamp::Sodium},
        {"hps", Lamp::HighPressureSodium},
        {"hene", Lamp::HeNeLaser},
    };
    std::vector<Lamp> lamps;
    for (const QString& word : text.split(QLatin1Char(','))) {
        const auto it = std::find_if(std::begin(kNames), std::end(kNames), [&](const auto& n) {
            return word.trimmed().compare(QLatin1String(n.first), Qt::CaseInsensitive) == 0;
        });
        if (it == std::end(kNames)) return std::nullopt;
        if (std::find(lamps.begin(), lamps.end(), it->second) == lamps.end()) lamps.push_back(it->second);
    }
    return lamps;
}

// The configuration's own scale, column to nm, to start the identification
// from (the calibration window starts from the scale in use the same way);
// empty when the configuration has none.
calibration::ColumnToNm ConfigScale() {
    const bool calibrated = kp::menuChecks.usecalcumn;
    if (calibrated ? !(kp::calibratedNm[0] > 0) : kp::nmMax == kp::nmMin) return {};
    return [](double c) { return kp::ColumnToNmAt(kp::AppState(), c); };
}

CommandResult Calibrate(const CalibrateArgs& a) {
    CommandResult r;
    const auto fail = [&r](const Failure& f) { return Failed(r, "calibrate", f); };
    storage::ConfigValues v;
    if (auto f = LoadConfig(a.config, v, "calibrate", r.err)) return fail(*f);
    // The mean wave has no running filter: one pass of the picture gives it.
    Passes passes(1, 1, false);
    Source src;
    if (auto f = MeasurePicture(a.image, v, passes, src)) return fail(*f);

    const int w = std::clamp(kp::stripWidth, 0, static_cast<int>(kp::spectrum.size()));
    std::vector<double> mean(static_cast<std::size_t>(w));
    for (int c = 0; c < w; ++c) mean[static_cast<std::size_t>(c)] = kp::spectrum[static_cast<std::size_t>(c)][kp::mean];
    const std::vector<calibration::Line> lines = calibration::FindLines(mean.data(), w);
    std::vector<calibration::RefLine> reference;
    for (calibration::Lamp lamp : a.lamps) {
        const std::vector<calibration::RefLine>& list = calibration::ReferenceLines(lamp);
        reference.insert(reference.end(), list.begin(), list.end());
    }
    std::sort(reference.begin(), reference.end(),
              [](const calibration::RefLine& x, const calibration::RefLine& y) { return x.nm < y.nm; });
    calibration::IdentifyOptions options;
    options.columns = w;
    const calibration::Identification id =
        calibration::IdentifyFromScaleOrPattern(lines, reference, options, ConfigScale());
    // Lines named with --lines are the user's choice: a loose match of the
    // whole list does not stop a fit through them.
    if (!id.ok && !(id.loose && !a.onlyLines.empty()))
        return fail(Failure{1, id.loose
                                   ? id.message + " Try another --lamp, or name the lines to fit through with --lines."
                                   : id.message});

    // The table the window's Identify lines fills, then its Generate.
    calibration::GridRows grid{{"pixel", "nm"}};
    std::vector<double> unused = a.onlyLines;
    for (const calibration::LineMatch& m : id.matches) {
        if (!a.onlyLines.empty()) {
            const auto it =
                std::find_if(unused.begin(), unused.end(), [&](double nm) { return std::fabs(nm - m.nm) <= 0.5; });
            if (it == unused.end()) continue;
            unused.erase(it);
        }
        grid.push_back({numfmt::Format("%.2f", m.column), numfmt::FloatToStr(m.nm)});
    }
    if (!unused.empty())
        return fail(Failure{1, "the line at " + numfmt::FloatToStr(unused.front()) +
                                   " nm (--lines) was not identified in the picture"});
    const int pairs = static_cast<int>(grid.size()) - 1;
    const int order = a.order > 0 ? a.order : calibration::SuggestedOrder(static_cast<std::size_t>(pairs));
    const calibration::GridFit g = calibration::FitGrid(grid, order, kp::stripWidth);
    if (!g.ok) return fail(Failure{1, g.message});

    std::string out = "pixel,nm_reference,nm_fit,residual_nm\n";
    for (std::size_t i = 0; i < g.pairs.size(); ++i) {
        const calibration::CalPair& p = g.pairs[i];
        out += numfmt::Format("%.2f,", p.pixel) + numfmt::FloatToStr(p.nm) +
               numfmt::Format(",%.3f,%.3f\n", g.fit.Evaluate(p.pixel), g.fit.residuals[i]);
    }
    out += numfmt::Format("rms_nm,%.3f\n", g.fit.rms);

    if (a.save) {
        // What the calibration window's save stores after Generate: the
        // table, the fit with its pairs and the fitted curve per column.
        storage::ConfigValues s = v;
        s.nmsg.assign(grid.begin(), grid.end());
        if (!calibration::FillCurve(g.fit, kp::stripWidth, s.calibratedNm))
            return fail(Failure{1, "the fitted curve cannot be written for this strip"});
        s.calFit = storage::CalFitValues{};
        s.calFit.order = g.fit.order;
        s.calFit.centre = g.fit.centre;
        s.calFit.scale = g.fit.scale;
        s.calFit.coef = g.fit.coef;
        for (const calibration::CalPair& p : g.pairs) s.calFit.pairs.push_back({p.pixel, p.nm});
        s.usecalcumn = true;
        s.stripWidth = kp::stripWidth;
        const storage::SaveResult saved = storage::SaveConfiguration(a.config, s);
        if (!saved.ok) return fail(Failure{1, saved.message});
    }
    r.out = out;
    return r;
}

// ---- Arguments ----

CommandResult UsageError(const char* command, const std::string& why) {
    CommandResult r;
    r.exitCode = 2;
    r.err = "orvex " + std::string(command) + ": " + OneLine(why) + " (try \"orvex " + command + " --help\")\n";
    return r;
}

// Parses a command's arguments into parser. Returns the command's answer
// when it ends here: a usage error, or its help; nothing when it goes on.
template <std::size_t N>
std::optional<CommandResult> ParseCommand(QCommandLineParser& parser, const char* command, const OptionSpec (&specs)[N],
                                          const QStringList& args, const QString& help) {
    AddOptions(parser, specs);
    if (!parser.parse(args)) return UsageError(command, parser.errorText().toStdString());
    if (parser.isSet(QStringLiteral("help"))) return CommandResult{0, help.toStdString(), {}};
    if (!parser.positionalArguments().isEmpty())
        return UsageError(command,
                          "unexpected argument '" + parser.positionalArguments().constFirst().toStdString() + "'");
    return std::nullopt;
}

CommandResult RunMeasure(const QStringList& args) {
    QCommandLineParser parser;
    if (auto ended = ParseCommand(parser, "measure", kMeasureOptions, args, MeasureHelp())) return *ended;
    MeasureArgs a;
    a.config = parser.value(QStringLiteral("config")).toStdString();
    a.image = parser.value(QStringLiteral("image")).toStdString();
    a.out = parser.value(QStringLiteral("out")).toStdString();
    const bool image = parser.isSet(QStringLiteral("image")), cam = parser.isSet(QStringLiteral("camera"));
    if (!parser.isSet(QStringLiteral("config")) || a.config.empty())
        return UsageError("measure", "--config FILE is required");
    if (image == cam) return UsageError("measure", "give either --image FILE or --camera N");
    if (image && a.image.empty()) return UsageError("measure", "--image needs a file name");
    if (image && parser.isSet(QStringLiteral("frames")))
        return UsageError("measure", "--frames applies to --camera; a picture takes --average");
    if (a.out.empty()) return UsageError("measure", "--out FILE is required");
    const std::optional<FileFormat> format = spectrumio::FormatFromPath(a.out);
    if (!format) return UsageError("measure", "the --out file must end in .txt, .csv or .jdx");
    a.format = *format;
    std::optional<Failure> bad;
    const auto slot = WholeNumber(parser, "camera", 0, camera::DeviceSlotCount - 1, -1, bad);
    const auto frames = WholeNumber(parser, "frames", 1, kMaxFrames, 1, bad);
    const auto average = WholeNumber(parser, "average", 1, kMaxFrames, 1, bad);
    if (bad) return UsageError("measure", bad->message);
    a.camera = *slot;
    a.frames = *frames;
    a.average = *average;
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
    if (parser.isSet(QStringLiteral("mode"))) {
        const QString word = parser.value(QStringLiteral("mode"));
        bool known = false;
        for (int m = 0; m < measurement::DisplayModeCount; ++m)
            if (word == QLatin1String(measurement::NamesOf(measurement::DisplayModeFrom(m)).word)) {
                a.processing.mode = measurement::DisplayModeFrom(m);
                known = true;
            }
        if (!known)
            return UsageError("measure", "--mode takes intensity, dark-corrected, transmittance or absorbance, not '" +
                                             word.toStdString() + "'");
    }
    const DisplayMode mode = a.processing.mode;
    if (mode == DisplayMode::Intensity) {
        for (const char* name : {"dark", "reference", "scans", "boxcar"})
            if (parser.isSet(QString::fromLatin1(name)))
                return UsageError("measure", "--" + std::string(name) +
                                                 " applies to --mode dark-corrected, transmittance or absorbance");
    } else {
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
        if (a.format == FileFormat::Txt)
            return UsageError("measure",
                              "--grid applies to .csv and .jdx files; the .txt file has one line per column");
    }
    return Measure(a);
}

CommandResult RunPeaks(const QStringList& args) {
    QCommandLineParser parser;
    if (auto ended = ParseCommand(parser, "peaks", kPeaksOptions, args, PeaksHelp())) return *ended;
    const std::string config = parser.value(QStringLiteral("config")).toStdString();
    const std::string image = parser.value(QStringLiteral("image")).toStdString();
    if (config.empty()) return UsageError("peaks", "--config FILE is required");
    if (image.empty()) return UsageError("peaks", "--image FILE is required");
    return Peaks(config, image);
}

CommandResult RunCalibrate(const QStringList& args) {
    QCommandLineParser parser;
    if (auto ended = ParseCommand(parser, "calibrate", kCalibrateOptions, args, CalibrateHelp())) return *ended;
    CalibrateArgs a;
    a.config = parser.value(QStringLiteral("config")).toStdString();
    a.image = parser.value(QStringLiteral("image")).toStdString();
    a.save = parser.isSet(QStringLiteral("save"));
    if (a.config.empty()) return UsageError("calibrate", "--config FILE is required");
    if (a.image.empty()) return UsageError("calibrate", "--image FILE is required");
    if (!parser.isSet(QStringLiteral("lamp"))) return UsageError("calibrate", "--lamp LAMP is required");
    const QString lampText = parser.value(QStringLiteral("lamp"));
    const auto lamps = LampsOf(lampText);
    if (!lamps)
        return UsageError("calibrate",
                          "--lamp takes cfl, hg, ne, ar, he, na, hps or hene (or several joined by "
                          "commas), not '" +
                              lampText.toStdString() + "'");
    a.lamps = *lamps;
    std::optional<Failure> bad;
    const auto order = WholeNumber(parser, "order", 1, calibration::MaxFitOrder, 0, bad);
    if (bad) return UsageError("calibrate", bad->message);
    a.order = *order;
    if (parser.isSet(QStringLiteral("lines"))) {
        const QString text = parser.value(QStringLiteral("lines"));
        for (const QString& word : text.split(QLatin1Char(','))) {
            bool ok = false;
            const double nm = word.trimmed().toDouble(&ok);  // C locale: always a point
            if (!ok || !std::isfinite(nm) || nm <= 0)
                return UsageError("calibrate",
                                  "--lines takes wavelengths in nm joined by commas, not '" + text.toStdString() + "'");
            a.onlyLines.push_back(nm);
        }
    }
    return Calibrate(a);
}

}  // namespace

bool IsCommand(const QString& word) {
    return word == QLatin1String("measure") || word == QLatin1String("peaks") || word == QLatin1String("calibrate");
}

QString CommandsHelp() {
    return QStringLiteral("Commands (no window, no display needed; \"orvex COMMAND --help\" describes each):\n  ") +
           Usage("measure") +
           QStringLiteral("\n      Measure a picture or a camera and write the spectrum (.txt, .csv, .jdx).\n  ") +
           Usage("peaks") +
           QStringLiteral("\n      Print the peaks of a picture as CSV: pixel,nm,fwhm_nm,height.\n  ") +
           Usage("calibrate") +
           QStringLiteral(
               "\n      Identify a lamp's lines in a picture, fit a calibration through them and print its "
               "residuals;\n      --save stores it in the configuration.\n");
}

CommandResult RunCommand(const QStringList& arguments) {
    // The parser takes the first word as the program's name: the command stands in for it.
    const QStringList args = arguments.mid(1);
    const QString command = args.value(0);
    if (command == QLatin1String("measure")) return RunMeasure(args);
    if (command == QLatin1String("peaks")) return RunPeaks(args);
    if (command == QLatin1String("calibrate")) return RunCalibrate(args);
    return UsageError("", "unknown command '" + command.toStdString() + "'");
}

}  // namespace cli
