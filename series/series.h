// Measurements over time: bands read from one spectrum, which frames become
// samples, a trigger that starts a recording at a band's crossing (with the
// samples before it), and the CSV text of a time series.
//
// A spectrum here is one value per strip column with its wavelength, in the
// current measurement mode; NaN marks a value that is undefined (no light,
// a saturated column, a column outside the frame). No clock is read here:
// the caller passes the time of each frame (seconds on a monotonic clock), so
// the same frames give the same file.
//
// Plain values and functions, one thread at a time. The per-frame paths
// (BandValue, Sampler::Take, Trigger::Offer, AppendRow into a reused string)
// allocate nothing once sized.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace series {

// ---- Bands ----

enum class BandKind {
    Peak,      // the largest value in the range
    Mean,      // the mean of the values in the range
    Integral,  // trapezoids over nm between the defined values in the range
};

struct Band {
    std::string name;
    double lo = 0, hi = 0;  // nm, lo < hi; columns with lo <= nm <= hi belong to it
    BandKind kind = BandKind::Mean;
};

const char* KindName(BandKind kind);  // "peak", "mean", "integral"

struct BandParse {
    bool ok = false;
    std::string message;  // when !ok: what is wrong, naming the text
    std::string why;      // the same without the text, for a row of a table
    Band band;
};

// "NAME=LO:HI[:peak|mean|integral]" (mean without a kind). The name is
// letters, digits, '_' and '-' (it becomes a CSV header); LO and HI are
// numbers in nm with LO < HI.
BandParse ParseBand(const std::string& text);

// "dye=560:570:mean", as ParseBand reads it back.
std::string BandText(const Band& band);

// The band's value over n columns (nm[i], values[i]); NaN when no column of
// the range has a defined value. The wavelengths may fall (a flipped scale).
double BandValue(const Band& band, const double* nm, const double* values, std::size_t n);

// ---- Which frames are samples ----

class Sampler {
  public:
    // Every k-th frame (k >= 1), from frame 0.
    static Sampler EveryFrames(int k);
    // The first frame, then the first frame at or after each whole multiple
    // of seconds (> 0) since that one; a late frame does not shift the rhythm.
    static Sampler EverySeconds(double seconds);
    // frame counts from 0, seconds since any fixed start, both rising.
    bool Take(long frame, double seconds);

  private:
    int frames_ = 1;
    double seconds_ = 0;
    bool started_ = false;
    double first_ = 0;
    long next_ = 0;  // the next multiple of seconds_ due
};

// ---- Trigger ----

struct TriggerSpec {
    std::string band;
    bool rising = true;  // NAME>LEVEL rises above the level, NAME<LEVEL falls below it
    double level = 0;
};

struct TriggerParse {
    bool ok = false;
    std::string message;
    TriggerSpec crossing;
};

// "NAME>LEVEL" or "NAME<LEVEL".
TriggerParse ParseTrigger(const std::string& text);
std::string TriggerText(const TriggerSpec& crossing);

// One sample: its time, frame number, the bands' values and (optionally)
// the whole spectrum; the pointers are read during the call only.
struct Sample {
    double time = 0;
    long frame = 0;
    const double* bands = nullptr;
    const double* spectrum = nullptr;  // may be null when no spectrum is kept
};

// Watches one band for a crossing of the level. A crossing needs a defined
// value on the far side of the level first (a band that starts beyond it has
// not crossed it) and then one past it: above it rising, below it falling.
// Until then the last `pre` samples are kept in a ring allocated once; at the
// crossing they are handed out oldest first, then every sample is written
// until `duration` seconds after the crossing have passed (<= 0: no limit)
// or, when stopOnReturn, until the band crosses back.
class Trigger {
  public:
    enum class Action {
        Hold,   // kept in the ring (or dropped from it): nothing to write yet
        Fired,  // the crossing: write Drain()'s samples, then this one
        Write,  // after the crossing: write this sample
        Stop,   // the recording is over; this sample is not part of it
    };
    // bandIndex: which of the sample's bands; bands and width: how many values
    // a sample's bands and spectrum hold (width 0: spectra are not kept).
    void Configure(const TriggerSpec& crossing, int bandIndex, int pre, int bands, int width, double duration,
                   bool stopOnReturn);
    Action Offer(const Sample& s);
    // The held samples, oldest first; the ring is empty afterwards.
    template <typename F>
    void Drain(F&& write) {
        const std::size_t cap = times_.size();
        for (std::size_t i = 0; i < held_; ++i) {
            const std::size_t k = (head_ + cap - held_ + i) % cap;
            write(Sample{times_[k], frames_[k], bands_.data() + k * nBands_,
                         width_ ? spectra_.data() + k * width_ : nullptr});
        }
        held_ = 0;
    }
    bool Fired() const { return fired_; }
    double FiredAt() const { return firedAt_; }
    long FiredFrame() const { return firedFrame_; }

