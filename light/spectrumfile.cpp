/*
 * Parses spectrum CSV text into rising wavelength and value vectors, and wraps that parser with a
 * file reader that vets the path first. ReadSpectrumCsvText reads the lines once. The first line
 * that is neither blank nor a comment decides the columns: a numeric first cell means two
 * headerless columns, otherwise the line is a header searched for nm and irradiance or mean. Every
 * later line is a data row. Any error returns a fresh SpectrumFile that holds only the message, so
 * no partial data escapes.
 */
#include "light/spectrumfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace light {
namespace {

// Strips quotes and carriage returns with the blanks, so quoted header names and CRLF lines
// compare as plain text.
std::string Trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r\"");
    if (a == std::string::npos) return {};
    const std::size_t b = s.find_last_not_of(" \t\r\"");
    return s.substr(a, b - a + 1);
}

// Splits at every comma with no quoting rules; even an empty line gives one cell, so cells[0]
// always exists.
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        cells.push_back(Trim(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) return cells;
        start = comma + 1;
    }
}

// strtod must consume the whole cell and give a finite, in-range result: "12abc", "inf", "nan" and
// "1e999" are refused.
bool Number(const std::string& cell, double& v) {
    if (cell.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtod(cell.c_str(), &end);
    return end == cell.c_str() + cell.size() && errno != ERANGE && std::isfinite(v);
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

SpectrumFile ReadSpectrumCsvText(const std::string& text) {
    SpectrumFile r;
    const auto fail = [&r](int line, const std::string& why) {
        r = SpectrumFile{};
        r.message = (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + why;
        return r;
    };
    std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
    int lineNo = 0;
    int nmCol = -1, valueCol = -1;
    bool columnsKnown = false;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        // A comment must start at the first character; skipped lines are still counted for
        // messages.
        if (Trim(line).empty() || line[0] == '#') continue;
        const std::vector<std::string> cells = Cells(line);
        if (!columnsKnown) {
            columnsKnown = true;
            double v = 0;
            // Without a header this line is data and falls through to the row handling below.
            if (Number(cells[0], v)) {
                if (cells.size() != 2)
                    return fail(lineNo,
                                std::to_string(cells.size()) +
                                    " columns and no header naming them (two columns, nm and value, need none)");
                nmCol = 0;
                valueCol = 1;
                r.column = "the second column";
            } else {
                std::vector<std::string> names;
                for (const std::string& c : cells) names.push_back(Lower(c));
                const auto find = [&names](const char* name) {
                    const auto it = std::find(names.begin(), names.end(), name);
                    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
                };
                nmCol = find("nm");
                if ((valueCol = find("irradiance")) >= 0)
                    r.column = "irradiance";
                else if ((valueCol = find("mean")) >= 0)
                    r.column = "mean";
                // Only for exactly two columns lacking nm or a value name: "Wavelength,Power"
                // reads column 0 as nm and reports "Power".
                if (names.size() == 2 && (nmCol < 0 || valueCol < 0)) {
                    // Any two named columns: wavelength, then value.
                    nmCol = 0;
                    valueCol = 1;
                    r.column = cells[1].empty() ? "the second column" : cells[1];
                }
                if (nmCol < 0) return fail(lineNo, "the header names no \"nm\" column");
                if (valueCol < 0)
                    return fail(lineNo, "the header names neither an \"irradiance\" nor a \"mean\" column");
                continue;
            }
        }
        // Rows may have more cells than needed, only not fewer than the highest column read.
        const std::size_t need = static_cast<std::size_t>(std::max(nmCol, valueCol)) + 1;
        if (cells.size() < need)
            return fail(lineNo, std::to_string(cells.size()) + " cells where " + std::to_string(need) + " are needed");
        const std::string& nmCell = cells[static_cast<std::size_t>(nmCol)];
        const std::string& valueCell = cells[static_cast<std::size_t>(valueCol)];
        double nm = 0, value = 0;
        if (!Number(nmCell, nm)) return fail(lineNo, "the wavelength '" + nmCell + "' is not a number");
        // Skipped before the order check, so the row neither adds a point nor affects the
        // direction test.
        if (valueCell.empty()) continue;  // undefined there
        if (!Number(valueCell, value)) return fail(lineNo, "the value '" + valueCell + "' is not a number");
        // The product's sign compares this step with the previous one: 400, 401, 400 gives (−1)(1)
        // = −1 and fails; a repeat gives 0.
        if (r.nm.size() >= 2 && (nm - r.nm.back()) * (r.nm.back() - r.nm[r.nm.size() - 2]) <= 0)
            return fail(lineNo, "the wavelengths go back and forth or repeat");
        // With one point there is no step yet, so only an exact repeat can be caught.
        if (r.nm.size() == 1 && nm == r.nm.back()) return fail(lineNo, "the wavelength repeats");
        r.nm.push_back(nm);
        r.values.push_back(value);
    }
    if (r.nm.size() < 2) return fail(0, "fewer than two rows with a wavelength and a value");
    // A series that passed the check falls throughout, so reversing both vectors together makes it
    // rising.
    if (r.nm[1] < r.nm[0]) {
        std::reverse(r.nm.begin(), r.nm.end());
        std::reverse(r.values.begin(), r.values.end());
    }
    r.ok = true;
    return r;
}

SpectrumFile ReadSpectrumCsvFile(const std::string& path) {
    SpectrumFile r;
    struct stat s {};
    // Existence, type and size are checked before any byte is read.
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
    // Bounds the whole-file read below at MaxSpectrumCsvBytes (32 MiB).
    if (static_cast<std::size_t>(s.st_size) > MaxSpectrumCsvBytes) {
        r.message = path + ": larger than a spectrum can be";
        return r;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        r.message = path + ": cannot be opened";
        return r;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    r = ReadSpectrumCsvText(text);
    if (!r.ok) r.message = path + ": " + r.message;
    return r;
}

}  // namespace light
