/*
 * Parses spectral tables in a keyword, format and data text layout into wavelengths, optional set
 * names and per-set values. ParseCgatsSpectra walks the lines once as a small state machine,
 * collecting field names and value words in order. After the walk it checks the structure, maps
 * the fields to wavelengths, may replace the wavelengths from the range keywords, and cuts the
 * flat value list into sets. Any failure clears the result and returns a message prefixed with the
 * given name. ReadCgatsSpectra checks the path with stat before reading the file whole and passing
 * its text to the parser.
 */
#include "light/cgats.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace light {
namespace {

// The words of a line; a double-quoted text is one word (without its quotes).
// false: a quote that is not closed.
bool Words(const std::string& line, std::vector<std::string>& words) {
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // The carriage return counts as space, so lines ending in CR LF split the same as LF-only
        // lines.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // A quote opens a text only at the start of a word; a quote inside an unquoted word stays
        // part of that word.
        if (c == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos) return false;
            // A pair of quotes with nothing between them yields an empty word.
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        words.push_back(line.substr(i, end - i));
        i = end;
    }
    return true;
}

bool Number(const std::string& word, double& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(word.c_str(), &end);
    // The whole word must parse: "12abc" stops early and fails, "1e999" overflows with ERANGE and
    // fails, and "nan" parses but fails the isfinite check.
    return end == word.c_str() + word.size() && errno != ERANGE && std::isfinite(value);
}

// The wavelength of a SPEC_<nm> field.
bool SpectralField(const std::string& field, double& nm) {
    // rfind at position 0 tests the prefix: "SPEC_550" gives 550, while "SPEC_" fails because
    // Number refuses an empty word.
    return field.rfind("SPEC_", 0) == 0 && Number(field.substr(5), nm) && nm > 0 && nm < 1e6;
}

}  // namespace

