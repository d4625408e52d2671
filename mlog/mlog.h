// The measurement log: spectra the user kept (with "Keep" or by exporting
// them), each with its time, name, source, display mode, the facts of its
// settings and its data, kept in the configuration folder so that they
// survive a restart, shown again over the live graph, and exported together.
//
// Plain values and functions, no windows, no Qt: any thread (one writer of a
// log folder at a time).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "spectrumio/spectrum.h"

namespace mlog {

enum class Source { Picture, Camera, File };
const char* SourceWord(Source source);  // "picture", "camera", "file"
std::optional<Source> SourceFromWord(const std::string& word);

struct Entry {
    std::uint64_t id = 0;  // given by the log; never used again for another entry
    std::time_t when = 0;  // UTC
    std::string name;
    Source source = Source::Camera;
    std::string mode = "intensity";  // the display mode's word ("intensity", "absorbance", ...)
    std::string modeColumn;          // the CSV column of the mode's values; empty: intensity (the mean)
    spectrumio::Facts facts;         // as the CSV export writes them
    // One row per strip column, with its wavelength, and the value the mode
    // showed there (NaN where it was undefined).
    spectrumio::Rows rows;
    std::vector<double> values;
};

constexpr std::size_t DefaultMaximum = 200;
constexpr std::size_t MaximumLimit = 100000;

struct AddResult {
    std::uint64_t id = 0;
    std::size_t dropped = 0;  // the oldest entries dropped to stay within the maximum
    std::string message;      // says how many were dropped; empty when none
};

// The entries, oldest first, at most Maximum() of them.
class Log {
  public:
    const std::vector<Entry>& Entries() const { return entries_; }
    std::size_t Maximum() const { return maximum_; }
    // A maximum of 0 is taken as 1, above MaximumLimit as MaximumLimit; the
    // oldest entries beyond it are dropped (the message says how many).
    AddResult SetMaximum(std::size_t maximum);
    // Adds entry as the newest (with a new id; an empty name becomes
    // "Spectrum <id>"), dropping the oldest past the maximum.
    AddResult Add(Entry entry);
    // False when no entry has the id.
    bool Rename(std::uint64_t id, const std::string& name);
    bool Delete(std::uint64_t id);
    const Entry* Find(std::uint64_t id) const;
    std::uint64_t NextId() const { return nextId_; }
    // For the loader: an entry with its own id, kept in order of ids.
    void Restore(Entry entry);
    // Ids below next are not given again (their entries may be gone).
    void ReserveIdsBelow(std::uint64_t next) { nextId_ = std::max(nextId_, next); }

  private:
    std::size_t Trim();
    std::vector<Entry> entries_;
    std::size_t maximum_ = DefaultMaximum;
    std::uint64_t nextId_ = 1;
};

// ---- On disk: <folder>/index and one file per entry, <folder>/entry-<id>.txt ----
// The index names the maximum and the entries in order; each entry file is
// whole or not there (every file is written atomically). Lines are
// "key<TAB>value"; numbers are written with the point and read back exactly.

std::string EntryFileName(std::uint64_t id);
std::string EntryText(const Entry& entry);
// nullopt (with *why) when the text is not a whole entry file.
std::optional<Entry> EntryFromText(const std::string& text, std::string* why);
std::string IndexText(const Log& log);

struct LoadResult {
    Log log;
    // Empty when everything was read; otherwise what was damaged and what
    // was recovered, for the user.
    std::string message;
};
// A missing folder is an empty log. A damaged index is rebuilt from the
// entry files; a damaged entry file is left out (and named in the message).
LoadResult LoadLog(const std::string& folder);

struct SaveResult {
    bool ok = true;
    std::string message;
};
// Writes the index and the file of every entry whose file is missing or
// whose id is in changed, and removes entry files no longer in the log.
SaveResult SaveLog(const Log& log, const std::string& folder, const std::vector<std::uint64_t>& changed = {});

// ---- Exports ----
// The common grid of entries: from the lowest to the highest wavelength of
// them all, at the finest mean spacing of any one entry (capped at
// MaxGridPoints points). Empty when no entry has two distinct wavelengths.
std::vector<double> CommonGrid(const std::vector<const Entry*>& entries);
constexpr std::size_t MaxGridPoints = 200000;

// An entry's values at nm: linear between the two columns around it; NaN
// outside its range or next to an undefined value.
double ValueAt(const Entry& entry, double nm);

// One CSV: "# key: value" lines (program, export time, grid, and per entry
// its name, time, mode, source), then the header "nm,<name>,..." and a row
// per grid point; an empty cell outside an entry's range or where undefined.
std::string CombinedCsv(const std::vector<const Entry*>& entries, std::time_t now, const std::string& program);

// The entry in the CSV export's own format (its facts, the eight columns and
// the mode's column when the mode is not intensity).
std::string SingleCsv(const Entry& entry);
// "<nn>-<name>.csv" with characters unsafe in a file name replaced.
std::string SingleFileName(const Entry& entry, std::size_t number);

struct ExportResult {
    bool ok = true;
    std::string message;
    std::size_t files = 0;
};
// Every entry as SingleCsv into folder (created when missing).
ExportResult ExportSingleFiles(const std::vector<const Entry*>& entries, const std::string& folder);

}  // namespace mlog
