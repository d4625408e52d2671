#include "core/colour.h"

#include <cmath>

namespace colour {

std::uint8_t ComponentToByte(double component, double factor) {
    if (component == 0.0) return 0;
    const double x = component * factor;
    // 1^0.8 is exactly 1: the middle of the visible range needs no power.
    const double v = x == 1.0 ? 255.0 : 255.0 * std::pow(x, 0.8);
    return static_cast<std::uint8_t>(std::nearbyint(v));  // default rounding mode: halves to even
}

void WavelengthToRGB(int wavelength, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
    const double w = wavelength;
    double r = 0, g = 0, b = 0;
    if (wavelength >= 380 && wavelength <= 439) {
        r = (440 - w) / 60;
        b = 1;
    } else if (wavelength >= 440 && wavelength <= 489) {
        g = (w - 440) / 50;
        b = 1;
    } else if (wavelength >= 490 && wavelength <= 509) {
        g = 1;
        b = (510 - w) / 20;
    } else if (wavelength >= 510 && wavelength <= 579) {
        r = (w - 510) / 70;
        g = 1;
    } else if (wavelength >= 580 && wavelength <= 644) {
        r = 1;
        g = (645 - w) / 65;
    } else if (wavelength >= 645 && wavelength <= 780) {
        r = 1;
    }

    double f = 0;
    if (wavelength >= 380 && wavelength <= 419)
        f = 0.3 + 0.7 * (w - 380) / 40;
    else if (wavelength >= 420 && wavelength <= 700)
        f = 1;
    else if (wavelength >= 701 && wavelength <= 780)
        f = 0.3 + 0.7 * (780 - w) / 80;

    red = ComponentToByte(r, f);
    green = ComponentToByte(g, f);
    blue = ComponentToByte(b, f);
}

}  // namespace colour
