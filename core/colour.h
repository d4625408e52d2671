// The colour the eye sees at a wavelength, for colouring the spectrum graph.
// No allocation, any thread; the visible colours are worked out once, on
// first use.
#pragma once

#include <cstdint>

namespace colour {

// Red, green and blue bytes for a wavelength in whole nanometres. Black below
// 380 nm and above 780 nm; dimmed towards both ends of the visible range.
void WavelengthToRGB(int wavelength, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);

// 0 for a component of exactly 0; otherwise 255 * (component * factor)^0.8,
// rounded to the nearest integer with halves to even.
std::uint8_t ComponentToByte(double component, double factor);

}  // namespace colour
