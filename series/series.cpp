/*
 * Records time series of wavelength-band values from successive spectra and writes them as CSV
 * rows or JSON lines. Bands come from NAME=LO:HI[:kind] text and BandValue reduces the columns
 * inside to a peak, mean or trapezoid integral. Recorder::Start must come first: it sizes the
 * state that Frame fills each frame, after which Sampler picks the frames that become samples and,
 * with a trigger, Trigger's ring keeps samples before the crossing and releases them when it
 * fires. Samples reach the caller through the write callback; ProgressiveFile writes to a
 * temporary path and renames it onto the target in Finish, while Abandon or destruction deletes
 * it.
 */
#include "series/series.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/numfmt.h"
#include "platform/atomicfile.h"

namespace series {
namespace {

// An undefined value: written as an empty CSV field and as null in JSON.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A number with a point as decimal separator, whatever the locale.
bool Number(const std::string& s, double& v) {
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    const std::from_chars_result r = std::from_chars(s.data(), end, v);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(v);
}

// 1 to 64 letters, digits, '_' or '-', so a name can stand as a CSV column heading unquoted.
bool NameOk(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

// %.6f, or %.6g for magnitudes a fixed point would print as long digit runs.
void AppendNumber(std::string& out, double v) {
    if (v == 0) v = 0;  // -0 (a -log10 of exactly 1) is written as 0
    char buffer[64];
    // Below 1e12 six decimals: 3.14159265 gives "3.141593"; above, %.9g keeps the text short, e.g.
    // "2.5e+15".
    const int n = std::abs(v) < 1e12 ? std::snprintf(buffer, sizeof buffer, "%.6f", v)
                                     : std::snprintf(buffer, sizeof buffer, "%.9g", v);
    // snprintf returns the length it wanted, so the clamp keeps the append inside the buffer; an
    // error (negative) appends nothing.
    out.append(buffer, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

}  // namespace

// Any kind other than Peak and Integral is named mean, as BandValue reduces it.
const char* KindName(BandKind kind) {
    switch (kind) {
        case BandKind::Peak:
            return "peak";
        case BandKind::Integral:
            return "integral";
        default:
            return "mean";
    }
}

// The name is everything before the first '='; the rest is split at every colon, empty parts kept,
// so "a=400:" gives "400" and "" and fails on HI. Without a third part the kind keeps Band's
// default. Each refusal returns a copy with ok false, the message and the bare reason.
BandParse ParseBand(const std::string& text) {
    BandParse p;
    const auto refuse = [&](const std::string& why) {
        p.message = "--band '" + text + "': " + why;
        p.why = why;
        return p;
    };
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) return refuse("give NAME=LO:HI[:peak|mean|integral]");
    Band& b = p.band;
    b.name = text.substr(0, eq);
    if (!NameOk(b.name)) return refuse("the name is 1 to 64 letters, digits, '_' or '-'");
    std::vector<std::string> parts;
    std::string rest = text.substr(eq + 1);
    for (std::size_t start = 0;;) {
        const std::size_t colon = rest.find(':', start);
        parts.push_back(rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 3) return refuse("give NAME=LO:HI[:peak|mean|integral]");
    if (!Number(parts[0], b.lo) || !Number(parts[1], b.hi)) return refuse("LO and HI are wavelengths in nm");
    // Equal ends are refused too: a band needs width.
    if (b.lo >= b.hi) return refuse("LO must be below HI");
    if (parts.size() == 3) {
        if (parts[2] == "peak")
            b.kind = BandKind::Peak;
        else if (parts[2] == "mean")
            b.kind = BandKind::Mean;
        else if (parts[2] == "integral")
            b.kind = BandKind::Integral;
        else
            return refuse("unknown kind '" + parts[2] + "' (peak, mean or integral)");
    }
    p.ok = true;
    return p;
}

// Always spells the kind out, e.g. "h=400:500:mean", in the form ParseBand reads.
std::string BandText(const Band& band) {
    std::string out = band.name + "=";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g:%g:", band.lo, band.hi);
    return out + buffer + KindName(band.kind);
}

// One pass over the columns within lo..hi inclusive, skipping NaN. The integral joins consecutive
// kept columns by trapezoids with the absolute wavelength step, so falling wavelengths still add
// positive area. Example: 400, 401, 402 nm with 1, NaN, 3 give peak 3, mean 2, integral 0.5 * 4 *
// 2 = 4; a band with one defined column has integral 0.
double BandValue(const Band& band, const double* nm, const double* values, std::size_t n) {
    double best = -std::numeric_limits<double>::infinity(), sum = 0, area = 0;
    std::size_t count = 0;
    double lastNm = 0, lastValue = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(nm[i] >= band.lo && nm[i] <= band.hi) || std::isnan(values[i])) continue;
        const double v = values[i];
        best = std::max(best, v);
        sum += v;
        // Across an undefined column the trapezoid joins its defined neighbours.
        if (count > 0) area += 0.5 * (v + lastValue) * std::abs(nm[i] - lastNm);
        lastNm = nm[i];
        lastValue = v;
        ++count;
    }
    if (count == 0) return kNaN;
    switch (band.kind) {
        case BandKind::Peak:
            return best;
        case BandKind::Integral:
            return area;
        default:
            return sum / static_cast<double>(count);
    }
}

// k below 1 becomes 1; frames 0, k, 2k and so on are taken.
Sampler Sampler::EveryFrames(int k) {
    Sampler s;
    s.frames_ = std::max(k, 1);
    return s;
}

// frames_ 0 selects time mode; a period not above 0 becomes one second.
Sampler Sampler::EverySeconds(double seconds) {
    Sampler s;
    s.frames_ = 0;
    s.seconds_ = seconds > 0 ? seconds : 1;
    return s;
}

// The first offered frame is always taken and starts the clock. next_ is the index of the next
// period due; after a take it jumps past every period already passed. With one second: times 0,
// 0.6, 1.3, 3.2 take 0 (next 1), skip 0.6, take 1.3 (next 2) and take 3.2 (next 4), one sample for
// two missed periods.
bool Sampler::Take(long frame, double seconds) {
    if (frames_ > 0) return frame % frames_ == 0;
    if (!started_) {
        started_ = true;
        first_ = seconds;
        next_ = 1;
        return true;
    }
    // A frame a hair early by rounding still counts as on time.
    const double since = seconds - first_;
    if (since + 1e-9 * seconds_ < static_cast<double>(next_) * seconds_) return false;
    next_ = static_cast<long>(std::floor(since / seconds_ + 1e-9)) + 1;
    return true;
}

// Splits at the first '<' or '>'; the band name before it must not be empty. "h>0.5" is rising at
// 0.5.
TriggerParse ParseTrigger(const std::string& text) {
    TriggerParse p;
    const std::size_t at = text.find_first_of("<>");
    if (at == std::string::npos || at == 0) {
        p.message = "--trigger '" + text + "': give NAME>LEVEL (rising) or NAME<LEVEL (falling)";
        return p;
    }
    p.crossing.band = text.substr(0, at);
    p.crossing.rising = text[at] == '>';
    if (!Number(text.substr(at + 1), p.crossing.level)) {
        p.message = "--trigger '" + text + "': the level after '" + text[at] + "' is a number";
        return p;
    }
    p.ok = true;
    return p;
}

// The form ParseTrigger reads, with the level in %g.
std::string TriggerText(const TriggerSpec& crossing) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%c%g", crossing.rising ? '>' : '<', crossing.level);
    return crossing.band + buffer;
}

// A negative band index becomes 0 and the band count is at least index + 1, so the per-sample
// stride covers the band Offer reads. Width 0 keeps no spectra. All firing state is reset, so a
// reconfigured trigger starts unarmed.
void Trigger::Configure(const TriggerSpec& crossing, int bandIndex, int pre, int bands, int width, double duration,
                        bool stopOnReturn) {
    crossing_ = crossing;
    band_ = std::max(bandIndex, 0);
    nBands_ = static_cast<std::size_t>(std::max(bands, band_ + 1));
    width_ = static_cast<std::size_t>(std::max(width, 0));
    duration_ = duration;
    stopOnReturn_ = stopOnReturn;
    // One more than asked: the ring also holds the sample that fires.
    const std::size_t cap = static_cast<std::size_t>(std::max(pre, 0)) + 1;
    times_.assign(cap, 0.0);
    frames_.assign(cap, 0);
    bands_.assign(cap * nBands_, kNaN);
    spectra_.assign(cap * width_, kNaN);
    head_ = held_ = 0;
    armed_ = fired_ = stopped_ = false;
    firedAt_ = 0;
    firedFrame_ = -1;
}

// Writes at head_ and advances round the ring, overwriting the oldest; s.bands must hold nBands_
// values. Without a spectrum the slot's spectrum keeps what it held.
void Trigger::Hold(const Sample& s) {
    const std::size_t cap = times_.size();
    times_[head_] = s.time;
    frames_[head_] = s.frame;
    std::copy(s.bands, s.bands + nBands_, bands_.begin() + static_cast<std::ptrdiff_t>(head_ * nBands_));
    if (width_ && s.spectrum)
        std::copy(s.spectrum, s.spectrum + width_, spectra_.begin() + static_cast<std::ptrdiff_t>(head_ * width_));
    head_ = (head_ + 1) % cap;
    held_ = std::min(held_ + 1, cap - 1);  // the last slot is the firing sample's, never handed out
}

// Before firing, a defined sample on the near side arms the trigger, and only a later defined
// sample past the level fires, so a series that starts past the level fires only after it has come
// back. NaN samples neither arm nor fire. Rising at 0.5 with 0.7, 0.3, NaN, 0.6 gives Hold, Hold
// (armed), Hold, Fired. The firing sample is not put in the ring; the caller writes it.
Trigger::Action Trigger::Offer(const Sample& s) {
    if (stopped_) return Action::Stop;
    const double v = s.bands[band_];
    const bool defined = !std::isnan(v);
    const bool past = defined && (crossing_.rising ? v > crossing_.level : v < crossing_.level);
    if (!fired_) {
        if (armed_ && past) {
            fired_ = true;
            firedAt_ = s.time;
            firedFrame_ = s.frame;
            armed_ = false;
            return Action::Fired;
        }
        if (defined && !past) armed_ = true;
        Hold(s);
        return Action::Hold;
    }
    // Duration counts from the firing sample's time; the 1e-9 lets a sample exactly at the end
    // still be written.
    if (duration_ > 0 && s.time - firedAt_ > duration_ + 1e-9) {
        stopped_ = true;
        return Action::Stop;
    }
    if (stopOnReturn_) {
        // Back on the near side, after having been past the level.
        if (defined && !past) {
            stopped_ = true;
            return Action::Stop;
        }
    }
    return Action::Write;
}

// Key/value lines describing the recording, in a fixed order; mode only for intensity, and time_s
// explained by whether pictures have a fixed interval.
std::vector<std::pair<std::string, std::string>> RecipeFacts(const Recipe& r, bool intensity, double pictureInterval) {
    std::vector<std::pair<std::string, std::string>> facts;
    if (intensity) facts.emplace_back("mode", "intensity");
    std::string bands;
    for (const Band& b : r.bands) bands += (bands.empty() ? "" : "; ") + BandText(b);
    facts.emplace_back("bands", bands +
                                    " (nm; peak: the largest value, mean: the mean, integral: trapezoids "
                                    "over nm; empty where no column of the band is defined)");
    facts.emplace_back("sampling", r.everySeconds > 0   ? "every " + numfmt::FloatToStr(r.everySeconds) + " s"
                                   : r.everyFrames == 1 ? std::string("every frame")
                                                        : "every " + std::to_string(r.everyFrames) + " frames");
    if (pictureInterval > 0)
        facts.emplace_back("interval", numfmt::FloatToStr(pictureInterval) + " s between pictures");
    if (r.triggered)
        facts.emplace_back("trigger", TriggerText(r.trigger) + " with " + std::to_string(r.pre) +
                                          (r.pre == 1 ? " sample" : " samples") + " before the crossing" +
                                          (r.untilReturn ? ", until the band crosses back" : ""));
    if (r.duration > 0)
        facts.emplace_back("duration", numfmt::FloatToStr(r.duration) + (r.triggered ? " s after the crossing" : " s"));
    facts.emplace_back("time_s", pictureInterval > 0
                                     ? "the picture's place in name order times the interval"
                                     : "seconds since the first frame on the monotonic clock (its wall-clock "
                                       "time is the time above)");
    return facts;
}

// Seconds sampling wins over frames. The trigger is reset to its default and only configured when
// triggered; without keepSpectra it gets width 0, so held samples carry no spectrum.
void Recorder::Start(const Recipe& r, std::size_t width, bool keepSpectra) {
    recipe_ = r;
    width_ = width;
    sampler_ = r.everySeconds > 0 ? Sampler::EverySeconds(r.everySeconds) : Sampler::EveryFrames(r.everyFrames);
    bands_.assign(r.bands.size(), kNaN);
    trigger_ = Trigger();
    if (r.triggered)
        trigger_.Configure(r.trigger, r.triggerBand, r.pre, static_cast<int>(r.bands.size()),
                           keepSpectra ? static_cast<int>(width) : 0, r.duration, r.untilReturn);
    frames_ = rows_ = 0;
    before_ = 0;
}

bool Recorder::Frame(double time, const double* nm, const double* values) {
    // Every call counts, sampled or not, so frame numbers count all frames seen.
    const long frame = frames_++;
    // Without a trigger the duration counts from the start.
    if (!recipe_.triggered && recipe_.duration > 0 && time > recipe_.duration + 1e-9) return false;
    // Band values are computed for every frame into bands_, which the next frame overwrites.
    for (std::size_t b = 0; b < bands_.size(); ++b) bands_[b] = BandValue(recipe_.bands[b], nm, values, width_);
    if (!sampler_.Take(frame, time)) return true;
    // The sample borrows bands_ and the caller's values; Hold copies them into the ring.
    const Sample s{time, frame, bands_.data(), values};
    if (!recipe_.triggered) {
        Write(s);
        return true;
    }
    switch (trigger_.Offer(s)) {
        case Trigger::Action::Hold:
            return true;
        case Trigger::Action::Fired:
            // The held samples are written and counted in before_ ahead of the firing sample.
            trigger_.Drain([this](const Sample& held) {
                ++before_;
                Write(held);
            });
            Write(s);
            return true;
        case Trigger::Action::Write:
            Write(s);
            return true;
        case Trigger::Action::Stop:
            break;
    }
    // false tells the caller to stop recording; true, to keep going.
    return false;
}

// rows_ counts even when no write callback is set.
void Recorder::Write(const Sample& s) {
    ++rows_;
    if (write) write(s);
}

// Band columns follow the recipe's band order, the order in which AppendRow writes the values.
std::string SeriesHeader(const std::string& factLines, const std::vector<Band>& bands) {
    std::string out = factLines + "time_s,frame";
    for (const Band& b : bands) out += "," + b.name;
    return out + "\n";
}

std::string WaterfallHeader(const std::string& factLines, const double* nm, std::size_t n) {
    std::string out = factLines + "time_s,frame";
    char buffer[32];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buffer, sizeof buffer, ",%.4f", nm[i]);
        out += buffer;
    }
    return out + "\n";
}

