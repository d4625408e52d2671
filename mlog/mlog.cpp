/*
 * Keeps a capped list of measured spectra ordered by id, and stores it as a folder of text files:
 * one file per entry plus an index holding the maximum, the next id and the entry ids. Log hands
 * out rising ids and drops the oldest entries past the maximum. LoadLog reads the index, falls
 * back to the entry files present when the index is damaged, and restores each readable entry.
 * SaveLog writes changed or missing entries before the index, then removes files the log no longer
 * holds. The export functions resample entries onto a shared wavelength grid for one combined CSV,
 * or write one CSV per entry.
 */
#include "mlog/mlog.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/numfmt.h"
#include "platform/atomicfile.h"
#include "platform/readfile.h"
#include "spectrumio/facts.h"
#include "spectrumio/formats.h"

namespace mlog {

namespace fs = std::filesystem;

namespace {

// NaN stands for an undefined value; it is written as an empty field and read back from one.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const char* const kEntryHeader = "ORVEX measurement log entry 1";
const char* const kIndexHeader = "ORVEX measurement log 1";
// Largest index or entry file that is read: 64 << 20 bytes, which is 64 MiB.
constexpr std::size_t kMaxFileBytes = 64u << 20;

// Shortest text that reads back as the same double; empty for NaN.
std::string Exact(double v) {
    if (std::isnan(v)) return {};
    char buf[64];
    // std::to_chars with no format argument picks the shortest round-trip form, and 64 bytes hold
    // any double written that way.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

bool ParseDouble(const std::string& s, double& v) {
    // An empty field reads as NaN, the reverse of Exact, so undefined values survive a save and a
    // load.
    if (s.empty()) {
        v = kNaN;
        return true;
    }
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole field must parse: "1.5x" fails because ptr stops before the end.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseUnsigned(const std::string& s, std::uint64_t& v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Unlike ParseDouble, an empty field fails here. A leading sign also fails, because from_chars
    // takes no sign for an unsigned type.
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::vector<std::string> Split(const std::string& line, char sep, std::size_t most = 0) {
    std::vector<std::string> f;
    std::size_t from = 0;
    for (;;) {
        // When most is set, the field at index most-1 takes the rest of the line, separators
        // included: Split("a\tb\tc\td", '\t', 3) gives a, b and "c\td".
        const std::size_t at = (most && f.size() + 1 == most) ? std::string::npos : line.find(sep, from);
        // A separator at the very end yields a final empty field, so "x\n" splits into "x" and "".
        f.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return f;
        from = at + 1;
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines = Split(text, '\n');
    // Only the empty piece after a final newline is dropped; blank lines inside the text stay.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// One line, no tab: names and facts are written one per line in fields.
std::string OneField(const std::string& s) {
    std::string t = spectrumio::PrintableText(s);
    return t;
}

std::string DropMessage(std::size_t dropped, std::size_t maximum) {
    // Empty when nothing was dropped, so callers append the message only when it is set.
    if (dropped == 0) return {};
    return "The measurement log keeps at most " + std::to_string(maximum) + " entries: " +
           (dropped == 1 ? std::string("the oldest entry was dropped.")
                         : "the " + std::to_string(dropped) + " oldest entries were dropped.");
}

std::string CsvField(const std::string& s) {
    // A field is quoted when it holds a comma, a quote, CR or LF, or starts or ends with a space.
    // Inner quotes are doubled, so a"b becomes "a""b".
    if (s.find_first_of(",\"\r\n") == std::string::npos && (s.empty() || (s.front() != ' ' && s.back() != ' ')))
        return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

}  // namespace

const char* SourceWord(Source source) {
    switch (source) {
        case Source::Picture:
            return "picture";
        case Source::File:
            return "file";
        case Source::Camera:
            break;
    }
    // Camera is also the answer for any value outside the three listed cases.
    return "camera";
}

std::optional<Source> SourceFromWord(const std::string& word) {
    // Only the exact words SourceWord gives match; any other spelling, including a change of case,
    // gives nullopt.
    for (Source s : {Source::Picture, Source::Camera, Source::File})
        if (word == SourceWord(s)) return s;
    return std::nullopt;
}

// ---------------------------------------------------------------- the list

std::size_t Log::Trim() {
    // Drops from the front, where the oldest ids sit: 105 entries with a maximum of 100 lose the
    // first 5.
    const std::size_t dropped = entries_.size() > maximum_ ? entries_.size() - maximum_ : 0;
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(dropped));
    return dropped;
}

AddResult Log::SetMaximum(std::size_t maximum) {
    // A maximum of 0 becomes 1 and anything above MaximumLimit becomes MaximumLimit; entries over
    // the new cap are dropped at once.
    maximum_ = std::clamp<std::size_t>(maximum, 1, MaximumLimit);
    AddResult r;
    r.dropped = Trim();
    r.message = DropMessage(r.dropped, maximum_);
    return r;
}

AddResult Log::Add(Entry entry) {
    // Ids come from nextId_ and only rise, so pushing to the back keeps the list ordered by id,
    // which Restore's upper_bound relies on.
    entry.id = nextId_++;
    entry.name = OneField(entry.name);
    // A name left empty after OneField becomes, for id 7, "Spectrum 7".
    if (entry.name.empty()) entry.name = "Spectrum " + std::to_string(entry.id);
    AddResult r;
    r.id = entry.id;
    entries_.push_back(std::move(entry));
    r.dropped = Trim();
    r.message = DropMessage(r.dropped, maximum_);
    return r;
}

bool Log::Rename(std::uint64_t id, const std::string& name) {
    for (Entry& e : entries_)
        if (e.id == id) {
            const std::string n = OneField(name);
            // An empty new name keeps the old one, but the id is still reported as found.
            if (!n.empty()) e.name = n;
            return true;
        }
    return false;
}

bool Log::Delete(std::uint64_t id) {
    const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
}

const Entry* Log::Find(std::uint64_t id) const {
    for (const Entry& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

void Log::Restore(Entry entry) {
    // Keeps nextId_ above every restored id, so Add never hands out one of them again.
    nextId_ = std::max(nextId_, entry.id + 1);
    // upper_bound places the entry after any with a lower or equal id, so the list stays sorted
    // whatever order entries arrive in.
    const auto at = std::upper_bound(entries_.begin(), entries_.end(), entry.id,
                                     [](std::uint64_t id, const Entry& e) { return id < e.id; });
    entries_.insert(at, std::move(entry));
}

// ---------------------------------------------------------------- files

std::string EntryFileName(std::uint64_t id) { return "entry-" + std::to_string(id) + ".txt"; }

std::string EntryText(const Entry& e) {
    std::string out = std::string(kEntryHeader) + "\n";
    out += "id\t" + std::to_string(e.id) + "\n";
    out += "time\t" + std::to_string(static_cast<long long>(e.when)) + "\n";
    out += "name\t" + OneField(e.name) + "\n";
    out += std::string("source\t") + SourceWord(e.source) + "\n";
    out += "mode\t" + OneField(e.mode) + "\n";
    out += "column\t" + OneField(e.modeColumn) + "\n";
    // Each fact is one line, with key and value as two tab-separated fields after the word fact.
    for (const auto& [key, value] : e.facts) out += "fact\t" + OneField(key) + "\t" + OneField(value) + "\n";
    // rows ends the header: the reader takes exactly this many lines next and then expects end.
    out += "rows\t" + std::to_string(e.rows.size()) + "\n";
    for (std::size_t i = 0; i < e.rows.size(); ++i) {
        const spectrumio::Row& r = e.rows[i];
        // Nine fields per row: the eight Row values, then the entry's value, which is empty (NaN)
        // when values is shorter than rows.
        for (double v : {r.pixel, r.nm, r.blue, r.green, r.red, r.mean, r.max, r.filtered}) out += Exact(v) + "\t";
        out += Exact(i < e.values.size() ? e.values[i] : kNaN) + "\n";
    }
    out += "end\n";
    return out;
}

std::optional<Entry> EntryFromText(const std::string& text, std::string* why) {
    const auto fail = [why](const std::string& w) -> std::optional<Entry> {
        if (why) *why = w;
        return std::nullopt;
    };
    const std::vector<std::string> lines = Lines(text);
    // fail stores the reason in *why when a pointer is given and returns nullopt.
    if (lines.empty() || lines[0] != kEntryHeader) return fail("it is not a measurement log entry");
    Entry e;
    std::size_t i = 1;
    std::uint64_t rows = 0;
    bool haveId = false, haveRows = false;
    // Keys may come in any order before rows. A repeated key overwrites the earlier value, while a
    // repeated fact adds another.
    for (; i < lines.size() && !haveRows; ++i) {
        // Splitting into at most 3 fields keeps any later tabs inside the last field, so a fact
        // value may hold a tab.
        const std::vector<std::string> f = Split(lines[i], '\t', 3);
        // Split always returns at least one field, so f[0] exists even on a line with no tab; such
        // a line then fails the next check.
        const std::string& key = f[0];
        if (f.size() < 2) return fail("line " + std::to_string(i + 1) + " is damaged");
        if (key == "id") {
            if (!ParseUnsigned(f[1], e.id)) return fail("its id is damaged");
            haveId = true;
        } else if (key == "time") {
            std::uint64_t t = 0;
            if (!ParseUnsigned(f[1], t)) return fail("its time is damaged");
            e.when = static_cast<std::time_t>(t);
        } else if (key == "name") {
            e.name = f.size() > 2 ? f[1] + " " + f[2] : f[1];
        } else if (key == "source") {
            const auto s = SourceFromWord(f[1]);
            if (!s) return fail("its source is damaged");
            e.source = *s;
        } else if (key == "mode") {
            e.mode = f[1];
        } else if (key == "column") {
            e.modeColumn = f[1];
        } else if (key == "fact") {
            e.facts.emplace_back(f[1], f.size() > 2 ? f[2] : std::string());
        } else if (key == "rows") {
            // A count above the number of lines cannot fit in the text, so it is refused before
            // reserve is asked for that many rows.
            if (!ParseUnsigned(f[1], rows) || rows > lines.size()) return fail("its row count is damaged");
            haveRows = true;
        }  // other keys: written by a later version, skipped
    }
    if (!haveId || !haveRows) return fail("it ends early");
    if (lines.size() < i + rows + 1 || lines[i + rows] != "end") return fail("it ends early");
    e.rows.reserve(rows);
    e.values.reserve(rows);
    for (std::size_t k = 0; k < rows; ++k) {
        const std::vector<std::string> f = Split(lines[i + k], '\t');
        double v[9];
        bool good = f.size() == 9;
        // Every one of the 9 fields must parse fully; empty fields are allowed and become NaN.
        for (std::size_t j = 0; good && j < 9; ++j) good = ParseDouble(f[j], v[j]);
        if (!good) return fail("line " + std::to_string(i + k + 1) + " is damaged");
        e.rows.push_back(spectrumio::Row{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
        e.values.push_back(v[8]);
    }
    // A name still empty after reading gets the same default as Add gives.
    if (e.name.empty()) e.name = "Spectrum " + std::to_string(e.id);
    return e;
}

std::string IndexText(const Log& log) {
    std::string out = std::string(kIndexHeader) + "\n";
    out += "maximum\t" + std::to_string(log.Maximum()) + "\n";
    out += "next\t" + std::to_string(log.NextId()) + "\n";
    // Ids go out in log order, which is rising id order.
    for (const Entry& e : log.Entries()) out += "entry\t" + std::to_string(e.id) + "\n";
    return out;
}

namespace {

// The ids of entry files in folder, rising.
std::vector<std::uint64_t> EntryFilesIn(const std::string& folder) {
    std::vector<std::uint64_t> ids;
    std::error_code ec;
    // Any error ends the listing quietly, so a missing folder yields no ids.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        std::uint64_t id = 0;
        // The name must be entry-<digits>.txt. A length above 10 leaves at least one character
        // between the 6-character prefix and the 4-character suffix, so entry-12.txt gives 12.
        if (n.size() > 10 && n.compare(0, 6, "entry-") == 0 && n.compare(n.size() - 4, 4, ".txt") == 0 &&
            ParseUnsigned(n.substr(6, n.size() - 10), id))
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

LoadResult LoadLog(const std::string& folder) {
    LoadResult r;
    const std::string indexPath = folder + "/index";
    const platform::FileBytes index = platform::ReadRegularFile(indexPath, kMaxFileBytes);
    std::vector<std::uint64_t> ids;
    std::vector<std::string> problems;
    bool indexGood = false;
    std::uint64_t next = 1;
    if (index.ok) {
        const std::vector<std::string> lines = Lines(index.bytes);
        indexGood = !lines.empty() && lines[0] == kIndexHeader;
        std::size_t maximum = DefaultMaximum;
        // Any malformed line marks the whole index damaged and stops the reading. Well-formed
        // lines with an unknown key are passed over.
        for (std::size_t i = 1; indexGood && i < lines.size(); ++i) {
            const std::vector<std::string> f = Split(lines[i], '\t');
            std::uint64_t v = 0;
            if (f.size() != 2 || !ParseUnsigned(f[1], v)) {
                indexGood = false;
            } else if (f[0] == "maximum") {
                // Values above MaximumLimit are cut to it here, and SetMaximum also lifts 0 to 1.
                maximum = static_cast<std::size_t>(std::min<std::uint64_t>(v, MaximumLimit));
            } else if (f[0] == "next") {
                next = v;
            } else if (f[0] == "entry") {
                ids.push_back(v);
            }
        }
        // The log has no entries yet, so this only sets the cap. It uses whatever maximum was read
        // before any damage was found.
        r.log.SetMaximum(maximum);
    }
    if (!indexGood) {
        // A damaged or unreadable index is replaced by the entry files actually in the folder, in
        // rising id order.
        ids = EntryFilesIn(folder);
        // Only a missing index together with no entry files means there is no log yet; every other
        // case reports the index problem.
        if (!index.ok && index.missing && ids.empty()) return r;  // no log yet
        problems.push_back(index.ok ? "its index " + indexPath + " is damaged"
                                    : "its index " + platform::FileProblemText(indexPath, index));
    }
    std::size_t lost = 0;
    // Entries are read in index order, but Restore sorts them by id.
    for (std::uint64_t id : ids) {
        const std::string path = folder + "/" + EntryFileName(id);
        const platform::FileBytes bytes = platform::ReadRegularFile(path, kMaxFileBytes);
        std::string why;
        std::optional<Entry> e;
        if (!bytes.ok) {
            why = bytes.problem;
        } else {
            e = EntryFromText(bytes.bytes, &why);
            // An entry whose inner id differs from its file name is counted as lost, which keeps
            // each id tied to its file.
            if (e && e->id != id) {
                e.reset();
                why = "its id is not that of its file name";
            }
        }
        if (!e) {
            ++lost;
            problems.push_back(path + ": " + why);
            continue;
        }
        // An id listed twice in the index is restored once and is not counted as lost.
        if (r.log.Find(id)) continue;
        r.log.Restore(std::move(*e));
    }
    // Entries beyond the maximum (an index edited by hand) are dropped as on adding.
    const AddResult trimmed = r.log.SetMaximum(r.log.Maximum());
    // An id once given is never given again, even when its entry is gone.
    r.log.ReserveIdsBelow(next);
    if (!problems.empty()) {
        r.message = "The measurement log in " + folder + " was damaged: ";
        for (std::size_t i = 0; i < problems.size(); ++i) r.message += (i ? "; " : "") + problems[i];
        r.message += ". " + std::to_string(r.log.Entries().size()) + " entries were recovered" +
                     (lost ? ", " + std::to_string(lost) + " lost." : ".");
    }
    // The trim message follows any damage report, separated by a space.
    if (!trimmed.message.empty()) r.message += (r.message.empty() ? "" : " ") + trimmed.message;
    return r;
}

SaveResult SaveLog(const Log& log, const std::string& folder, const std::vector<std::uint64_t>& changed) {
    SaveResult r;
    std::error_code ec;
    // create_directories reports no error when the folder already exists.
    fs::create_directories(folder, ec);
    if (ec) {
        r.ok = false;
        r.message = "Cannot create the measurement log folder " + folder + " (" + ec.message() + ")";
        return r;
    }
    // Stops at the first failed write, leaving r.ok false and naming that file; files written
    // before it stay written.
    const auto write = [&r](const std::string& path, const std::string& text) {
        platform::FileWriteError e;
        if (platform::WriteFileAtomically(path, text, &e)) return true;
        r.ok = false;
        r.message = "Cannot write " + path + " (" + std::error_code(e.error, std::generic_category()).message() + ")";
        return false;
    };
    // Entries first: an index never names a file that is not there.
    for (const Entry& e : log.Entries()) {
        const std::string path = folder + "/" + EntryFileName(e.id);
        const bool isChanged = std::find(changed.begin(), changed.end(), e.id) != changed.end();
        // An unchanged entry is written only when its file is gone. An error from exists() counts
        // as missing, so the entry is written.
        if ((isChanged || !fs::exists(path, ec)) && !write(path, EntryText(e))) return r;
    }
    if (!write(folder + "/index", IndexText(log))) return r;
    // Entry files the log no longer holds are removed only after the new index is written; removal
    // errors are ignored.
    for (std::uint64_t id : EntryFilesIn(folder))
        if (!log.Find(id)) fs::remove(folder + "/" + EntryFileName(id), ec);
    return r;
}

// ---------------------------------------------------------------- exports

double ValueAt(const Entry& e, double nm) {
    // Only rows that also have a value take part, so n is the shorter of the two lengths.
    const std::size_t n = std::min(e.rows.size(), e.values.size());
    if (!std::isfinite(nm)) return kNaN;
    for (std::size_t i = 0; i < n; ++i) {
        const double x0 = e.rows[i].nm;
        if (x0 == nm) return e.values[i];
        if (i + 1 >= n) break;
        const double x1 = e.rows[i + 1].nm;
        // The first neighbouring pair whose wavelengths bracket nm, in either direction, is used.
        // Rows at 400 and 410 nm with values 2 and 4 give 3 at 405 nm.
        if ((x0 < nm && nm < x1) || (x1 < nm && nm < x0)) {
            const double y0 = e.values[i], y1 = e.values[i + 1];
            // A NaN at either end makes the point undefined rather than spreading a NaN through
            // the arithmetic.
            if (std::isnan(y0) || std::isnan(y1)) return kNaN;
            return y0 + (y1 - y0) * (nm - x0) / (x1 - x0);
        }
    }
    return kNaN;
}

std::vector<double> CommonGrid(const std::vector<const Entry*>& entries) {
    // lo and hi span all entries. step is the smallest mean spacing of any entry, so the grid is
    // as fine as the finest spectrum.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo, step = lo;
    for (const Entry* e : entries) {
        if (!e) continue;
        double a = std::numeric_limits<double>::infinity(), b = -a;
        std::size_t n = 0;
        for (const spectrumio::Row& r : e->rows)
            if (std::isfinite(r.nm)) {
                a = std::min(a, r.nm);
                b = std::max(b, r.nm);
                ++n;
            }
        // Entries with fewer than two finite wavelengths, or with all wavelengths equal, add
        // nothing to the grid.
        if (n < 2 || !(b > a)) continue;
        lo = std::min(lo, a);
        hi = std::max(hi, b);
        // Uses the mean spacing: 401 rows from 380 to 780 nm give a step of 1 nm.
        step = std::min(step, (b - a) / static_cast<double>(n - 1));
    }
    std::vector<double> grid;
    if (!(hi > lo) || !std::isfinite(step) || !(step > 0)) return grid;
    // The 1e-9 keeps a range that is a whole number of steps from losing its last point to
    // rounding: 380 to 780 nm at 1 nm gives 401 points.
    double count = std::floor((hi - lo) / step + 1e-9) + 1;
    // Past MaxGridPoints the count is capped and the step is widened, so the grid still runs from
    // lo to hi.
    if (count > static_cast<double>(MaxGridPoints)) {
        count = static_cast<double>(MaxGridPoints);
        step = (hi - lo) / (count - 1);
    }
    grid.reserve(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k)
        grid.push_back(lo + step * static_cast<double>(k));
    return grid;
}

std::string CombinedCsv(const std::vector<const Entry*>& entries, std::time_t now, const std::string& program) {
    std::vector<const Entry*> list;
    // Null pointers are skipped, so the fact lines, header and columns all count the same spectra.
    for (const Entry* e : entries)
        if (e) list.push_back(e);
    const std::vector<double> grid = CommonGrid(list);
    spectrumio::Facts facts;
    facts.emplace_back("program", program);
    facts.emplace_back("time", spectrumio::IsoTimeUtc(now));
    facts.emplace_back(
        "grid", grid.size() < 2
                    ? std::string("none (no spectrum spans two wavelengths)")
                    : numfmt::Format("%.4f nm to %.4f nm, %.4f nm apart (%d points); values interpolated "
                                     "linearly, empty outside a spectrum's range or where undefined",
                                     grid.front(), grid.back(), grid[1] - grid[0], static_cast<int>(grid.size())));
    facts.emplace_back("spectra", std::to_string(list.size()));
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Entry& e = *list[k];
        facts.emplace_back("spectrum " + std::to_string(k + 1), e.name + "; " + spectrumio::IsoTimeUtc(e.when) + "; " +
                                                                    e.mode + "; " + SourceWord(e.source));
    }
    std::string out = spectrumio::CsvFactLines(facts);
    out += "nm";
    // One column per spectrum, in list order; the header and every grid line carry the same number
    // of fields.
    for (const Entry* e : list) out += "," + CsvField(e->name);
    out += "\n";
    for (double nm : grid) {
        out += numfmt::Format("%.4f", nm);
        for (const Entry* e : list) {
            const double v = ValueAt(*e, nm);
            // An undefined value leaves an empty cell but keeps its comma, so the columns stay
            // aligned.
            out += std::isnan(v) ? std::string(",") : "," + numfmt::Format("%.6f", v);
        }
        out += "\n";
    }
    return out;
}

std::string SingleCsv(const Entry& e) {
    spectrumio::Facts facts = e.facts;
    facts.emplace_back("log entry", e.name + "; kept " + spectrumio::IsoTimeUtc(e.when));
    // Without a mode column the CSV holds the rows only. Otherwise the entry's values become one
    // extra column, with NaN as an empty cell.
    if (e.modeColumn.empty()) return spectrumio::CsvText(facts, e.rows);
    spectrumio::ExtraColumn extra;
    extra.name = e.modeColumn;
    for (std::size_t i = 0; i < e.rows.size(); ++i) {
        const double v = i < e.values.size() ? e.values[i] : kNaN;
        extra.values.push_back(std::isnan(v) ? std::optional<double>() : std::optional<double>(v));
    }
    return spectrumio::CsvText(facts, e.rows, &extra);
}

std::string SingleFileName(const Entry& e, std::size_t number) {
    std::string name;
    for (char c : e.name) {
        const auto b = static_cast<unsigned char>(c);
        // Control characters and characters that file systems commonly refuse become _, so entry
        // "a/b" numbered 3 gives 03-a_b.csv.
        name += (b < 0x20 || b == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
                 c == '<' || c == '>' || c == '|')
                    ? '_'
                    : c;
    }
    if (name.size() > 100) name.resize(100);
    return numfmt::Format("%02d", static_cast<int>(number)) + "-" + name + ".csv";
}

ExportResult ExportSingleFiles(const std::vector<const Entry*>& entries, const std::string& folder) {
    ExportResult r;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        r.ok = false;
        r.message = "Cannot create the folder " + folder + " (" + ec.message() + ")";
        return r;
    }
    std::size_t number = 0;
    for (const Entry* e : entries) {
        if (!e) continue;
        // Numbering counts only non-null entries and starts at 1, so files run 01, 02 and on.
        const std::string path = folder + "/" + SingleFileName(*e, ++number);
        platform::FileWriteError err;
        if (!platform::WriteFileAtomically(path, SingleCsv(*e), &err)) {
            r.ok = false;
            r.message =
                "Cannot write " + path + " (" + std::error_code(err.error, std::generic_category()).message() + ")";
            return r;
        }
        // On failure, files already written stay, and r.files counts them.
        ++r.files;
    }
    return r;
}

}  // namespace mlog
