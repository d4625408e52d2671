// A reader of the spectral tables in the IT8/CGATS text layout that Debian's
// colord-data ships (colour matching functions, illuminants, test colour
// samples): keyword lines, a BEGIN_DATA_FORMAT block naming the fields, and a
// BEGIN_DATA block with one set (a row) after another.
//
// Only spectral tables are read: the fields SPEC_<nm> (one per wavelength,
// rising) and at most one text field (SAMPLE_ID, say) naming each set. Where
// the keywords SPECTRAL_START_NM, SPECTRAL_END_NM and SPECTRAL_BANDS are all
// given, they set the wavelengths (evenly spaced) and the field names only
// count: colord names the fields of its 1 nm tables in thousandths of a nm.
// Anything else a damaged file may hold is refused with a message that names
// the file and what is wrong; the reader never reads past its input.
//
// Plain functions, no state: any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace light {

struct SpectralSets {
    std::vector<double> nm;                 // the wavelengths of the SPEC_ fields, rising
    std::vector<std::string> names;         // per set: its SAMPLE_ID (or other text field), else ""
    std::vector<std::vector<double>> sets;  // per set: one value per wavelength
};

struct SetsResult {
    bool ok = false;
    std::string message;  // when !ok: "<name>: what is wrong"
    SpectralSets table;
};

// Files larger than this are refused (the tables are a few kilobytes).
constexpr std::size_t MaxCgatsBytes = 4u << 20;

// Parses text; name is used in messages (the file's path).
SetsResult ParseCgatsSpectra(const std::string& text, const std::string& name);

// Reads the regular file at path and parses it.
SetsResult ReadCgatsSpectra(const std::string& path);

}  // namespace light
