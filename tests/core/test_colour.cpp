/*
 * Checks colour::WavelengthToRGB against a table of wavelengths and their expected bytes, across
 * both ends of the visible range and far outside it. It also checks ComponentToByte on zero, full
 * and partial components.
 */
#include <gtest/gtest.h>

#include "core/colour.h"

namespace {

TEST(WavelengthColour, KnownWavelengths) {
    const struct {
        int w, r, g, b;
    } rows[] = {
        {379, 0, 0, 0},    {380, 97, 0, 97},   {400, 131, 0, 181},         {419, 109, 0, 251},    {420, 106, 0, 255},
        {439, 10, 0, 255}, {440, 0, 0, 255},   {465, 0, 146, 255},         {490, 0, 255, 255},    {500, 0, 255, 146},
        {510, 0, 255, 0},  {550, 163, 255, 0}, {580, 255, 255, 0},         {600, 255, 190, 0},    {644, 255, 9, 0},
        {645, 255, 0, 0},  {700, 255, 0, 0},   {701, 253, 0, 0},           {740, 181, 0, 0},      {780, 97, 0, 0},
        {781, 0, 0, 0},    {-5, 0, 0, 0},      {-2147483647 - 1, 0, 0, 0}, {2147483647, 0, 0, 0},
    };
    // The extreme int rows and -5 must come out black, like 379 and 781 just past either end.
    for (const auto& row : rows) {
        // The outputs start at 1, so a row expecting 0 also proves the call wrote that component.
        std::uint8_t r = 1, g = 1, b = 1;
        colour::WavelengthToRGB(row.w, r, g, b);
        EXPECT_EQ(r, row.r) << row.w;
        EXPECT_EQ(g, row.g) << row.w;
        EXPECT_EQ(b, row.b) << row.w;
    }
}

TEST(WavelengthColour, ComponentToByte) {
    EXPECT_EQ(colour::ComponentToByte(0.0, 0.7), 0);
    EXPECT_EQ(colour::ComponentToByte(0.0, 1e300), 0);  // the factor is not looked at
    EXPECT_EQ(colour::ComponentToByte(1.0, 1.0), 255);
    EXPECT_EQ(colour::ComponentToByte(1.0, 0.3), 97);
    EXPECT_EQ(colour::ComponentToByte(0.5, 1.0), 146);  // 255 * 0.5^0.8 = 146.49
}

}  // namespace
