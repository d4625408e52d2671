// orvex record: bands of a camera's frames or of a series of pictures over
// time, into a CSV time series (and optionally a waterfall of the whole
// spectra); orvex stream: the spectra of a camera's frames as JSON lines.
//
// Each frame becomes a spectrum as orvex measure makes one (the pipeline,
// then the measurement mode with the dark and reference of the
// configuration or the command line); what becomes of it over time is the
// series library's.
#include <glob.h>
#include <signal.h>

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>

#include "camera/discovery.h"
#include "cli/common.h"
#include "core/numfmt.h"
#include "core/striptables.h"
#include "series/series.h"
#include "spectrumio/facts.h"
#include "spectrumio/formats.h"
#include "spectrumio/modecolumn.h"
#include "storage/spectrumfile.h"

namespace cli {
namespace {

using measurement::DisplayMode;

// The advice given when a strip leaves the frame. Record and stream pass false to PartialStrip and
// LoadStored, so such a strip is refused here.
constexpr const char* kRecordPartialAdvice = "move or narrow the strip in the configuration, or use a larger frame";

// record's options, shared by ParseCommand and RecordHelp. --interval, --wait, --pre and
// --until-return are valid only beside the option RunRecord pairs each of them with.
const OptionSpec kRecordOptions[] = {
    {"config", "FILE", "The configuration (a .cfg or Default.orvex): strip, wavelength scale, calibration, filters."},
    {"camera", "N", "Record camera N (/dev/videoN) until --duration, the end of the trigger's recording or Ctrl+C."},
    {"images", "GLOB",
     "Record these pictures instead, in the order of their names (quote the pattern so that the shell leaves it)."},
    {"interval", "T", "With --images: the pictures were taken T seconds apart (default 1)."},
    {"band", "NAME=LO:HI[:KIND]",
     "A column of the file: the peak (largest value), mean (the default) or integral (trapezoids over nm) of "
     "the spectrum between LO and HI nm. Repeat for more bands. Empty where no column of the band is defined."},
    {"mode", "MODE",
     "intensity (default), dark-corrected, transmittance or absorbance, with the dark and reference as "
     "orvex measure takes them."},
    {"dark", "FILE", "A dark (picture or spectrum file) instead of the one stored in the configuration."},
    {"reference", "FILE", "A reference (picture or spectrum file) instead of the one stored in the configuration."},
    {"every-frames", "K", "Write every K-th frame (default 1: every frame)."},
    {"every-seconds", "T", "Write the first frame at or after every T seconds instead."},
    {"duration", "S",
     "Stop S seconds after the start (with --trigger: after the crossing). Without it pictures run to the last "
     "one and a camera until Ctrl+C."},
    {"trigger", "NAME>LEVEL",
     "Start writing when band NAME rises above LEVEL (NAME<LEVEL: falls below it), with the --pre samples "
     "before that."},
    {"pre", "N", "With --trigger: the N samples before the crossing are written too (default 0, at most 100000)."},
    {"until-return", nullptr, "With --trigger: stop when the band crosses back over the level."},
    {"waterfall", "FILE", "Also write the whole spectrum of each sample into FILE (.csv): one row per sample."},
    {"wait", "S", "With --camera: how long to wait for a frame before giving up, in seconds (default 10)."},
    {"out", "FILE", "The time series (.csv): the facts, then time_s,frame and one column per band."},
};

// stream's options: no --out and no bands, since each frame's whole spectrum goes to standard
// output.
const OptionSpec kStreamOptions[] = {
    {"config", "FILE", "The configuration (a .cfg or Default.orvex)."},
    {"camera", "N", "Stream camera N (/dev/videoN)."},
    {"mode", "MODE", "intensity (default), dark-corrected, transmittance, absorbance or irradiance."},
    {"dark", "FILE", "A dark instead of the one stored in the configuration."},
    {"reference", "FILE", "A reference instead of the one stored in the configuration."},
    {"frames", "N", "Stop after N frames (default: until standard output is closed or Ctrl+C)."},
    {"wait", "S", "How long to wait for a frame before giving up, in seconds (default 10)."},
};

// Set by SIGINT and SIGTERM while a camera records: the recording ends at the
// next frame and its file is finished.
volatile std::sig_atomic_t interrupted = 0;
// Only sets the flag. The frame callbacks of RecordCamera and RunStream read it and return false,
// which ends the camera run at the next frame.
extern "C" void OnInterrupt(int) { interrupted = 1; }

// Catches SIGINT and SIGTERM for as long as it lives.
class InterruptGuard {
  public:
    // Clears a flag left by an earlier run, then installs OnInterrupt for both signals and keeps
    // the old handlers so they can be restored.
    InterruptGuard() {
        interrupted = 0;
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, &oldInt_);
        ::sigaction(SIGTERM, &sa, &oldTerm_);
    }
    // Puts back the handlers found at construction, so signals after the recording act as they did
    // before.
    ~InterruptGuard() {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    // Not copyable: a copy would restore the old handlers a second time.
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

  private:
    // The dispositions found at construction.
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// What record and stream both take from the command line; ReadSpectrumArgs fills it.
struct SpectrumArgs {
    std::string config, dark, reference;
    int camera = -1;
    int waitSeconds = kCameraWaitSeconds;
    measurement::ProcessorSettings processing;
};

// Also a series::Recipe, so the same object is passed to the recorder's Start and to RecipeFacts.
// RunRecord fills the recipe's bands, every-frames, every-seconds, duration, pre and trigger
// fields.
struct RecordArgs : SpectrumArgs, series::Recipe {
    std::string images, out, waterfall;
    double interval = 1;
};

// The spectrum of each frame in the chosen mode, as orvex measure computes it:
// the pipeline's columns, then the processor with the dark and reference.
class ModeSpectrum {
  public:
    // Once the first frame is known: false with failure set when the dark or
    // reference does not fit its strip.
    // response: the stored instrument response, used in relative irradiance.
    std::optional<Failure> Start(kp::State& st, const kp::FrameInput& in, const measurement::ProcessorSettings& s,
                                 Stored& dark, Stored& reference, const measurement::StoredResponse& response) {
        // The strip geometry is fixed by the first frame, and Take compares every later frame
        // against it.
        geometry_ = measurement::CurrentGeometry(st, in.FW, in.FH);
        // Clamped to the spectrum's size, so the columns read below never pass st.spectrum's end
        // and the width is never negative.
        width_ = std::clamp(st.stripWidth, 0, static_cast<int>(st.spectrum.size()));
        processing_ = s.mode != DisplayMode::Intensity;
        if (processing_) {
            // Checked only with a mode, since intensity needs neither a dark nor a reference.
            if (auto f = CheckStored(dark, "dark", geometry_)) return f;
            if (auto f = CheckStored(reference, "reference", geometry_)) return f;
        }
        // nm_ is filled in Intensity too, because the series and waterfall headers and stream's
        // first line use it.
        nm_.resize(static_cast<std::size_t>(width_));
        for (int c = 0; c < width_; ++c) nm_[static_cast<std::size_t>(c)] = kp::ColumnToNm(st, c);
        if (processing_) {
            const bool irradiance = s.mode == DisplayMode::Irradiance;
            if (irradiance) {
                // Irradiance fails when the stored response was measured for another strip or
                // another calibration.
                const std::string why = measurement::ResponseMismatch(response, geometry_, &nm_);
                if (!why.empty()) return Failure{1, "the stored response: " + why};
            }
            processor_.Configure(width_, s, dark.present ? &dark.spectrum : nullptr,
                                 reference.present ? &reference.spectrum : nullptr, irradiance ? &response : nullptr);
        }
        // Values start as NaN, which is undefined, until the first Take fills them.
        values_.assign(static_cast<std::size_t>(width_), std::nan(""));
        saturated_.assign(static_cast<std::size_t>(width_), 0);
        return std::nullopt;
    }
    // The frame just measured into Values(); a frame of another strip fails.
    std::optional<Failure> Take(kp::State& st, const kp::FrameInput& in) {
        // A frame whose geometry differs from the first, for example 640x480 after 1280x720, ends
        // the recording with this failure.
        if (measurement::CurrentGeometry(st, in.FW, in.FH) != geometry_)
            return Failure{1, numfmt::Format("a frame of %dx%d pixels follows frames of %dx%d", in.FW, in.FH,
                                             geometry_.frameWidth, geometry_.frameHeight)};
        if (!processing_) {
            // Intensity: this frame's mean wave, column by column.
            for (int c = 0; c < width_; ++c)
                values_[static_cast<std::size_t>(c)] = st.spectrum[static_cast<std::size_t>(c)][kp::mean];
            return std::nullopt;
        }
        // The saturated pixels per column of this frame's strip, passed to the processor with the
        // frame.
        measurement::CountSaturated(st.stripPixels, width_, st.stripHeight, saturated_.data());
        // AddFrame's result is not used here; each column's value in the mode is read back with
        // ModeValueAt.
        processor_.AddFrame(st.spectrum.data(), saturated_.data(), width_);
        for (int c = 0; c < width_; ++c) values_[static_cast<std::size_t>(c)] = spectrumio::ModeValueAt(processor_, c);
        return std::nullopt;
    }
    int Width() const { return width_; }
    const std::vector<double>& Nm() const { return nm_; }
    const std::vector<double>& Values() const { return values_; }
    const measurement::Processor& Processor() const { return processor_; }
    bool Processing() const { return processing_; }

  private:
    // Set by Start; Take accepts only frames with this geometry.
    measurement::StripGeometry geometry_;
    int width_ = 0;
    bool processing_ = false;
    measurement::Processor processor_;
    // nm_ holds each column's wavelength, fixed at Start; values_ holds the latest frame's
    // spectrum in the mode.
    std::vector<double> nm_, values_;
    std::vector<std::uint8_t> saturated_;
};

// Loads the configuration, the dark and the reference, and checks that the
// mode has what it needs.
std::optional<Failure> PrepareSpectrum(kp::State& st, const SpectrumArgs& a, const char* command,
                                       storage::ConfigValues& v, Stored& dark, Stored& reference, std::string& err) {
    // The configuration comes first, because LoadStored measures a dark or reference picture with
    // it.
    if (auto f = LoadConfig(st, a.config, v, command, err)) return f;
    const bool processing = a.processing.mode != DisplayMode::Intensity;
    if (!a.dark.empty()) {
        // One scan and no partial strip for an explicit dark or reference, unlike measure's
        // --scans.
        if (auto f = LoadStored(st, a.dark, "dark", v, 1, false, kRecordPartialAdvice, dark)) return f;
    } else if (processing) {
        TakeStoredInConfig(v.measurement.dark, a.config, "dark", dark);
    }
    if (!a.reference.empty()) {
        if (auto f = LoadStored(st, a.reference, "reference", v, 1, false, kRecordPartialAdvice, reference)) return f;
    } else if (processing) {
        // The configuration's stored reference is taken in every mode but Intensity, Irradiance
        // included.
        TakeStoredInConfig(v.measurement.reference, a.config, "reference", reference);
    }
    // Returns the failure when the mode lacks its dark, reference or response, and nullopt when it
    // has them.
    return ModeNeeds(a.processing.mode, dark, reference, v.measurement.response, a.config);
}

// The pictures of a pattern, in the order of their names (byte by byte,
// whatever the locale).
std::vector<std::string> Pictures(const std::string& pattern) {
    glob_t g{};
    std::vector<std::string> paths;
    // Any glob failure, no match included, leaves paths empty. GLOB_NOSORT is used because
    // std::sort below orders the names.
    if (::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &g) == 0)
        for (std::size_t i = 0; i < g.gl_pathc; ++i) paths.emplace_back(g.gl_pathv[i]);
    ::globfree(&g);
    // For example, img10.png sorts before img2.png, so pictures need leading zeros to keep their
    // time order.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Six decimals: 2.5 gives "2.500000 s".
std::string Seconds(double s) { return numfmt::Format("%.6f s", s); }

// A recording: every frame's spectrum in the mode, the series library's
// recorder over it, and the rows that follow for the files.
class Recording {
  public:
    // Keeps references to all its arguments, so they must outlive the Recording, as the locals of
    // RecordPictures and RecordCamera do.
    Recording(kp::State& st, const RecordArgs& a, Stored& dark, Stored& reference,
              const measurement::StoredResponse& response)
        : st_(st), a_(a), dark_(dark), reference_(reference), response_(response) {
        // Every sample the recorder lets through becomes a row through Row.
        recorder_.write = [this](const series::Sample& s) { Row(s); };
    }

    // facts: the acquisition's, completed at the first frame; write: where
    // the text of the files goes as it is made (series, waterfall).
    std::function<void(const std::string&, const std::string&)> write;
    // Both write and acquisition must be set before the first Frame: WriteHeaders calls them, and
    // calling an empty std::function throws std::bad_function_call.
    std::function<spectrumio::Acquisition()> acquisition;

    // One frame measured into the state, at `time` seconds since the start.
    // False when the recording is over (or failed).
    bool Frame(const kp::FrameInput& in, double time) {
        // The first frame sets up the mode spectrum, starts the recorder with the strip width and
        // with whether a waterfall is kept, then writes the headers. frames_ is counted before
        // Start, so a first frame that fails still counts.
        if (frames_++ == 0) {
            if ((failure_ = spectrum_.Start(st_, in, a_.processing, dark_, reference_, response_))) return false;
            recorder_.Start(a_, static_cast<std::size_t>(spectrum_.Width()), !a_.waterfall.empty());
            WriteHeaders();
        }
        // A failure is kept in failure_ for Failed() and ends the recording.
        if ((failure_ = spectrum_.Take(st_, in))) return false;
        // The recorder, started with the recipe in a_, takes this frame's wavelengths and values
        // at its time; a false from it ends the recording.
        return recorder_.Frame(time, spectrum_.Nm().data(), spectrum_.Values().data());
    }

    const std::optional<Failure>& Failed() const { return failure_; }
    long Frames() const { return frames_; }
    long Rows() const { return recorder_.Rows(); }
    int Before() const { return recorder_.Before(); }
    const series::Trigger& TriggerState() const { return recorder_.TriggerState(); }

  private:
    // Called once, at the first frame after Start, because the headers need the column wavelengths
    // and the configured processor.
    void WriteHeaders() {
        spectrumio::Acquisition acq = acquisition();
        // With a mode, the processing facts are added as measure writes them.
        if (spectrum_.Processing())
            acq.processing = spectrumio::ModeColumnOf(spectrum_.Processor(), dark_.present ? dark_.description : "none",
                                                      reference_.present ? reference_.description : "none",
                                                      "stored in the configuration, from " + response_.source)
                                 .facts;
        spectrumio::Facts facts = spectrumio::AcquisitionFacts(st_, acq);
        // The recipe's own facts follow; a camera passes 0 as the interval.
        for (auto& f : series::RecipeFacts(a_, !spectrum_.Processing(), a_.images.empty() ? 0 : a_.interval))
            facts.push_back(std::move(f));
        const std::string lines = spectrumio::CsvFactLines(facts);
        // The series and waterfall headers share the same fact lines. The waterfall's header is
        // empty without --waterfall.
        write(series::SeriesHeader(lines, a_.bands),
              a_.waterfall.empty() ? std::string()
                                   : series::WaterfallHeader(lines, spectrum_.Nm().data(), spectrum_.Nm().size()));
    }

    // The buffers are reused from row to row. The waterfall row stays empty without --waterfall,
    // and write receives both rows.
    void Row(const series::Sample& s) {
        row_.clear();
        series::AppendRow(row_, s.time, s.frame, s.bands, a_.bands.size());
        waterfallRow_.clear();
        if (!a_.waterfall.empty())
            series::AppendRow(waterfallRow_, s.time, s.frame, s.spectrum, static_cast<std::size_t>(spectrum_.Width()));
        write(row_, waterfallRow_);
    }

    kp::State& st_;
    const RecordArgs& a_;
    Stored &dark_, &reference_;
    const measurement::StoredResponse& response_;
    ModeSpectrum spectrum_;
    series::Recorder recorder_;
    std::string row_, waterfallRow_;
    long frames_ = 0;
    std::optional<Failure> failure_;
};

// The summary line, for example "s.csv: 40 samples of 2 bands from 120 frames of 3 pictures".
// Rows() counts samples written and Frames() counts every frame measured, so the two can differ.
std::string Summary(const RecordArgs& a, const Recording& r, const std::string& source) {
    std::string s = a.out + ": " + std::to_string(r.Rows()) + (r.Rows() == 1 ? " sample" : " samples") + " of " +
                    std::to_string(a.bands.size()) + (a.bands.size() == 1 ? " band" : " bands") + " from " +
                    std::to_string(r.Frames()) + (r.Frames() == 1 ? " frame" : " frames") + " of " + source;
    // With a trigger, the line adds when and at which frame it fired and how many samples before
    // it were written, or says that it never fired.
    if (a.triggered) {
        const series::Trigger& t = r.TriggerState();
        s += t.Fired() ? "; trigger " + series::TriggerText(a.trigger) + " at " + Seconds(t.FiredAt()) + " (frame " +
                             std::to_string(t.FiredFrame()) + "), " + std::to_string(r.Before()) + " before it"
                       : "; the trigger " + series::TriggerText(a.trigger) + " did not fire";
    }
    return s + "\n";
}

// Each picture is measured in turn with its own one-pass Passes and timed by its place in the
// sorted list. Every row is gathered in memory and the files are written only at the end, so an
// earlier failure writes neither file.
CommandResult RecordPictures(kp::State& st, const RecordArgs& a, const storage::ConfigValues& v, Stored& dark,
                             Stored& reference, CommandResult r) {
    const auto fail = [&r](const Failure& f) { return Failed(r, "record", f); };
    const std::vector<std::string> paths = Pictures(a.images);
    if (paths.empty()) return fail(Failure{1, "no picture matches '" + a.images + "'"});
    std::string text, waterfall;
    Recording rec(st, a, dark, reference, v.measurement.response);
    rec.write = [&](const std::string& row, const std::string& spectrum) {
        text += row;
        waterfall += spectrum;
    };
    Source src;
    // The facts' time is the moment the headers are made; the source names the pattern, the count
    // and the first picture.
    rec.acquisition = [&] {
        spectrumio::Acquisition acq;
        acq.when = std::time(nullptr);
        acq.source = "pictures " + a.images + " (" + std::to_string(paths.size()) + ", first " + paths.front() + ")";
        acq.width = src.width;
        acq.height = src.height;
        if (st.menuChecks.usecalcumn) acq.calibrationPairs = CalibrationPairs(v);
        return acq;
    };
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // A fresh one-pass Passes per picture, so each picture is one frame of the series.
        Passes passes(st, 1, 1, false);
        passes.PartialStrip(false, kRecordPartialAdvice);
        bool more = true;
        passes.OnEachFrame([&](const kp::FrameInput& in) {
            // The time is the picture's place times --interval: the fourth picture (i = 3) at
            // --interval 0.5 is at 1.5 s.
            more = rec.Frame(in, static_cast<double>(i) * a.interval);
            return more;
        });
        if (auto f = MeasurePicture(st, paths[i], v, passes, src)) return fail(*f);
        // The failure names the picture it came from.
        if (auto f = rec.Failed()) return fail(Failure{f->code, paths[i] + ": " + f->message});
        // The recorder ended the recording, so the remaining pictures are not measured.
        if (!more) break;
    }
    // The waterfall file is written first, then the series file.
    if (!a.waterfall.empty()) {
        const storage::WriteResult w = storage::WriteTextFile(a.waterfall, waterfall);
        if (!w.ok) return fail(Failure{1, w.message});
    }
    const storage::WriteResult w = storage::WriteTextFile(a.out, text);
    if (!w.ok) return fail(Failure{1, w.message});
    r.out = Summary(a, rec, paths.size() == 1 ? "1 picture" : std::to_string(paths.size()) + " pictures");
    return r;
}

// Rows go to the files as they come. Frames run until the callback returns false or the camera
// fails, and a failure after rows were written still finishes the files.
CommandResult RecordCamera(kp::State& st, const RecordArgs& a, const storage::ConfigValues& v, Stored& dark,
                           Stored& reference, CommandResult r) {
    const auto fail = [&r](const Failure& f) { return Failed(r, "record", f); };
    // Written as the frames come, so that a long recording keeps its memory
    // flat; the file takes its name only when it is complete.
    series::ProgressiveFile out, waterfall;
    // Both files are opened before the camera, so an unwritable path fails before any frame is
    // read.
    if (const std::string e = out.Open(a.out); !e.empty()) return fail(Failure{1, "cannot write " + e});
    if (!a.waterfall.empty())
        if (const std::string e = waterfall.Open(a.waterfall); !e.empty()) return fail(Failure{1, "cannot write " + e});
    std::string writeFailure;
    Recording rec(st, a, dark, reference, v.measurement.response);
    // The first write error is kept and every later write is skipped; the frame callback then
    // returns false at the next frame.
    rec.write = [&](const std::string& row, const std::string& spectrum) {
        if (!writeFailure.empty()) return;
        writeFailure = out.Write(row);
        // The waterfall gets only non-empty rows.
        if (writeFailure.empty() && !spectrum.empty()) writeFailure = waterfall.Write(spectrum);
    };
    Source src;
    std::time_t started = 0;
    rec.acquisition = [&] {
        spectrumio::Acquisition acq;
        // started is the wall-clock time of the first frame, set in the callback before the
        // headers are made.
        acq.when = started;
        acq.source = src.description;
        acq.width = src.width;
        acq.height = src.height;
        acq.cameraControls = src.controls;
        if (st.menuChecks.usecalcumn) acq.calibrationPairs = CalibrationPairs(v);
        return acq;
    };
    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    // INT_MAX passes, so the run is bounded by the callback's false or the camera's failure.
    Passes passes(st, INT_MAX, 1, false);
    passes.PartialStrip(false, kRecordPartialAdvice);
    passes.OnEachFrame([&](const kp::FrameInput& in) {
        const Clock::time_point now = Clock::now();
        // Time 0 is the first frame: start and started are set before rec.Frame writes the
        // headers.
        if (rec.Frames() == 0) {
            start = now;
            started = std::time(nullptr);
        }
        // A signal or a write error ends the recording without measuring this frame.
        if (interrupted || !writeFailure.empty()) return false;
        return rec.Frame(in, std::chrono::duration<double>(now - start).count());
    });
    // The signal handlers are installed just before the camera runs and restored when RecordCamera
    // returns.
    InterruptGuard guard;
    const std::optional<Failure> camera = MeasureCamera(st, a.camera, a.waitSeconds, v, passes, src, "record");
    r.err += src.warnings;
    if (!writeFailure.empty()) return fail(Failure{1, "cannot write " + writeFailure});
    // A recording that failed after rows were written (the camera gone, a
    // frame of another size) keeps them: the file is finished and the
    // failure said.
    std::optional<Failure> failure = rec.Failed() ? rec.Failed() : camera;
    // The recording's own failure takes precedence over the camera's. With no row written it is an
    // ordinary failure and neither file is finished.
    if (failure && rec.Rows() == 0) return fail(*failure);
    // The waterfall file is finished before the series file.
    if (!a.waterfall.empty())
        if (const std::string e = waterfall.Finish(); !e.empty()) return fail(Failure{1, "cannot write " + e});
    if (const std::string e = out.Finish(); !e.empty()) return fail(Failure{1, "cannot write " + e});
    r.out = Summary(a, rec, src.description);
    // Rows were written, so the files are finished and the summary is set in r.out, but the
    // command still fails and names the file that holds the rows.
    if (failure) return fail(Failure{1, failure->message + " (" + a.out + " holds the samples before)"});
    return r;
}

// --mode, --dark, --reference and --camera's --wait, read for both commands.
std::optional<CommandResult> ReadSpectrumArgs(const QCommandLineParser& parser, const char* command, SpectrumArgs& a) {
    // Fills SpectrumArgs for record and stream. A returned result is a usage error to hand back;
    // nullopt means every option was accepted.
    a.config = parser.value(QStringLiteral("config")).toStdString();
    if (!parser.isSet(QStringLiteral("config")) || a.config.empty())
        return UsageError(command, "--config FILE is required");
    std::optional<Failure> bad;
    // camera stays -1 when not given; RunRecord and RunStream each decide whether it is required.
    const auto slot = WholeNumber(parser, "camera", 0, camera::DeviceSlotCount - 1, -1, bad);
    const auto wait = WholeNumber(parser, "wait", 1, 3600, kCameraWaitSeconds, bad);
    if (bad) return UsageError(command, bad->message);
    a.camera = *slot;
    a.waitSeconds = *wait;
    a.dark = parser.value(QStringLiteral("dark")).toStdString();
    a.reference = parser.value(QStringLiteral("reference")).toStdString();
    if (parser.isSet(QStringLiteral("dark")) && a.dark.empty()) return UsageError(command, "--dark needs a file name");
    if (parser.isSet(QStringLiteral("reference")) && a.reference.empty())
        return UsageError(command, "--reference needs a file name");
    if (auto bad = ParseMode(parser, command, a.processing.mode)) return *bad;
    // Intensity refuses --dark and --reference.
    if (a.processing.mode == DisplayMode::Intensity)
        for (const char* name : {"dark", "reference"})
            if (parser.isSet(QString::fromLatin1(name)))
                return UsageError(command, "--" + std::string(name) +
                                               " applies to --mode dark-corrected, transmittance or absorbance");
    return std::nullopt;
}

// A positive number of seconds given to option name.
std::optional<double> SecondsOption(const QCommandLineParser& parser, const char* name, double fallback,
                                    std::optional<Failure>& error) {
    // Returns fallback when the option is absent. Otherwise the value must be a finite number
    // above 0 and at most 1e7; if not, error is set with code 2 and nullopt is returned.
    const QString key = QString::fromLatin1(name);
    if (!parser.isSet(key)) return fallback;
    bool ok = false;
    const double v = parser.value(key).toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0 || v > 1e7) {
        error = Failure{2, "--" + std::string(name) + " takes a number of seconds above 0, not '" +
                               parser.value(key).toStdString() + "'"};
        return std::nullopt;
    }
    return v;
}

}  // namespace