  private:
    void Hold(const Sample& s);

    TriggerSpec crossing_;
    int band_ = 0;
    std::size_t nBands_ = 0, width_ = 0;
    double duration_ = 0;
    bool stopOnReturn_ = false;
    std::vector<double> times_;
    std::vector<long> frames_;
    std::vector<double> bands_;
    std::vector<double> spectra_;
    std::size_t head_ = 0, held_ = 0;
    bool armed_ = false, fired_ = false, stopped_ = false;
    double firedAt_ = 0;
    long firedFrame_ = -1;
};

// ---- A recording ----

// What a recording takes: its bands, which frames are samples, an optional
// trigger and an optional duration.
struct Recipe {
    std::vector<Band> bands;
    int everyFrames = 1;      // every k-th frame (>= 1)
    double everySeconds = 0;  // > 0: every so many seconds instead
    double duration = 0;      // > 0: seconds after the start (with a trigger: after the crossing)
    bool triggered = false;
    TriggerSpec trigger;
    int triggerBand = 0;  // the index of trigger.band in bands
    int pre = 0;          // samples kept before the crossing
    bool untilReturn = false;
};

// The "key: value" facts that say how a recording was made, written after
// the acquisition's: "mode: intensity" when intensity (a mode's own facts say
// the others), the bands, the sampling, the picture interval (> 0: a series
// of pictures), the trigger, the duration and what time_s counts.
std::vector<std::pair<std::string, std::string>> RecipeFacts(const Recipe& r, bool intensity,
                                                             double pictureInterval = 0);

// The frames of a recording: each frame's band values, the sampler, the
// duration and the trigger; write gets every sample of the file in order
// (the trigger's held ones first). Sized by Start; Frame allocates nothing.
class Recorder {
  public:
    // width: the columns of a spectrum; keepSpectra: the samples carry the
    // whole spectrum (for a waterfall).
    void Start(const Recipe& r, std::size_t width, bool keepSpectra);
    std::function<void(const Sample&)> write;
    // One frame's spectrum (width values with their nm) at time seconds since
    // the start. False when the recording is over; the frame is not part of it.
    bool Frame(double time, const double* nm, const double* values);

    long Frames() const { return frames_; }
    long Rows() const { return rows_; }
    int Before() const { return before_; }
    const Trigger& TriggerState() const { return trigger_; }
    const std::vector<double>& Bands() const { return bands_; }  // of the last frame

  private:
    void Write(const Sample& s);

    Recipe recipe_;
    std::size_t width_ = 0;
    Sampler sampler_;
    Trigger trigger_;
    std::vector<double> bands_;
    long frames_ = 0, rows_ = 0;
    int before_ = 0;
};

// ---- The files ----

// factLines (the "# key: value" lines of the spectrum exports), then
// "time_s,frame,<band name>...".
std::string SeriesHeader(const std::string& factLines, const std::vector<Band>& bands);
// The waterfall file: the fact lines, then "time_s,frame,<nm of each column>...".
std::string WaterfallHeader(const std::string& factLines, const double* nm, std::size_t n);
// One row appended to out: time (to the microsecond), frame, then each value
// (an empty field for NaN). out keeps its capacity between rows.
void AppendRow(std::string& out, double time, long frame, const double* values, std::size_t n);

// One frame as a line of JSON appended to out: {"time_s":T,"frame":N,
// "values":[...]} with null for NaN; the first line of a stream also carries
// "mode" and "nm" (pass mode and nm only then).
void AppendJsonLine(std::string& out, double time, long frame, const double* values, std::size_t n,
                    const char* mode = nullptr, const double* nm = nullptr);

// A file written while a recording runs: the text goes to a temporary file
// beside the target (the name the atomic writer uses), which is flushed to
// the disk and renamed over the target by Finish. Until then the target is
// untouched; Abandon removes the temporary file.
class ProgressiveFile {
  public:
    ProgressiveFile() = default;
    ~ProgressiveFile();
    ProgressiveFile(const ProgressiveFile&) = delete;
    ProgressiveFile& operator=(const ProgressiveFile&) = delete;
    // Empty on success, else the reason.
    std::string Open(const std::string& target);
    std::string Write(const std::string& text);
    std::string Finish();
    void Abandon();
    bool IsOpen() const { return fd_ >= 0; }

  private:
    std::string target_, temporary_;
    int fd_ = -1;
};

}  // namespace series
