// orvex measure and orvex peaks.
//
// Both load a configuration as the windows store it, feed frames of a
// picture (or a camera) through the frame pipeline and read the spectrum
// from the measurement state, exactly as the windows would. Everything the
// user can get wrong in the arguments is found before anything is read, so
// that a usage error (exit 2) never leaves a half-done measurement; a file is
// written only at the end, atomically.
#include "cli/commands.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>

#include "calibration/lines.h"
#include "camera/discovery.h"
#include "core/numfmt.h"
#include "core/pipeline.h"
#include "core/striptables.h"
#include "display/graph.h"
#include "platform/capture.h"
#include "source/measurement.h"
#include "source/picture.h"
#include "spectrumio/export.h"
#include "spectrumio/facts.h"
#include "spectrumio/formats.h"
#include "storage/spectrumfile.h"

#ifndef ORVEX_CLI_VERSION
#error "ORVEX_CLI_VERSION is set by cli/CMakeLists.txt"
#endif

namespace cli {
namespace {

constexpr int kMaxFrames = 100000;
// The running filters of the filtered and peak waves keep 80 % and 50 % of
// the last value: after this many passes of one picture both have settled far
// below the last digit the peak list prints.
constexpr int kPeakPasses = 100;
// A camera that delivers no frame for this long has failed.
constexpr int kCameraWaitMs = 10000;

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
    {"image", "FILE", "Measure this picture (PNG, JPEG, BMP, ...)."},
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
};

const OptionSpec kPeaksOptions[] = {
    {"config", "FILE", "The configuration (a .cfg or Default.orvex)."},
    {"image", "FILE", "The picture to find the lines in."},
};

QString Usage(const char* command) {
    return QString::fromLatin1(command) == QLatin1String("measure")
               ? QStringLiteral(
                     "orvex measure --config FILE (--image FILE | --camera N [--frames K]) --out FILE "
                     "[--average K] [--grid STEP]")
               : QStringLiteral("orvex peaks --config FILE --image FILE");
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
               "\nPrints one line about the file written. Exit status: 0 done, 1 failed (the reason on "
               "standard error), 2 wrong arguments.\n");
}

QString PeaksHelp() {
    return QStringLiteral("Usage: ") + Usage("peaks") +
           QStringLiteral(
               "\nFinds the peaks that the main window marks (View > Detect and show Peaks) in a "
               "spectrum picture, once the running filters have settled, and prints them as CSV:\n"
               "  pixel,nm,fwhm_nm,height\n"
               "one line per peak in pixel order: the strip column, its wavelength, the full width at "
               "half height in nm and the height above the surrounding valleys, on the smoothed peak "
               "wave.\n\nOptions:\n") +
           OptionsHelp(kPeaksOptions) +
           QStringLiteral("\nExit status: 0 done (also when no peak is found), 1 failed, 2 wrong arguments.\n");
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
};

// ---- The measurement ----

std::optional<Failure> LoadConfig(const std::string& path, storage::ConfigValues& v) {
    kp::Initialise();
    if (!QFileInfo(QString::fromStdString(path)).isFile() || !storage::LoadConfiguration(path, v))
        return Failure{1, "cannot read the configuration " + path};
    return std::nullopt;
}

// Where the frames come from, and what the files say about it.
struct Source {
    std::string device;       // the TXT export's device line
    std::string description;  // the CSV and JCAMP source fact
    int width = 0, height = 0;
    std::string controls;  // the camera's controls as read from it
};

// Feeds `passes` frames through the pipeline; the last `average` are averaged.
class Passes {
  public:
    Passes(int passes, int average, bool peaks)
        : passes_(passes), average_(average), checks_(source::MeasurementChecks(peaks)) {}
    // One frame; false once it is the last one needed or the strip does not fit.
    bool Feed(const kp::FrameInput& in) {
        const kp::FrameResult r = kp::ProcessFrame(in, checks_);
        if (r.stripOutside) {
            failure_ = Failure{1, source::StripOutsideText(in.FW, in.FH)};
            return false;
        }
        ++done_;
        if (done_ > passes_ - average_) sum_.AddCurrent();
        return done_ < passes_;
    }
    int Done() const { return done_; }
    const std::optional<Failure>& Failed() const { return failure_; }
    kp::xdata Mean() const { return sum_.Mean(); }

