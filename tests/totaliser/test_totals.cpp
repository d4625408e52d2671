/*
 * Tests the pure text helpers of the totaliser: SI prefix scaling in FormatSI, the fallback for
 * formats other than a single float conversion, the one-decimal noise texts, and UpdateTexts
 * filling every total but touching the noise texts only while noise detection is on.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/konstatyapremenne.h"
#include "totaliser/totals.h"

namespace {

// The threshold is strict, so 999 keeps the blank prefix; with the trailing space of the format
// that gives two trailing spaces.
TEST(FormatSI, PrefixByMagnitude) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0.00  "},
        {999, "999.00  "},
        {1000, "1.00 K"},
        {999999, "1000.00 K"},
        {1000000, "1.00 M"},
        {1234567, "1.23 M"},
        {1000000000, "1000.00 M"},  // one billion itself is not above the G threshold
        {1000000001, "1.00 G"},
        {2147483647, "2.15 G"},
        {999999999999, "1000.00 G"},
        {1e12, "1.00 T"},
        {1e13, "10.00 T"},
        {1e16, "10.00 P"},
        {1e19, "10.00 E"},
        {1e22, "10.00 Z"},
        {1e25, "10.00 Y"},
        {-1500, "-1.50 K"},
        {0.5, "0.50  "},
    };
    // The value is streamed on failure so that the failing row can be identified.
    for (const auto& c : cases) EXPECT_EQ(totaliser::FormatSI(c.value, "%.2f "), c.text) << c.value;
}

// 1234.7 scales to 1.2347 K; every rejected format falls back to "%.2f " and gives "1.23 K".
TEST(FormatSI, FormatMustBeOneFloatConversion) {
    const struct {
        const char* format;
        const char* text;
    } cases[] = {
        {"%.3f", "1.235K"}, {"%8.1f|", "     1.2|K"}, {"%.1f%% ", "1.2% K"},   {"%s", "1.23 K"},
        {"%d", "1.23 K"},   {"%n", "1.23 K"},         {"%.2f %.2f", "1.23 K"}, {"no conversion", "1.23 K"},
        {"", "1.23 K"},     {"%", "1.23 K"},          {"%99999.2f", "1.23 K"},
    };
    for (const auto& c : cases) EXPECT_EQ(totaliser::FormatSI(1234.7, c.format), c.text) << c.format;
}

// 12.25 is expected as "12.2", a tie that rounds to the even digit.
TEST(NoiseText, OneDecimalAndColourLetter) {
    EXPECT_EQ(totaliser::NoiseText(3.5, 'R'), "3.5 R");
    EXPECT_EQ(totaliser::NoiseText(0, 'R'), "0.0 R");
    EXPECT_EQ(totaliser::NoiseText(12.25, 'G'), "12.2 G");
    EXPECT_EQ(totaliser::NoiseText(255, 'B'), "255.0 B");
}

// The state starts with an invalid "%s" format, and UpdateTexts must overwrite it with the
// default.
TEST(UpdateTexts, TotalsAlwaysNoiseOnlyWhenDetected) {
    kp::State st;
    st.siNumberFormat = "%s";
    st.totalRed = 1000;
    st.totalGreen = 999999;
    st.totalBlue = 1000000;
    st.totalAll = 0;
    st.noiseRed = 3.5;
    st.noiseGreen = 0;
    st.noiseBlue = 1.25;

    // With detection off, noiseUpdated stays false and the noise strings are left empty.
    st.detectNoise = false;
    totaliser::TotaliserTexts t = totaliser::UpdateTexts(st);
    EXPECT_EQ(st.siNumberFormat, "%.2f ");
    EXPECT_EQ(t.totredl, "1.00 K");
    EXPECT_EQ(t.totgreenl, "1000.00 K");
    EXPECT_EQ(t.totbluel, "1.00 M");
    EXPECT_EQ(t.totall, "0.00  ");
    EXPECT_FALSE(t.noiseUpdated);
    EXPECT_EQ(totaliser::WindowHeight(st.detectNoise), 161);

    st.detectNoise = true;
    t = totaliser::UpdateTexts(st);
    EXPECT_TRUE(t.noiseUpdated);
    EXPECT_EQ(t.noiseredl, "3.5 R");
    EXPECT_EQ(t.noisegreenl, "0.0 G");
    EXPECT_EQ(t.noisebluel, "1.2 B");
    EXPECT_EQ(totaliser::WindowHeight(st.detectNoise), 260);
    st.detectNoise = false;
}

}  // namespace
