#include "cli/common.h"

#include <linux/videodev2.h>

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "camera/controls.h"
#include "camera/discovery.h"
#include "source/picture.h"
#include "spectrumio/export.h"
#include "spectrumio/formats.h"

namespace cli {

QString Usage(const char* command) {
    const QString c = QString::fromLatin1(command);
    if (c == QLatin1String("measure"))
        return QStringLiteral(
            "orvex measure --config FILE (--image FILE | --camera N [--frames K] [--wait S]) --out FILE "
            "[--average K] [--grid STEP] [--dark FILE] [--reference FILE] "
            "[--mode intensity|dark-corrected|transmittance|absorbance|irradiance] [--scans K] [--boxcar W] "
            "[--partial-strip]");
    if (c == QLatin1String("response"))
        return QStringLiteral(
            "orvex response --config FILE --image FILE (--blackbody K [--tungsten] | --spectrum FILE) [--dark FILE] "
            "[--average K] [--save]");
    if (c == QLatin1String("calibrate"))
        return QStringLiteral(
            "orvex calibrate --config FILE --image FILE --lamp cfl|hg|ne|ar|he|na [--order 1|2|3] [--lines NM,...] "
            "[--force] [--save]");
    if (c == QLatin1String("colour"))
        return QStringLiteral("orvex colour (--spectrum FILE | --config FILE --image FILE [--average K])");
    if (c == QLatin1String("record"))
        return QStringLiteral(
            "orvex record --config FILE (--camera N | --images GLOB [--interval T]) --band "
            "NAME=LO:HI[:peak|mean|integral] "
            "... [--mode MODE] [--every-frames K | --every-seconds T] [--duration S] [--trigger NAME>LEVEL|NAME<LEVEL "
            "[--pre N] [--until-return]] [--waterfall FILE] --out FILE");
    if (c == QLatin1String("stream"))
        return QStringLiteral("orvex stream --config FILE --camera N [--mode MODE] [--frames N]");
    if (c == QLatin1String("linearity"))
        return QStringLiteral(
            "orvex linearity --config FILE (--image FILE@EXPOSURE ... | --camera N --exposure E,E,... [--frames K] "
            "[--wait S]) [--save]");
    return QStringLiteral("orvex peaks --config FILE --image FILE");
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

// A file nothing is read from (a picture, random bytes) is refused rather
// than measured with the built-in strip and scale: numbers from those would
// look like a measurement and be none. An empty file is all defaults. A
// stored section that cannot be used is said on standard error (err), as the
// window says it in its status bar.
std::optional<Failure> LoadConfig(kp::State& st, const std::string& path, storage::ConfigValues& v, const char* command,
                                  std::string& err) {
    kp::Initialise(st);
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

std::optional<Failure> MeasurePicture(kp::State& st, const std::string& path, const storage::ConfigValues& v,
                                      Passes& passes, Source& src) {
    const source::PictureResult p = source::LoadPicture(path);
    if (!p.ok) return Failure{1, p.message};
    // The device line the main window's TXT export writes for a picture.
    const std::string device = "Picture: " + QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    src = Source{device, "picture " + path, p.picture.width, p.picture.height, {}, {}};
    source::PrepareMeasurement(st, v, p.picture.width, p.picture.height);
    const kp::FrameInput in = source::FrameOf(p.picture);
    while (passes.Feed(in)) {
    }
    return passes.Failed();
}

std::optional<Failure> AveragedPicture(kp::State& st, const std::string& path, const storage::ConfigValues& v,
                                       int frames, bool partialStrip, const std::string& partialAdvice,
                                       measurement::StoredSpectrum& out, std::string* description) {
    Passes passes(st, frames, 1, false, frames);
    passes.PartialStrip(partialStrip, partialAdvice);
    Source src;
    if (auto f = MeasurePicture(st, path, v, passes, src)) return f;
    const int w = passes.Kept().empty() ? 0 : static_cast<int>(passes.Kept().front().size());
    measurement::FrameAverager average;
    average.Reset(w, frames);
    for (std::size_t i = 0; i < passes.Kept().size(); ++i)
        average.Add(passes.Kept()[i].data(), passes.KeptSaturated()[i].data(), w);
    out = average.Result(passes.Geometry(), kp::NotSet);
    if (description)
        *description = "picture " + path + (frames == 1 ? ", 1 frame" : ", " + std::to_string(frames) + " frames");
    return std::nullopt;
}

// "Brightness=128; Contrast=32; ..." for every control that has a value.
std::string ReadControls(platform::TSdpoVideo4L2& cam) {
    constexpr std::uint32_t ClassType = 6, ButtonType = 4;  // control classes and buttons hold no value
    std::string text;
    cam.EnumerateControls();
    for (const platform::ControlDescription& c : cam.ControlList()) {
        if (c.type == ClassType || c.type == ButtonType || (c.flags & 1u)) continue;
        const platform::FeatureResult read = cam.GetFeature(c.id);
        const std::string value = read.Ok() ? std::to_string(read.value) : "unreadable";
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
std::string WriteStoredControls(platform::TSdpoVideo4L2& cam, const kp::State& st) {
    cam.EnumerateControls();
    std::string refused;
    for (const auto& [id, value] : camera::StoredControlsInWriteOrder(st)) {
        if (!camera::IsStoredValueSet(value)) continue;
        const auto& list = cam.ControlList();
        const auto c = std::find_if(list.begin(), list.end(), [id = id](const platform::ControlDescription& d) {
            return d.id == id && !(d.flags & V4L2_CTRL_FLAG_DISABLED);
        });
        if (c == list.end()) continue;
        const platform::FeatureResult written = cam.SetFeature(id, value);
        if (!written.Ok()) refused += std::string(refused.empty() ? "" : "; ") + written.reason;
    }
    return refused;
}

std::optional<Failure> MeasureCamera(kp::State& st, int slot, int waitSeconds, const storage::ConfigValues& v,
                                     Passes& passes, Source& src, const char* command) {
    const std::string path = "/dev/video" + std::to_string(slot);
    const std::string name = camera::ReadDeviceNames()[static_cast<std::size_t>(slot % camera::DeviceSlotCount)];
    const camera::FrameSize size = camera::ParseFrameSizeItem(v.resolution);
    platform::TSdpoVideo4L2 cam;
    platform::OpenResult opened = cam.SetUseLibV4l(true);
    if (opened.Ok()) {
        cam.SetDevice(path);
        cam.SetWidth(size.width);
        cam.SetHeight(size.height);
        cam.SetFrameRate(std::max(1, v.frameRateSetting));
        opened = cam.Open();
    }
    // The library or the device file: the component's sentence; a later step: its reason.
    if (opened.step == platform::OpenStep::LoadLibrary || opened.step == platform::OpenStep::OpenDevice)
        return Failure{1, "camera " + path + ": " + opened.text};
    if (!opened.Ok()) return Failure{1, "camera " + path + " cannot be started: " + opened.reason};
    // The stored controls are in the state before the frame size is known.
    storage::ApplyStateValues(st, v);
    const std::string refused = WriteStoredControls(cam, st);
    src = Source{camera::DeviceEntryText(slot, name),
                 "camera " + path + (name.empty() ? "" : " " + name),
                 cam.Width(),
                 cam.Height(),
                 ReadControls(cam),
                 ""};
    if (!refused.empty())
        src.warnings = "orvex " + std::string(command) + ": warning: camera " + path +
                       " refused stored settings: " + OneLine(refused) + " (the file names the values it used)\n";
    source::PrepareMeasurement(st, v, cam.Width(), cam.Height());

    QEventLoop loop;
    std::optional<Failure> failure;
    cam.SetOnFrame([&](platform::TSdpoVideo4L2* sender, const std::uint8_t* frame) {
        if (!passes.Feed(platform::FrameInputOf(*sender, frame))) {
            sender->SetOnFrame(nullptr);
            loop.quit();
        }
    });
    cam.SetOnStreamEnd([&](platform::TSdpoVideo4L2*, const platform::StreamEnd& end) {
        failure = Failure{1, "camera " + path + " stopped streaming: " + end.text};
        loop.quit();
    });
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(waitSeconds * 1000);
    QObject::connect(&silence, &QTimer::timeout, [&] {
        failure = Failure{1, "no frame from camera " + path + " for " + std::to_string(waitSeconds) +
                                 (waitSeconds == 1 ? " second (" : " seconds (") + std::to_string(passes.Done()) +
                                 " received)"};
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
    if (!stuck.empty()) std::fprintf(stderr, "orvex %s: warning: %s\n", command, stuck.c_str());
    if (failure) return failure;
    return passes.Failed();
}

std::vector<std::pair<std::string, std::string>> CalibrationPairs(const storage::ConfigValues& v) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t r = 1; r < v.nmsg.size(); ++r)
        if (!v.nmsg[r][0].empty() && !v.nmsg[r][1].empty()) pairs.emplace_back(v.nmsg[r][0], v.nmsg[r][1]);
    return pairs;
}

// The command's result so far, ended by f: its exit code and its one-line
// reason on standard error.
CommandResult Failed(CommandResult r, const char* command, const Failure& f) {
    r.exitCode = f.code;
    r.err += "orvex " + std::string(command) + ": " + OneLine(f.message) + "\n";
    return r;
}

// Reads --dark or --reference: a spectrum this program wrote (.txt, .csv), or
// a picture measured through the pipeline with the configuration v, `frames`
// passes averaged. A spectrum file's strip is checked once the sample's is known.
std::optional<Failure> LoadStored(kp::State& st, const std::string& path, const char* option,
                                  const storage::ConfigValues& v, int frames, bool partialStrip,
                                  const std::string& partialAdvice, Stored& out) {
    const std::string where = std::string("--") + option + " " + path + ": ";
    out.present = true;
    out.where = where;
    const std::optional<spectrumio::FileFormat> format = spectrumio::FormatFromPath(path);
    if (format == spectrumio::FileFormat::Jdx)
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
    if (auto f = AveragedPicture(st, path, v, frames, partialStrip, partialAdvice, out.spectrum, &out.description))
        return Failure{f->code, where + f->message};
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

std::optional<CommandResult> ParseMode(const QCommandLineParser& parser, const char* command,
                                       measurement::DisplayMode& mode) {
    if (!parser.isSet(QStringLiteral("mode"))) return std::nullopt;
    const QString word = parser.value(QStringLiteral("mode"));
    std::string words;
    for (int m = 0; m < measurement::DisplayModeCount; ++m) {
        const char* name = measurement::NamesOf(measurement::DisplayModeFrom(m)).word;
        if (word == QLatin1String(name)) {
            mode = measurement::DisplayModeFrom(m);
            return std::nullopt;
        }
        words += (m == 0 ? "" : m + 1 == measurement::DisplayModeCount ? " or " : ", ") + std::string(name);
    }
    return UsageError(command, "--mode takes " + words + ", not '" + word.toStdString() + "'");
}

std::optional<Failure> ModeNeeds(measurement::DisplayMode mode, const Stored& dark, const Stored& reference,
                                 const measurement::StoredResponse& response, const std::string& config) {
    using measurement::DisplayMode;
    if (mode == DisplayMode::DarkCorrected && !dark.present)
        return Failure{1, "--mode dark-corrected needs --dark FILE, or a dark stored in " + config +
                              " (Measurement > Store Dark in the window, then save the configuration)"};
    if (mode == DisplayMode::Irradiance && !response.present)
        return Failure{1, "--mode irradiance needs a response stored in " + config +
                              " (orvex response --save with a picture of a lamp of known spectrum)"};
    if ((mode == DisplayMode::Transmittance || mode == DisplayMode::Absorbance) && !reference.present)
        return Failure{1, "--mode " + std::string(measurement::NamesOf(mode).word) +
                              " needs --reference FILE, or a reference stored in " + config +
                              " (Measurement > Store Reference in the window, then save the configuration)"};
    return std::nullopt;
}

CommandResult UsageError(const char* command, const std::string& why) {
    CommandResult r;
    r.exitCode = 2;
    r.err = "orvex " + std::string(command) + ": " + OneLine(why) + " (try \"orvex " + command + " --help\")\n";
    return r;
}

}  // namespace cli
