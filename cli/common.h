// What the commands of the command line share: their failures, options and
// arguments, loading a configuration, and feeding the frames of a picture or
// a camera through the pipeline into the measurement state each command owns.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "core/konstatyapremenne.h"
#include "core/pipeline.h"
#include "measurement/measurement.h"
#include "platform/capture.h"
#include "source/batch.h"
#include "storage/config.h"

namespace cli {

// Frames and passes a command takes at most.
constexpr int kMaxFrames = 100000;
// A camera that delivers no frame for this long has failed, unless the
// command is told to wait longer.
constexpr int kCameraWaitSeconds = 10;

struct Failure {
    int code;
    std::string message;
};

struct OptionSpec {
    const char* name;
    const char* valueName;  // nullptr: a switch
    const char* description;
};

// The usage line of a command.
QString Usage(const char* command);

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
                               std::optional<Failure>& error);

// ---- The measurement ----

// A file nothing is read from (a picture, random bytes) is refused rather
// than measured with the built-in strip and scale: numbers from those would
// look like a measurement and be none. An empty file is all defaults. A
// stored section that cannot be used is said on standard error (err), as the
// window says it in its status bar.
std::optional<Failure> LoadConfig(kp::State& st, const std::string& path, storage::ConfigValues& v, const char* command,
                                  std::string& err);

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
    Passes(kp::State& st, int passes, int average, bool peaks, int keep = 0)
        : st_(st), passes_(passes), average_(average), keep_(keep), checks_(source::MeasurementChecks(st, peaks)) {}
    // A strip that leaves the frame in part is refused (with `advice`, what
    // the user can do) unless allowed: its outside columns are black, not light.
    void PartialStrip(bool allowed, std::string advice) {
        partialAllowed_ = allowed;
        partialAdvice_ = std::move(advice);
    }
    // Called after every frame measured, the state holding its spectrum;
    // returning false ends the passes there (a recording that is over).
    void OnEachFrame(std::function<bool(const kp::FrameInput&)> each) { each_ = std::move(each); }
    // One frame; false once it is the last one needed or the strip does not fit.
    bool Feed(const kp::FrameInput& in) {
        kp::State& st = st_;
        const kp::FrameResult r = kp::ProcessFrame(st, in, checks_);
        if (r.stripOutside) {
            failure_ = Failure{1, source::StripOutsideText(st, in.FW, in.FH)};
            return false;
        }
        const source::StripColumns columns = source::ColumnsOf(st, r);
        if (columns.Partial() && !partialAllowed_) {
            failure_ = Failure{1, source::StripLeavesFrameText(st, columns, in.FW, in.FH) + "; " + partialAdvice_};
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
        if (done_ > passes_ - average_) sum_.AddCurrent(st);
        if (done_ > passes_ - keep_) Keep(in);
        if (each_ && !each_(in)) return false;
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
        const kp::State& st = st_;
        geometry_ = measurement::CurrentGeometry(st, in.FW, in.FH);
        const int w = std::clamp(st.stripWidth, 0, static_cast<int>(st.spectrum.size()));
        std::vector<measurement::Column4> columns(static_cast<std::size_t>(w));
        for (std::size_t c = 0; c < columns.size(); ++c)
            for (std::size_t i = 0; i < measurement::Channels; ++i) columns[c][i] = st.spectrum[c][i];
        std::vector<std::uint8_t> saturated(static_cast<std::size_t>(w));
        measurement::CountSaturated(st.stripPixels, w, st.stripHeight, saturated.data());
        kept_.push_back(std::move(columns));
        keptSaturated_.push_back(std::move(saturated));
    }

    kp::State& st_;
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
    std::function<bool(const kp::FrameInput&)> each_;
};

// Measures the picture at path with v into st through passes.
std::optional<Failure> MeasurePicture(kp::State& st, const std::string& path, const storage::ConfigValues& v,
                                      Passes& passes, Source& src);

