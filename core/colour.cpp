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

namespace {

void ComputeRGB(int wavelength, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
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

constexpr int FirstVisible = 380, LastVisible = 780;

// The graph colours every column of every frame: three powers per column
// were a tenth of the redraw. The colours only exist for whole nanometres
// inside the visible range, so they are worked out once, by the same code.
struct VisibleTable {
    std::uint8_t rgb[LastVisible - FirstVisible + 1][3];
    VisibleTable() {
        for (int nm = FirstVisible; nm <= LastVisible; ++nm) {
            std::uint8_t* c = rgb[nm - FirstVisible];
            ComputeRGB(nm, c[0], c[1], c[2]);
        }
    }
};

}  // namespace

void WavelengthToRGB(int wavelength, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
    if (wavelength < FirstVisible || wavelength > LastVisible) {
        red = green = blue = 0;
        return;
    }
    static const VisibleTable table;
    const std::uint8_t* c = table.rgb[wavelength - FirstVisible];
    red = c[0];
    green = c[1];
    blue = c[2];
}

}  // namespace colour