SetsResult ParseCgatsSpectra(const std::string& text, const std::string& name) {
    SetsResult r;
    // Resets r so that no partly filled table escapes, and returns it, so each failure is a single
    // return fail(...).
    const auto fail = [&r, &name](const std::string& why) {
        r = SetsResult{};
        r.message = name + ": " + why;
        return r;
    };
    enum class Part { Keywords, Format, Data, Done } part = Part::Keywords;
    std::vector<std::string> fields, values;
    // -1 means the keyword was not given, so the set count goes unchecked.
    long declaredSets = -1;
    double start = 0, end = 0, bands = 0;  // SPECTRAL_START_NM, SPECTRAL_END_NM, SPECTRAL_BANDS (0: not given)
    std::istringstream in(text);
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        std::vector<std::string> words;
        if (!Words(line, words)) return fail("line " + std::to_string(lineNo) + " has an unclosed quote");
        // Blank lines and lines whose first word begins with '#' are skipped in every part.
        if (words.empty() || words.front().front() == '#') continue;
        const std::string& first = words.front();
        switch (part) {
            case Part::Keywords:
                // Keywords are read only outside the blocks; after END_DATA_FORMAT the state
                // returns here, so keywords between the two blocks still count. Unknown keywords
                // are ignored.
                if (first == "BEGIN_DATA_FORMAT") {
                    part = Part::Format;
                } else if (first == "BEGIN_DATA") {
                    if (fields.empty()) return fail("the data begin before their format (no BEGIN_DATA_FORMAT)");
                    part = Part::Data;
                } else if (first == "NUMBER_OF_SETS" && words.size() > 1) {
                    double n = 0;
                    // The count must be a whole number from 0 to 1e6, so the cast to long is
                    // exact.
                    if (!Number(words[1], n) || n < 0 || n != std::floor(n) || n > 1e6)
                        return fail("NUMBER_OF_SETS is not a count: '" + words[1] + "'");
                    declaredSets = static_cast<long>(n);
                } else if ((first == "SPECTRAL_START_NM" || first == "SPECTRAL_END_NM" || first == "SPECTRAL_BANDS") &&
                           words.size() > 1) {
                    double n = 0;
                    if (!Number(words[1], n) || n <= 0 || n > 1e6)
                        return fail(first + " is not a positive number: '" + words[1] + "'");
                    (first == "SPECTRAL_START_NM" ? start : first == "SPECTRAL_END_NM" ? end : bands) = n;
                }
                break;
            case Part::Format:
                if (first == "END_DATA_FORMAT") {
                    part = Part::Keywords;
                    continue;
                }
                // The field names may span several lines and are appended in order.
                fields.insert(fields.end(), words.begin(), words.end());
                break;
            case Part::Data:
                if (first == "END_DATA") {
                    part = Part::Done;
                    continue;
                }
                // The values are flattened with no regard to line breaks; sets are cut later by
                // the number of fields.
                values.insert(values.end(), words.begin(), words.end());
                break;
            case Part::Done:
                break;
        }
    }
    // The order matters: an unclosed format block is reported as such before the empty-fields
    // check could misname it.
    if (part == Part::Format) return fail("END_DATA_FORMAT is missing");
    if (fields.empty()) return fail("no BEGIN_DATA_FORMAT block: not a spectral table");
    if (part == Part::Keywords) return fail("no BEGIN_DATA block");
    if (part == Part::Data) return fail("END_DATA is missing (the file is cut short?)");

    // The fields: wavelengths, and at most one naming text.
    int nameField = -1;
    std::vector<int> columnOf;  // per wavelength: its field
    SpectralSets& t = r.table;
    // Each field is a rising SPEC_ wavelength, or the first non-spectral field, which becomes the
    // name column; a second non-spectral field fails.
    for (std::size_t f = 0; f < fields.size(); ++f) {
        double nm = 0;
        if (SpectralField(fields[f], nm)) {
            // The comparison is <=, so a repeated wavelength is refused as well as a falling one.
            if (!t.nm.empty() && nm <= t.nm.back())
                return fail("the wavelengths of the fields do not rise at " + fields[f]);
            t.nm.push_back(nm);
            columnOf.push_back(static_cast<int>(f));
        } else if (nameField < 0) {
            nameField = static_cast<int>(f);
        } else {
            return fail("field '" + fields[f] + "' is not a wavelength (SPEC_<nm>)");
        }
    }
    if (t.nm.size() < 2) return fail("fewer than two wavelengths (SPEC_<nm> fields)");
    // The range keywords, where given, hold the wavelengths: colord writes
    // the field names of its 1 nm tables in thousandths of a nanometre.
    if (start > 0 && end > 0 && bands > 0) {
        if (bands != static_cast<double>(t.nm.size()) || end <= start)
            return fail("SPECTRAL_START_NM, SPECTRAL_END_NM and SPECTRAL_BANDS do not match the " +
                        std::to_string(t.nm.size()) + " SPEC_ fields");
        // Even spacing: start 380, end 780 and 401 bands give 380 + 400k/400, that is 380, 381, …
        // 780.
        for (std::size_t k = 0; k < t.nm.size(); ++k)
            t.nm[k] = start + (end - start) * static_cast<double>(k) / (bands - 1);
    }
    // For example, 7 values under 3 fields fail, because they leave a partial set.
    if (values.size() % fields.size() != 0)
        return fail(std::to_string(values.size()) + " values do not make whole sets of " +
                    std::to_string(fields.size()) + " fields");
    const std::size_t sets = values.size() / fields.size();
    if (sets == 0) return fail("the data block holds no set");
    if (declaredSets >= 0 && static_cast<std::size_t>(declaredSets) != sets)
        return fail("NUMBER_OF_SETS is " + std::to_string(declaredSets) + " but the data hold " + std::to_string(sets));
    for (std::size_t s = 0; s < sets; ++s) {
        const std::size_t base = s * fields.size();
        // An empty name is pushed when there is no name field, so names and sets always have the
        // same length.
        t.names.push_back(nameField >= 0 ? values[base + static_cast<std::size_t>(nameField)] : std::string());
        std::vector<double> set(t.nm.size());
        for (std::size_t k = 0; k < t.nm.size(); ++k) {
            // columnOf[k] is the field index of wavelength k inside the set's row of values.
            const std::string& word = values[base + static_cast<std::size_t>(columnOf[k])];
            if (!Number(word, set[k]))
                return fail("set " + std::to_string(s + 1) + ", " + fields[static_cast<std::size_t>(columnOf[k])] +
                            ": '" + word + "' is not a number");
        }
        t.sets.push_back(std::move(set));
    }
    r.ok = true;
    return r;
}

SetsResult ReadCgatsSpectra(const std::string& path) {
    SetsResult r;
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0) {
        // Not the C library's text: that follows the desktop's language.
        r.message =
            path + (errno == ENOENT ? ": no such file" : ": cannot be read (error " + std::to_string(errno) + ")");
        return r;
    }
    if (!S_ISREG(s.st_mode)) {
        r.message = path + ": not a regular file";
        return r;
    }
    if (static_cast<std::size_t>(s.st_size) > MaxCgatsBytes) {
        r.message = path + ": larger than a spectral table can be";
        return r;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that fails to open leaves failbit without eofbit, so it is reported here.
    if (!in.good() && !in.eof()) {
        r.message = path + ": cannot be read";
        return r;
    }
    return ParseCgatsSpectra(text, path);
}

}  // namespace light
