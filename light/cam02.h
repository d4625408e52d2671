// CIECAM02 (CIE 159:2004) under average surround, and CAM02-UCS (Luo, Cui
// and Li 2006), as TM-30 uses them. Plain values: any thread.
#pragma once

#include <array>

namespace light {

struct Cam02Correlates {
    double j = 0;  // lightness J
    double c = 0;  // chroma C
    double h = 0;  // hue angle h in degrees, [0, 360)
    double m = 0;  // colourfulness M
};

struct Cam02Ucs {
    double j = 0, a = 0, b = 0;  // J', a', b'
};

class Cam02 {
  public:
    // white: the adopted white's XYZ; la: the adapting luminance in cd/m²;
    // yb: the background's relative luminance; d: the degree of adaptation
    // (0-1), or below 0 to have it follow from la as CIECAM02 does.
    Cam02(const std::array<double, 3>& white, double la, double yb, double d);
    Cam02Correlates Correlates(const std::array<double, 3>& xyz) const;
    Cam02Ucs Ucs(const std::array<double, 3>& xyz) const;

  private:
    // The post-adaptation cone responses R'a, G'a, B'a.
    std::array<double, 3> Adapted(const std::array<double, 3>& xyz) const;

    double fl_ = 0, n_ = 0, nbb_ = 0, z_ = 0, aw_ = 1;
    std::array<double, 3> gain_{};
};

}  // namespace light
