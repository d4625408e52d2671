/*
 * Tests numfmt's conversion of doubles to int64, Round and Trunc, including clamping of
 * out-of-range values and NaN. It checks Format's printf-style output, which must keep a decimal
 * point under a comma locale. It also checks FloatToStr's general form, which switches to E
 * notation for very small and large magnitudes.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>

#include "core/numfmt.h"

using numfmt::Format;

TEST(NumFmt, RoundHalvesToEven) {
    const struct {
        double in;
        std::int64_t out;
    } rows[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.25, 0}, {1.5, 2}, {0.5, 0}, {2.6, 3}, {-0.4, 0}};
    // The 0.5, 1.5, 2.5 and -2.5 rows show ties going to the even neighbour, not away from zero.
    for (const auto& r : rows) EXPECT_EQ(numfmt::Round(r.in), r.out) << r.in;
    EXPECT_EQ(numfmt::Trunc(-2.7), -2);
    EXPECT_EQ(numfmt::Trunc(2.7), 2);
    // Out of range: the nearest end, never an undefined conversion.
    EXPECT_EQ(numfmt::Round(1e300), INT64_MAX);
    EXPECT_EQ(numfmt::Round(-1e300), INT64_MIN);
    EXPECT_EQ(numfmt::Trunc(9.3e18), INT64_MAX);
    // NaN has no nearest end, so it gives 0.
    EXPECT_EQ(numfmt::Round(std::nan("")), 0);
}

TEST(NumFmt, FloatConversionsDefaultToTwoDecimalsWithPoint) {
    // A comma locale (scripts/deps generates it) must not leak into texts and files.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the locale de_DE.UTF-8 is not installed";
    EXPECT_EQ(Format("%f", 1.5), "1.50");
    EXPECT_EQ(Format("%d\t%f", 3, 625.0), "3\t625.00");
    // Rounding 19.99 to one decimal carries into the integer digit.
    EXPECT_EQ(Format("%.1f", 19.99), "20.0");
    EXPECT_EQ(Format("%.2f px/nm", 1070.0 / 450), "2.38 px/nm");
    EXPECT_EQ(Format("%5.1f%%  &Help", 3.25), "  3.2%  &Help");
    EXPECT_EQ(Format("%s=%d", "a", 5), "a=5");
    // Restores the C locale so later tests in the process do not run under the comma locale.
    std::setlocale(LC_ALL, "C");
}

TEST(NumFmt, FloatToStrGeneralForm) {
    EXPECT_EQ(numfmt::FloatToStr(1.0), "1");
    EXPECT_EQ(numfmt::FloatToStr(0.5), "0.5");
    EXPECT_EQ(numfmt::FloatToStr(1.1), "1.1");
    EXPECT_EQ(numfmt::FloatToStr(1.0 + 0.1 + 0.1), "1.2");
    double zoom = 1.0;  // ten zoom-out steps of 0.1, added in extended precision
    // Each step rounds the long double difference back to double, so ten steps leave a residue of
    // about 1.44e-16 instead of 0.
    for (int i = 0; i < 10; ++i) zoom = static_cast<double>(zoom - 0.1L);
    // 0.0001 is printed positionally but 1e-5 in E form, and 1e15 in E form while a 15-digit
    // integer is not.
    const struct {
        double in;
        const char* out;
    } rows[] = {
        {zoom, "1.44327637948555E-16"},
        {1e-5, "1E-5"},
        {0.0001, "0.0001"},
        {-2.5e-7, "-2.5E-7"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {123456789012345.0, "123456789012345"},
        {0.0, "0"},
        {-3.0, "-3"},
        {1e-300, "1E-300"},
    };
    for (const auto& r : rows) EXPECT_EQ(numfmt::FloatToStr(r.in), r.out) << r.out;
}