void AppendRow(std::string& out, double time, long frame, const double* values, std::size_t n) {
    AppendNumber(out, time);
    char buffer[32];
    const int k = std::snprintf(buffer, sizeof buffer, ",%ld", frame);
    out.append(buffer, static_cast<std::size_t>(std::clamp(k, 0, static_cast<int>(sizeof buffer) - 1)));
    for (std::size_t i = 0; i < n; ++i) {
        out += ',';
        if (!std::isnan(values[i])) AppendNumber(out, values[i]);
    }
    out += '\n';
}

// mode and nm are written only when given. NaN and infinity become null, as JSON has no such
// numbers: e.g. {"time_s":0.500000,"frame":3,"values":[1.000000,null]}.
void AppendJsonLine(std::string& out, double time, long frame, const double* values, std::size_t n, const char* mode,
                    const double* nm) {
    out += '{';
    if (mode) {
        out += "\"mode\":\"";
        out += mode;  // one of the program's own words: nothing to escape
        out += "\",";
    }
    if (nm) {
        out += "\"nm\":[";
        for (std::size_t i = 0; i < n; ++i) {
            if (i) out += ',';
            char buffer[32];
            const int k = std::snprintf(buffer, sizeof buffer, "%.4f", nm[i]);
            out.append(buffer, static_cast<std::size_t>(std::clamp(k, 0, static_cast<int>(sizeof buffer) - 1)));
        }
        out += "],";
    }
    out += "\"time_s\":";
    AppendNumber(out, time);
    char buffer[32];
    const int k = std::snprintf(buffer, sizeof buffer, ",\"frame\":%ld,\"values\":[", frame);
    out.append(buffer, static_cast<std::size_t>(std::clamp(k, 0, static_cast<int>(sizeof buffer) - 1)));
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        if (std::isnan(values[i]) || std::isinf(values[i]))
            out += "null";
        else
            AppendNumber(out, values[i]);
    }
    out += "]}\n";
}