QString RecordHelp() {
    return QStringLiteral("Usage: ") + Usage("record") +
           QStringLiteral(
               "\nRecords bands of the spectrum over time: every frame of a camera (or every picture of a "
               "series) is measured as orvex measure measures it, in the chosen mode, and each sample becomes "
               "one row of a CSV file: time_s (seconds since the first frame; for pictures, their place times "
               "--interval), frame (counted from 0) and one column per band. The file starts with the facts "
               "orvex measure writes, as \"# key: value\" lines.\n\nOptions:\n") +
           OptionsHelp(kRecordOptions) +
           QStringLiteral(
               "\nA camera's recording is written as it runs, under a temporary name that becomes --out when "
               "it ends (at --duration, at the end of a trigger's recording, or on Ctrl+C or SIGTERM, which "
               "finish the file); a recording of pictures is written at the end, completely or not at all.\n"
               "\nPrints one line about the file written. Exit status: 0 done, 1 failed (the reason on standard "
               "error), 2 wrong arguments.\n");
}

QString StreamHelp() {
    return QStringLiteral("Usage: ") + Usage("stream") +
           QStringLiteral(
               "\nWrites the spectrum of every frame of a camera to standard output, one JSON object per line: "
               "{\"time_s\":T,\"frame\":N,\"values\":[...]}, one value per strip column in the mode's unit "
               "(null where undefined); the first object also carries \"mode\" and \"nm\", the wavelength of "
               "each column. Each line is flushed. It ends when standard output is closed (exit status 0), "
               "after --frames, or on Ctrl+C.\n\nOptions:\n") +
           OptionsHelp(kStreamOptions);
}

