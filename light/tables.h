// The CIE tables the light metrics need, read at run time from the files of
// Debian's colord-data (see light/README.md for why they are not shipped),
// and the 1 nm grid every table is brought onto.
//
// Plain functions and values: any thread.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace light {

// Where colord-data puts its tables.
constexpr const char* kColordRoot = "/usr/share/colord";
// Where the 99 colour evaluation samples of ANSI/IES TM-30 are looked for: a
// CGATS spectral table like colord's ref/CIE-TCS.sp (SAMPLE_ID and SPEC_<nm>
// fields, 99 sets of reflectances from 0 to 1). No Debian package ships them.
constexpr const char* kTm30SamplesFile = "/usr/share/orvex/TM30-CES.sp";

// Every table is held on one grid: whole nanometres from kGridFirstNm to
// kGridLastNm (the range of colord's colour matching functions).
constexpr int kGridFirstNm = 360;
constexpr int kGridLastNm = 830;
constexpr int kGridSize = kGridLastNm - kGridFirstNm + 1;
using Grid = std::vector<double>;  // kGridSize values; index = nm - kGridFirstNm

// samples (at the rising wavelengths nm) on the grid: evenly spaced samples
// with a whole step of 2 nm or more (the 5 nm tables) are interpolated after
// Sprague (1880), as CIE 167 recommends for evenly spaced data; others
// linearly. Outside [nm.front(), nm.back()] a grid point takes `outside`.
// nm and samples have the same size, at least 2.
Grid OnGrid(const std::vector<double>& nm, const std::vector<double>& samples, double outside = 0);
// As OnGrid, always linearly (the daylight components are tabulated for
// linear interpolation).
Grid OnGridLinear(const std::vector<double>& nm, const std::vector<double>& samples, double outside = 0);

// A table that could not be read leaves its grids empty and says why.
struct CieTables {
    std::array<Grid, 3> cmf2;   // CIE 1931 2° x̄ ȳ z̄
    std::array<Grid, 3> cmf10;  // CIE 1964 10° x̄10 ȳ10 z̄10
    std::vector<Grid> tcs;      // the 14 test colour samples of CIE 13.3
    std::array<Grid, 3> s012;   // the daylight components S0, S1, S2
    std::vector<Grid> ces;      // the 99 TM-30 colour evaluation samples
    std::string cmf2Why, cmf10Why, tcsWhy, s012Why, cesWhy;
};

// Reads the tables from colordRoot (cmf/, ref/) and the TM-30 samples from
// cesFile. Never fails as a whole: what is missing is named in its *Why.
CieTables LoadCieTables(const std::string& colordRoot = kColordRoot, const std::string& cesFile = kTm30SamplesFile);

}  // namespace light