// An unfinished file's temporary is deleted and the target is left as it was.
ProgressiveFile::~ProgressiveFile() { Abandon(); }

// Abandons any earlier file first. A directory target is refused; writes go to the temporary path,
// which O_TRUNC empties if it exists. Returns an empty string on success, otherwise the error
// text.
std::string ProgressiveFile::Open(const std::string& target) {
    Abandon();
    int error = 0;
    std::string resolved;
    if (!platform::ResolveWriteTarget(target, &resolved, &error)) return target + ": " + std::strerror(error);
    struct stat st {};
    if (::stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return target + ": " + std::strerror(EISDIR);
    target_ = resolved;
    temporary_ = platform::TemporaryPathFor(resolved);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return target + ": " + std::strerror(errno);
    return {};
}

std::string ProgressiveFile::Write(const std::string& text) {
    if (fd_ < 0) return target_ + ": not open";
    std::size_t done = 0;
    // write may take fewer bytes than asked, so it loops; EINTR is retried and a zero return is
    // reported as EIO so the loop cannot spin.
    while (done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return target_ + ": " + std::strerror(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::string ProgressiveFile::Finish() {
    if (fd_ < 0) return target_ + ": not open";
    std::string failure;
    // Data is synced before the rename so the target name never points at unwritten data; after
    // any failure no rename happens and the temporary is deleted.
    if (::fdatasync(fd_) != 0) failure = target_ + ": " + std::strerror(errno);
    if (::close(fd_) != 0 && failure.empty()) failure = target_ + ": " + std::strerror(errno);
    fd_ = -1;
    if (failure.empty() && ::rename(temporary_.c_str(), target_.c_str()) != 0)
        failure = target_ + ": " + std::strerror(errno);
    if (!failure.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    return failure;
}

// Safe to call twice: both steps are skipped once fd_ is -1 and temporary_ is empty.
void ProgressiveFile::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace series