// The mean of `frames` passes of the picture at path measured with v into st,
// per strip column with its saturation and the strip it was read with (a
// dark, a reference or a lamp); *description says what it was.
std::optional<Failure> AveragedPicture(kp::State& st, const std::string& path, const storage::ConfigValues& v,
                                       int frames, bool partialStrip, const std::string& partialAdvice,
                                       measurement::StoredSpectrum& out, std::string* description);

// One line: line breaks become blanks.
std::string OneLine(std::string s);

// Measures camera /dev/video<slot> with v into st through passes, after
// writing the controls v stores into the camera; fails when no frame comes
// for waitSeconds. Its warnings name the command.
std::optional<Failure> MeasureCamera(kp::State& st, int slot, int waitSeconds, const storage::ConfigValues& v,
                                     Passes& passes, Source& src, const char* command = "measure");

// ---- Dark, reference and the measurement modes ----

// A dark or reference given on the command line or stored in the configuration.
struct Stored {
    bool present = false;
    std::string where;  // how failures name it: "--dark FILE: "
    measurement::StoredSpectrum spectrum;
    std::string description;  // for the facts
    bool fromSpectrumFile = false;
    std::vector<double> pixels;  // a spectrum file's pixel column
};

// Reads --dark or --reference (option names it): a spectrum this program
// wrote (.txt, .csv), or a picture measured through the pipeline with the
// configuration v, `frames` passes averaged (a strip leaving it refused with
// partialAdvice unless partialStrip). A spectrum file's strip is checked once
// the sample's is known (CheckStored).
std::optional<Failure> LoadStored(kp::State& st, const std::string& path, const char* option,
                                  const storage::ConfigValues& v, int frames, bool partialStrip,
                                  const std::string& partialAdvice, Stored& out);

// Without the option, the dark or reference that the window stored with the
// configuration, if there is one (what: "dark" or "reference").
void TakeStoredInConfig(const measurement::StoredSpectrum& inConfig, const std::string& config, const char* what,
                        Stored& out);

// Whether stored may be applied to the sample read with the strip `now`.
std::optional<Failure> CheckStored(Stored& stored, const char* what, const measurement::StripGeometry& now);

// --mode WORD into mode (left as it is without the option); a word that names
// no mode is a usage error of command, listing the words.
std::optional<CommandResult> ParseMode(const QCommandLineParser& parser, const char* command,
                                       measurement::DisplayMode& mode);

// What a mode lacks: a dark for dark-corrected, a reference for
// transmittance and absorbance, a stored response for relative irradiance
// (config names the configuration file).
std::optional<Failure> ModeNeeds(measurement::DisplayMode mode, const Stored& dark, const Stored& reference,
                                 const measurement::StoredResponse& response, const std::string& config);

// The calibration table's complete pixel/nm pairs.
std::vector<std::pair<std::string, std::string>> CalibrationPairs(const storage::ConfigValues& v);

// The command's result so far, ended by f: its exit code and its one-line
// reason on standard error.
CommandResult Failed(CommandResult r, const char* command, const Failure& f);

// ---- Arguments ----

CommandResult UsageError(const char* command, const std::string& why);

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

// The commands, each with its own measurement state.
QString MeasureHelp();
QString PeaksHelp();
QString CalibrateHelp();
QString ColourHelp();
QString RecordHelp();
QString StreamHelp();
CommandResult RunRecord(const QStringList& args);
CommandResult RunStream(const QStringList& args);
CommandResult RunMeasure(const QStringList& args);
CommandResult RunPeaks(const QStringList& args);
CommandResult RunCalibrate(const QStringList& args);
CommandResult RunColour(const QStringList& args);
CommandResult RunResponse(const QStringList& args);

// The light metrics of a spectrum (light/metrics.h), as "orvex colour" prints
// them: "key,value" lines on out, and a line on err for each reason a figure
// is not defined. A command that measures a spectrum ends with this.
CommandResult PrintLightMetrics(const std::vector<double>& nm, const std::vector<double>& values);
QString ResponseHelp();
QString LinearityHelp();
CommandResult RunLinearity(const QStringList& args);

}  // namespace cli
