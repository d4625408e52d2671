/*
 * Counts how many strip columns a loaded spectrum can supply values for, and words the refusal
 * when there are none. OverlapOf records the file, strip and pixel ranges. It then counts covered
 * columns by wavelength when both wavelength lists strictly rise, and otherwise by rounding each
 * file pixel to a column index. NoOverlapText reads that result and returns empty unless the count
 * is zero.
 */
#include "measurement/overlap.h"

#include <algorithm>
#include <cmath>

#include "core/numfmt.h"

namespace measurement {

namespace {

bool Rising(const std::vector<double>& x) {
    // Fewer than two values, or any equal or falling neighbour, counts as not rising; the negated
    // test also makes a NaN fail.
    if (x.size() < 2) return false;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (!(x[i] > x[i - 1])) return false;
    return true;
}

void Range(const std::vector<double>& x, double& low, double& high) {
    if (x.empty()) return;
    const auto mm = std::minmax_element(x.begin(), x.end());
    low = *mm.first;
    high = *mm.second;
}

}  // namespace

WavelengthOverlap OverlapOf(const std::vector<double>& fileNm, const std::vector<double>& filePixel,
                            const std::vector<double>& columnNm) {
    WavelengthOverlap o;
    o.columns = static_cast<int>(columnNm.size());
    Range(fileNm, o.fileLow, o.fileHigh);
    Range(columnNm, o.stripLow, o.stripHigh);
    Range(filePixel, o.pixelLow, o.pixelHigh);
    if (Rising(fileNm) && Rising(columnNm)) {
        for (double nm : columnNm)
            if (nm >= fileNm.front() && nm <= fileNm.back()) ++o.covered;
        return o;
    }
    o.byPixel = true;
    std::vector<char> hit(columnNm.size(), 0);
    for (double px : filePixel) {
        const double p = std::round(px);
        // Pixel 3.4 rounds to column 3. Rounded pixels outside 0..columns-1 are ignored, and
        // repeated pixels mark a column only once.
        if (p >= 0 && p < static_cast<double>(hit.size())) hit[static_cast<std::size_t>(p)] = 1;
    }
    o.covered = static_cast<int>(std::count(hit.begin(), hit.end(), 1));
    return o;
}

std::string NoOverlapText(const WavelengthOverlap& o) {
    if (o.covered > 0) return std::string();
    if (o.byPixel)
        return numfmt::Format(
            "The file's pixels %.0f - %.0f and the strip's columns 0 - %d have none in common (the wavelengths "
            "do not rise, so the columns are matched by pixel)",
            o.pixelLow, o.pixelHigh, std::max(o.columns - 1, 0));
    return numfmt::Format("The file's wavelengths %.1f - %.1f nm and the strip's %.1f - %.1f nm have none in common",
                          o.fileLow, o.fileHigh, o.stripLow, o.stripHigh);
}

}  // namespace measurement