// Checks record's options, then loads the configuration, dark and reference, and records from the
// pictures or from the camera. Every option check happens before any State is made.
CommandResult RunRecord(const QStringList& args) {
    QCommandLineParser parser;
    if (auto ended = ParseCommand(parser, "record", kRecordOptions, args, RecordHelp())) return *ended;
    RecordArgs a;
    if (auto ended = ReadSpectrumArgs(parser, "record", a)) return *ended;
    const bool images = parser.isSet(QStringLiteral("images")), cam = parser.isSet(QStringLiteral("camera"));
    if (images == cam) return UsageError("record", "give either --images GLOB or --camera N");
    a.images = parser.value(QStringLiteral("images")).toStdString();
    if (images && a.images.empty()) return UsageError("record", "--images needs a pattern");
    if (!images && parser.isSet(QStringLiteral("interval")))
        return UsageError("record", "--interval applies to --images");
    if (images && parser.isSet(QStringLiteral("wait"))) return UsageError("record", "--wait applies to --camera");
    a.out = parser.value(QStringLiteral("out")).toStdString();
    if (a.out.empty()) return UsageError("record", "--out FILE is required");
    a.waterfall = parser.value(QStringLiteral("waterfall")).toStdString();
    // The waterfall must have a file of its own; the same path as --out is refused.
    if (parser.isSet(QStringLiteral("waterfall")) && (a.waterfall.empty() || a.waterfall == a.out))
        return UsageError("record", "--waterfall needs a file name other than --out's");
    const QStringList bands = parser.values(QStringLiteral("band"));
    if (bands.isEmpty()) return UsageError("record", "give at least one --band NAME=LO:HI[:peak|mean|integral]");
    // Each band is parsed and must have a new name, because the trigger refers to bands by name.
    for (const QString& text : bands) {
        const series::BandParse p = series::ParseBand(text.toStdString());
        if (!p.ok) return UsageError("record", p.message);
        for (const series::Band& b : a.bands)
            if (b.name == p.band.name) return UsageError("record", "two bands are named '" + b.name + "'");
        a.bands.push_back(p.band);
    }
    std::optional<Failure> bad;
    // All five numbers share bad, so one test reports any of them.
    const auto every = WholeNumber(parser, "every-frames", 1, INT_MAX, 1, bad);
    const auto pre = WholeNumber(parser, "pre", 0, kMaxFrames, 0, bad);
    const auto interval = SecondsOption(parser, "interval", 1, bad);
    const auto everySeconds = SecondsOption(parser, "every-seconds", 0, bad);
    const auto duration = SecondsOption(parser, "duration", 0, bad);
    if (bad) return UsageError("record", bad->message);
    if (parser.isSet(QStringLiteral("every-frames")) && parser.isSet(QStringLiteral("every-seconds")))
        return UsageError("record", "give --every-frames or --every-seconds, not both");
    a.everyFrames = *every;
    a.pre = *pre;
    a.interval = *interval;
    a.everySeconds = *everySeconds;
    a.duration = *duration;
    // The trigger's band must be one of the --band names, and its index is kept: bands a, b, c
    // with --trigger b>10 give triggerBand 1.
    if (parser.isSet(QStringLiteral("trigger"))) {
        const series::TriggerParse t = series::ParseTrigger(parser.value(QStringLiteral("trigger")).toStdString());
        if (!t.ok) return UsageError("record", t.message);
        const auto known = std::find_if(a.bands.begin(), a.bands.end(),
                                        [&](const series::Band& b) { return b.name == t.crossing.band; });
        if (known == a.bands.end())
            return UsageError("record", "--trigger names the band '" + t.crossing.band + "', which no --band defines");
        a.triggered = true;
        a.trigger = t.crossing;
        a.triggerBand = static_cast<int>(known - a.bands.begin());
        a.untilReturn = parser.isSet(QStringLiteral("until-return"));
    } else if (parser.isSet(QStringLiteral("pre")) || parser.isSet(QStringLiteral("until-return"))) {
        return UsageError("record", std::string(parser.isSet(QStringLiteral("pre")) ? "--pre" : "--until-return") +
                                        " applies to --trigger");
    }

    auto st = std::make_unique<kp::State>();
    CommandResult r;
    storage::ConfigValues v;
    Stored dark, reference;
    // r carries the warnings from loading into whichever recording runs.
    if (auto f = PrepareSpectrum(*st, a, "record", v, dark, reference, r.err)) return Failed(r, "record", *f);
    return images ? RecordPictures(*st, a, v, dark, reference, r) : RecordCamera(*st, a, v, dark, reference, r);
}

