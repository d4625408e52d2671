// Number helpers used by every text the program shows or writes.
// All formatting uses the point as decimal separator, whatever the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace numfmt {

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
// NaN gives 0; values beyond the int64 range give its nearest end.
std::int64_t Round(double x);
// Drops the fraction (towards zero); NaN and out-of-range values as Round.
std::int64_t Trunc(double x);

// printf-like formatting with two differences that every text relies on:
// the decimal separator is always the point, and a float conversion without a
// precision ("%f", "%e", "%g") takes two decimals, so "%f" of 1.5 is "1.50".
// Only doubles may be passed for float conversions and ints/longs for %d.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Like Format, into the caller's buffer and without allocating (for the frame
// path): no default precision is added, so every float conversion must name
// its own. The text is cut to size - 1 bytes; returns what snprintf returns.
int FormatInto(char* buf, std::size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// General form: at most 15 significant digits, no trailing zeros, no
// trailing point ("1", "0.5", "1.1"); exponent form below 1E-4 and from 1E15
// on, written "1.5E-16", "1E20" (no plus sign, no leading exponent zeros).
std::string FloatToStr(double x);

// Integer to decimal text.
std::string IntToStr(std::int64_t v);

}  // namespace numfmt
