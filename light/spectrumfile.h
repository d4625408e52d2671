// The spectrum whose light metrics are wanted, read from a CSV file: the
// program's CSV export (its "# key: value" lines, the header row, and the
// "irradiance" column where it has one, else "mean"), or any CSV of two
// columns, wavelength in nm and value, with or without a header line.
//
// Plain functions, no state: any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace light {

struct SpectrumFile {
    bool ok = false;
    std::string message;     // when !ok: what is wrong, with the line number
    std::vector<double> nm;  // rising
    std::vector<double> values;
    std::string column;  // the column the values come from ("irradiance", "mean", or the second)
};

constexpr std::size_t MaxSpectrumCsvBytes = 32u << 20;

// A row whose value cell is empty (a value the export leaves undefined) is
// skipped. Wavelengths that fall throughout (a flipped scale) are turned
// round. Refused: rows that are not numbers, wavelengths that go back and
// forth or repeat, a header that names no column to read, fewer than two rows.
SpectrumFile ReadSpectrumCsvText(const std::string& text);

// Reads the regular file at path (at most MaxSpectrumCsvBytes) as
// ReadSpectrumCsvText; messages start with the path.
SpectrumFile ReadSpectrumCsvFile(const std::string& path);

}  // namespace light