// Writes the camera's frames as JSON lines on standard output until --frames is reached, an
// interrupt arrives, the reader closes the pipe or a failure occurs.
CommandResult RunStream(const QStringList& args) {
    QCommandLineParser parser;
    if (auto ended = ParseCommand(parser, "stream", kStreamOptions, args, StreamHelp())) return *ended;
    SpectrumArgs a;
    if (auto ended = ReadSpectrumArgs(parser, "stream", a)) return *ended;
    if (!parser.isSet(QStringLiteral("camera"))) return UsageError("stream", "--camera N is required");
    std::optional<Failure> bad;
    // Without --frames the count is INT_MAX, so the stream in practice runs until one of the other
    // ends.
    const auto frames = WholeNumber(parser, "frames", 1, INT_MAX, INT_MAX, bad);
    if (bad) return UsageError("stream", bad->message);

    auto st = std::make_unique<kp::State>();
    CommandResult r;
    storage::ConfigValues v;
    Stored dark, reference;
    if (auto f = PrepareSpectrum(*st, a, "stream", v, dark, reference, r.err)) return Failed(r, "stream", *f);
    // A reader that goes away (head -n 100) closes the pipe: the write fails
    // with EPIPE and the stream ends, instead of the signal ending the program.
    ::signal(SIGPIPE, SIG_IGN);
    ModeSpectrum spectrum;
    std::optional<Failure> failure;
    bool closed = false;
    long count = 0;
    std::string line;
    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    Passes passes(*st, *frames, 1, false);
    passes.PartialStrip(false, kRecordPartialAdvice);
    passes.OnEachFrame([&](const kp::FrameInput& in) {
        const Clock::time_point now = Clock::now();
        // The start time and the mode spectrum are set by the first frame. A strip that does not
        // fit the dark, reference or response ends the stream before any line is written.
        if (count == 0) {
            start = now;
            if ((failure = spectrum.Start(*st, in, a.processing, dark, reference, v.measurement.response)))
                return false;
        }
        if (interrupted) return false;
        if ((failure = spectrum.Take(*st, in))) return false;
        line.clear();
        const std::vector<double>& values = spectrum.Values();
        // Only the first line (count 0) carries the mode's word and the wavelengths.
        series::AppendJsonLine(line, std::chrono::duration<double>(now - start).count(), count, values.data(),
                               values.size(), count == 0 ? measurement::NamesOf(a.processing.mode).word : nullptr,
                               count == 0 ? spectrum.Nm().data() : nullptr);
        ++count;
        // Every line is flushed at once. A failed write or flush, as when the reader has closed
        // the pipe, ends the stream quietly.
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
            closed = true;
            return false;
        }
        return true;
    });
    InterruptGuard guard;
    Source src;
    const std::optional<Failure> camera = MeasureCamera(*st, a.camera, a.waitSeconds, v, passes, src, "stream");
    // A closed output ends with status 0 and nothing on either stream, even when the camera
    // reported a failure.
    if (closed) {
        // Nothing more can be said there; the standard output stays quiet.
        std::clearerr(stdout);
        return CommandResult{0, {}, {}};
    }
    r.err += src.warnings;
    // The frame's own failure is reported before the camera's.
    if (failure) return Failed(r, "stream", *failure);
    if (camera) return Failed(r, "stream", *camera);
    return r;
}

}  // namespace cli