  private:
    int passes_, average_, done_ = 0;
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
    src = Source{device, "picture " + path, p.picture.width, p.picture.height, {}};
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
    src = Source{camera::DeviceEntryText(slot, name), "camera " + path + (name.empty() ? "" : " " + name), cam.Width(),
                 cam.Height(), ReadControls(cam)};
    source::PrepareMeasurement(v, cam.Width(), cam.Height());

    QEventLoop loop;
    std::optional<Failure> failure;
    cam.SetOnFrame([&](platform::TSdpoVideo4L2* sender, const std::uint8_t* frame) {
        kp::FrameInput in;
        in.data = frame;
        in.FW = sender->Width();
        in.FH = sender->Height();
        const int stride = sender->BytesPerLine() > 0 ? sender->BytesPerLine() : in.FW * 3;
        in.size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(std::max(in.FH, 0));
        if (!passes.Feed(in)) {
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
    cam.Close();
    if (failure) return failure;
    return passes.Failed();
}

std::string OneLine(std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

std::vector<std::pair<std::string, std::string>> CalibrationPairs(const storage::ConfigValues& v) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t r = 1; r < v.nmsg.size(); ++r)
        if (!v.nmsg[r][0].empty() && !v.nmsg[r][1].empty()) pairs.emplace_back(v.nmsg[r][0], v.nmsg[r][1]);
    return pairs;
}

CommandResult Measure(const MeasureArgs& a) {
    CommandResult r;
    const auto fail = [&r](const Failure& f) {
        r.exitCode = f.code;
        r.err = "orvex measure: " + OneLine(f.message) + "\n";
        return r;
    };
    storage::ConfigValues v;
    if (auto f = LoadConfig(a.config, v)) return fail(*f);
    Passes passes(std::max(a.frames, a.average), a.average, false);
    Source src;
    if (auto f = a.image.empty() ? MeasureCamera(a.camera, v, passes, src) : MeasurePicture(a.image, v, passes, src))
        return fail(*f);

    spectrumio::ExportRequest q;
    q.format = a.format;
    q.device = src.device;
    q.title = a.image.empty() ? src.description : QFileInfo(QString::fromStdString(a.image)).fileName().toStdString();
    q.gridStep = a.grid;
    spectrumio::Acquisition& acq = q.acquisition;
    acq.program = "ORVEX " ORVEX_CLI_VERSION;
    acq.when = std::time(nullptr);
    acq.source = src.description;
    acq.width = src.width;
    acq.height = src.height;
    acq.averagedFrames = a.average;
    acq.cameraControls = src.controls;
    if (kp::menuChecks.usecalcumn) acq.calibrationPairs = CalibrationPairs(v);
    const spectrumio::ExportResult e = spectrumio::SpectrumFileText(q, passes.Mean());
    if (!e.ok) return fail(Failure{1, e.message});
    const storage::WriteResult w = storage::WriteTextFile(a.out, e.text);
    if (!w.ok) return fail(Failure{1, w.message});
    const std::size_t points = e.points;
    r.out = a.out + ": " + std::to_string(points) + " points from " + src.description + " (" +
            std::to_string(src.width) + "x" + std::to_string(src.height) + "), " + std::to_string(a.average) +
            (a.average == 1 ? " frame\n" : " frames averaged\n");
    return r;
}

// ---- Peaks ----

// Width at half height in nm: columns times the local wavelength step.
double ColumnStepNm(int c) {
    const int lo = std::max(c - 1, 0), hi = std::min(c + 1, kp::stripWidth - 1);
    return hi > lo ? std::fabs(kp::ColumnToNm(hi) - kp::ColumnToNm(lo)) / (hi - lo) : 0.0;
}

std::string PeakList() {
    const int w = std::min(kp::stripWidth, static_cast<int>(kp::spectrum.size()));
    std::vector<double> wave(static_cast<std::size_t>(std::max(w, 0)));
    for (int c = 0; c < w; ++c) wave[static_cast<std::size_t>(c)] = kp::spectrum[static_cast<std::size_t>(c)][kp::peak];
    // Every local maximum, with its valleys and width, to describe the marked peaks.
    calibration::LineOptions all;
    all.noiseFactor = 0;
    all.minFraction = 0;
    all.maxLines = w;
    const std::vector<calibration::Line> lines = calibration::FindLines(wave.data(), w, all);
    std::string out = "pixel,nm,fwhm_nm,height\n";
    for (int i = 2; i <= w - 3; ++i) {
        if (!graph::IsPeak(kp::spectrum, i)) continue;
        double fwhm = 0, height = wave[static_cast<std::size_t>(i)];
        for (const calibration::Line& l : lines)
            if (l.column == i) {
                fwhm = l.fwhm * ColumnStepNm(i);
                height = l.height;
            }
        out += numfmt::Format("%.2f,%.2f,%.2f,%.2f\n", static_cast<double>(i), kp::ColumnToNm(i), fwhm, height);
    }
    return out;
}

CommandResult Peaks(const std::string& config, const std::string& image) {
    CommandResult r;
    const auto fail = [&r](const Failure& f) {
        r.exitCode = f.code;
        r.err = "orvex peaks: " + OneLine(f.message) + "\n";
        return r;
    };
    storage::ConfigValues v;
    if (auto f = LoadConfig(config, v)) return fail(*f);
    Passes passes(kPeakPasses, 1, true);
    Source src;
    if (auto f = MeasurePicture(image, v, passes, src)) return fail(*f);
    r.out = PeakList();
    return r;
}

// ---- Arguments ----

CommandResult UsageError(const char* command, const std::string& why) {
    CommandResult r;
    r.exitCode = 2;
    r.err = "orvex " + std::string(command) + ": " + OneLine(why) + " (try \"orvex " + command + " --help\")\n";
    return r;
}

CommandResult RunMeasure(const QStringList& args) {
    QCommandLineParser parser;
    AddOptions(parser, kMeasureOptions);
    if (!parser.parse(args)) return UsageError("measure", parser.errorText().toStdString());
    if (parser.isSet(QStringLiteral("help"))) return CommandResult{0, MeasureHelp().toStdString(), {}};
    if (!parser.positionalArguments().isEmpty())
        return UsageError("measure",
                          "unexpected argument '" + parser.positionalArguments().constFirst().toStdString() + "'");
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
    AddOptions(parser, kPeaksOptions);
    if (!parser.parse(args)) return UsageError("peaks", parser.errorText().toStdString());
    if (parser.isSet(QStringLiteral("help"))) return CommandResult{0, PeaksHelp().toStdString(), {}};
    if (!parser.positionalArguments().isEmpty())
        return UsageError("peaks",
                          "unexpected argument '" + parser.positionalArguments().constFirst().toStdString() + "'");
    const std::string config = parser.value(QStringLiteral("config")).toStdString();
    const std::string image = parser.value(QStringLiteral("image")).toStdString();
    if (config.empty()) return UsageError("peaks", "--config FILE is required");
    if (image.empty()) return UsageError("peaks", "--image FILE is required");
    return Peaks(config, image);
}

}  // namespace

bool IsCommand(const QString& word) { return word == QLatin1String("measure") || word == QLatin1String("peaks"); }

QString CommandsHelp() {
    return QStringLiteral("Commands (no window, no display needed; \"orvex COMMAND --help\" describes each):\n  ") +
           Usage("measure") +
           QStringLiteral("\n      Measure a picture or a camera and write the spectrum (.txt, .csv, .jdx).\n  ") +
           Usage("peaks") + QStringLiteral("\n      Print the peaks of a picture as CSV: pixel,nm,fwhm_nm,height.\n");
}

CommandResult RunCommand(const QStringList& arguments) {
    // The parser takes the first word as the program's name: the command stands in for it.
    const QStringList args = arguments.mid(1);
    const QString command = args.value(0);
    if (command == QLatin1String("measure")) return RunMeasure(args);
    if (command == QLatin1String("peaks")) return RunPeaks(args);
    return UsageError("", "unknown command '" + command.toStdString() + "'");
}

}  // namespace cli
