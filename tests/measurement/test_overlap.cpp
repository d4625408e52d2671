// A saved spectrum's wavelengths against the strip's columns, as the
// reference wave matches them.
#include <gtest/gtest.h>

#include <vector>

#include "measurement/overlap.h"

using namespace measurement;

namespace {

// n values from first, step apart.
std::vector<double> Steps(double first, double step, int n) {
    // Builds n values, first + step * i for i = 0..n - 1; a negative step gives falling
    // wavelengths.
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(first + step * i);
    return v;
}

TEST(ReferenceOverlap, ColumnsCoveredByWavelengthOrByPixel) {
    // Strip columns 0..90 at 380, 385 .. 830 nm.
    const std::vector<double> strip = Steps(380, 5, 91);  // 380 .. 830 nm
    struct Case {
        const char* what;
        std::vector<double> nm, pixel;
        int covered;
        bool byPixel;
    };
    // Rising wavelengths cover the strip columns inside the file's range, ends included: 300..380
    // reaches only column 380, and 300..600 covers 380..600, (600 - 380) / 5 + 1 = 45 columns.
    // Falling wavelengths, and a single row, switch to matching by pixel: pixels 60..89 cover 30
    // columns, pixels 91..95 lie past column 90.
    const Case cases[] = {
        {"all below the strip", Steps(200, 5, 20), Steps(0, 1, 20), 0, false},
        {"all above the strip", Steps(835, 1, 10), Steps(0, 1, 10), 0, false},
        {"ends where the strip begins", Steps(300, 10, 9), Steps(0, 1, 9), 1, false},
        {"the lower half", Steps(300, 10, 31), Steps(0, 1, 31), 45, false},
        {"wider than the strip", Steps(300, 1, 700), Steps(0, 1, 700), 91, false},
        {"falling wavelengths, pixels inside", Steps(600, -1, 30), Steps(60, 1, 30), 30, true},
        {"falling wavelengths, pixels beyond", Steps(600, -1, 5), Steps(91, 1, 5), 0, true},
        {"one row", {500}, {3}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WavelengthOverlap o = OverlapOf(c.nm, c.pixel, strip);
        EXPECT_EQ(o.columns, 91);
        EXPECT_EQ(o.covered, c.covered);
        EXPECT_EQ(o.byPixel, c.byPixel);
        // The refusal text is given exactly when no column is covered.
        EXPECT_EQ(NoOverlapText(o).empty(), c.covered > 0);
    }
}

TEST(ReferenceOverlap, RefusalNamesBothRanges) {
    const WavelengthOverlap o = OverlapOf(Steps(200, 5, 20), Steps(0, 1, 20), Steps(380, 5, 91));
    // Wavelength ranges are printed to one decimal from the first and last values of each side.
    EXPECT_EQ(NoOverlapText(o),
              "The file's wavelengths 200.0 - 295.0 nm and the strip's 380.0 - 830.0 nm have none in common");
    const WavelengthOverlap p = OverlapOf(Steps(600, -1, 5), Steps(91, 1, 5), Steps(380, 5, 91));
    // Matched by pixel, the text gives pixel and column ranges as whole numbers and says why
    // pixels were used.
    EXPECT_EQ(NoOverlapText(p),
              "The file's pixels 91 - 95 and the strip's columns 0 - 90 have none in common (the wavelengths do not "
              "rise, so the columns are matched by pixel)");
    // An empty strip covers nothing and does not read beyond its columns.
    EXPECT_EQ(OverlapOf(Steps(200, 5, 20), Steps(0, 1, 20), {}).covered, 0);
}

}  // namespace
