/*
 * Turns what the main window computed into a LightInput, turns a LightMetrics into labelled text
 * rows, and draws the CIE 1931 xy diagram and the R1–R14 bars on a platform canvas. DiagramShapeOf
 * builds the spectral locus, Planckian locus and isotherms from the tables. DrawDiagram paints
 * them under a DiagramFrame worked out from the canvas size. DrawLightPoint later paints only the
 * light's mark with a frame worked out the same way, so it lands right only on a canvas of
 * unchanged size. SampleColours gives the colours that DrawRenderingBars picks by bar index.
 */
#include "light/lightview.h"

#include <algorithm>
#include <cmath>

#include "core/numfmt.h"
#include "core/striptables.h"
#include "platform/canvas.h"

namespace light {

// These texts become LightInput::problem when the mode or the calibration is wrong.
// kNeedsCalibration is also appended to the message for a curve that does not rise.
const char* const kNeedsIrradiance =
    "Light figures need a spectrum in Relative irradiance mode (Measurement > Relative irradiance), which needs an "
    "instrument response: the camera's own response makes the colours wrong.";
const char* const kNeedsCalibration =
    "Light figures need a wavelength calibration: fill the calibration table (Camera > Show Calibration ...), "
    "Generate the curve and check Camera > Use calibration curve.";

// DrawPlanck alternates the labels by index, so the rising order here keeps neighbouring labels at
// opposite ends of their isotherms.
const std::array<double, 7> kIsothermKelvins = {2000, 2700, 3000, 4000, 5000, 6500, 10000};

namespace {

using platform::RGBToColor;

constexpr kp::TColor kAxisColour = RGBToColor(96, 96, 96);
constexpr kp::TColor kGridColour = RGBToColor(222, 222, 222);
constexpr kp::TColor kLocusColour = RGBToColor(40, 40, 40);
constexpr kp::TColor kPlanckColour = RGBToColor(0, 0, 0);

// The labelled wavelengths of the spectral locus.
constexpr int kTickNm[] = {460, 470, 480, 490, 500, 510, 520, 540, 560, 580, 600, 620, 700};

std::string Fixed(double v, int decimals) {
    // Example: Fixed(-0.04, 1) first gives "-0.0". That text holds only '-', '0' and '.', so it is
    // formatted again from 0.0 as "0.0".
    std::string s = numfmt::Format("%.*f", decimals, v);
    // A rounded -0 would show as "-0.0".
    if (s.find_first_not_of("-0.") == std::string::npos) s = numfmt::Format("%.*f", decimals, 0.0);
    return s;
}

// 0xRRGGBB of linear sRGB components, each clipped to 0..1 and encoded.
std::uint32_t EncodeSrgb(double r, double g, double b) {
    // Clamps the linear value, applies the sRGB transfer curve (straight below 0.0031308, power
    // 1/2.4 above) and rounds to 0..255. Example: 1.0 gives 255; 0.5 gives 1.055·0.749 − 0.055 ≈
    // 0.735, so 188.
    auto enc = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        return static_cast<std::uint32_t>(std::lround(std::clamp(e, 0.0, 1.0) * 255));
    };
    // Red goes to bits 16–23, green to 8–15, blue to 0–7; the top byte stays zero, and FillColours
    // sets it to opaque itself.
    return enc(r) << 16 | enc(g) << 8 | enc(b);
}

// Linear sRGB (IEC 61966-2-1) of CIE XYZ, white at Y = 1.
std::array<double, 3> LinearSrgb(double X, double Y, double Z) {
    // The results can fall below 0 or rise above 1 for chromaticities outside the sRGB gamut.
    // FillColours normalises them and EncodeSrgb clips them.
    return {3.2406 * X - 1.5372 * Y - 0.4986 * Z, -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
            0.0557 * X - 0.2040 * Y + 1.0570 * Z};
}

// Unpacks 0xRRGGBB for RGBToColor; any bits above the low 24 are masked away.
kp::TColor ToColour(std::uint32_t rgb) {
    return RGBToColor(static_cast<int>(rgb >> 16 & 0xff), static_cast<int>(rgb >> 8 & 0xff),
                      static_cast<int>(rgb & 0xff));
}

void Line(platform::Canvas& c, PixelPoint a, PixelPoint b) {
    c.MoveTo(a.x, a.y);
    c.LineTo(b.x, b.y);
    // Colours the end point in the pen colour as well, so both ends appear even where LineTo
    // leaves its last pixel out.
    c.SetPixel(b.x, b.y, c.PenColor());
}

// The x of the locus polygon's edges at height y, sorted.
void Crossings(const std::vector<LocusPoint>& locus, double y, std::vector<double>& xs) {
    // An edge counts only when exactly one of its ends lies above y. A vertex at exactly height y
    // is then counted once, and horizontal edges are skipped before they could divide by zero.
    // After sorting, xs[0]..xs[1], xs[2]..xs[3] and so on are the spans inside the polygon.
    xs.clear();
    const std::size_t n = locus.size();
    for (std::size_t i = 0; i < n; ++i) {
        const XyPoint& a = locus[i].xy;
        const XyPoint& b = locus[(i + 1) % n].xy;  // the last edge is the purple line
        if ((a.y > y) == (b.y > y)) continue;
        xs.push_back(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
    }
    std::sort(xs.begin(), xs.end());
}

// The colours inside the locus, pale so that the lines over them stay clear.
void FillColours(platform::Canvas& c, const DiagramFrame& f, const std::vector<LocusPoint>& locus) {
    QImage& img = c.Image();
    // Rows run from the frame top down to where y reaches 0, clipped to the canvas. Each row's
    // pixel centre is turned back into chromaticity y.
    const int top = f.top, bottom = std::min(c.Height(), f.top + static_cast<int>(kDiagramYMax * f.scale));
    std::vector<double> xs;
    for (int py = std::max(0, top); py < bottom; ++py) {
        const double y = kDiagramYMax - (py - f.top + 0.5) / f.scale;
        // Rows at y ≤ 0 are skipped because X and Z below divide by y.
        if (y <= 0) continue;
        Crossings(locus, y, xs);
        auto* row = reinterpret_cast<std::uint32_t*>(img.scanLine(py));
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Takes the first and last pixel whose centre lies inside the span. Example: a span
            // edge at 100.3 px gives ceil(99.8) = 100, and that pixel's centre 100.5 is inside.
            const int from = std::max(0, static_cast<int>(std::ceil(f.left + xs[k] * f.scale - 0.5)));
            const int to = std::min(c.Width() - 1, static_cast<int>(std::floor(f.left + xs[k + 1] * f.scale - 0.5)));
            for (int px = from; px <= to; ++px) {
                const double x = (px - f.left + 0.5) / f.scale;
                // The XYZ of chromaticity (x, y) at Y = 1: X = x/y and Z = (1 − x − y)/y.
                std::array<double, 3> l = LinearSrgb(x / y, 1.0, (1 - x - y) / y);
                const double top3 = std::max({l[0], l[1], l[2]});
                // Negative components become 0, and all three are divided by the largest so the
                // brightest becomes 1. That shows every hue at full strength. When no component is
                // positive, the divisor 1 leaves black.
                for (double& v : l) v = std::max(v, 0.0) / (top3 > 0 ? top3 : 1.0);
                const std::uint32_t rgb = EncodeSrgb(l[0], l[1], l[2]);
                // Mixes 11/20 of the colour with 9/20 of white in integers. Example: component 0
                // becomes 114 and 255 stays 255.
                auto pale = [](std::uint32_t v) { return (v * 11 + 255 * 9) / 20; };
                // Writes straight into the scanline, read as 32-bit pixels with alpha in the top
                // byte, and bypasses the canvas pen and brush.
                row[px] = 0xff000000u | pale(rgb >> 16 & 0xff) << 16 | pale(rgb >> 8 & 0xff) << 8 | pale(rgb & 0xff);
            }
        }
    }
}

void DrawAxes(platform::Canvas& c, const DiagramFrame& f) {
    c.SetFontSize(7);
    c.SetFontColor(kAxisColour);
    // Grid lines run every 0.1. Vertical lines and x labels stop at kDiagramXMax, so i = 9 draws
    // only the horizontal line at 0.9; the 1e-9 lets 0.8 pass despite rounding.
    for (int i = 0; i <= 9; ++i) {
        const double v = i / 10.0;
        c.SetPenColor(kGridColour);
        if (v <= kDiagramXMax + 1e-9) {
            Line(c, XyToPixel(f, {v, 0}), XyToPixel(f, {v, kDiagramYMax}));
            const PixelPoint p = XyToPixel(f, {v, 0});
            const std::string t = Fixed(v, 1);
            c.TextOut(p.x - c.TextWidth(t) / 2, p.y + 3, t);
        }
        Line(c, XyToPixel(f, {0, v}), XyToPixel(f, {kDiagramXMax, v}));
        const PixelPoint p = XyToPixel(f, {0, v});
        const std::string t = Fixed(v, 1);
        c.TextOut(p.x - c.TextWidth(t) - 4, p.y - c.TextHeight(t) / 2, t);
    }
    // The axes are drawn after the grid so they lie over it.
    c.SetPenColor(kAxisColour);
    Line(c, XyToPixel(f, {0, 0}), XyToPixel(f, {kDiagramXMax, 0}));
    Line(c, XyToPixel(f, {0, 0}), XyToPixel(f, {0, kDiagramYMax}));
    c.SetFontSize(8);
    const PixelPoint xEnd = XyToPixel(f, {kDiagramXMax, 0});
    c.TextOut(xEnd.x - c.TextWidth("x") - 2, xEnd.y - c.TextHeight("x") - 1, "x");
    const PixelPoint yEnd = XyToPixel(f, {0, kDiagramYMax});
    c.TextOut(yEnd.x + 4, yEnd.y, "y");
}

void DrawLocus(platform::Canvas& c, const DiagramFrame& f, const DiagramShape& s) {
    c.SetPenColor(kLocusColour);
    for (std::size_t i = 0; i < s.locus.size(); ++i)
        Line(c, XyToPixel(f, s.locus[i].xy), XyToPixel(f, s.locus[(i + 1) % s.locus.size()].xy));
    // Ticks point away from the white point E.
    c.SetFontSize(7);
    c.SetFontColor(kLocusColour);
    for (const LocusPoint& t : s.ticks) {
        // This is the direction from E (1/3, 1/3) to the tick point, made unit length. A point at
        // E has zero length and is skipped, and so is a NaN length, through the negated test.
        double dx = t.xy.x - 1.0 / 3, dy = t.xy.y - 1.0 / 3;
        const double len = std::hypot(dx, dy);
        if (!(len > 0)) continue;
        dx /= len;
        dy /= len;
        const PixelPoint p = XyToPixel(f, t.xy);
        // Pixel y grows downward while chromaticity y grows upward, hence the minus. The tick is 5
        // px long and its label is anchored 8 px out.
        const PixelPoint q{p.x + static_cast<int>(std::lround(5 * dx)), p.y - static_cast<int>(std::lround(5 * dy))};
        Line(c, p, q);
        const std::string label = numfmt::IntToStr(static_cast<std::int64_t>(t.nm));
        const int w = c.TextWidth(label), h = c.TextHeight(label);
        const int cx = p.x + static_cast<int>(std::lround(8 * dx)), cy = p.y - static_cast<int>(std::lround(8 * dy));
        // The label sits left of its anchor when the tick points left (dx < −0.3), right of it
        // when it points right, and centred in between; above, below or centred likewise by dy.
        c.TextOut(dx < -0.3 ? cx - w : (dx > 0.3 ? cx : cx - w / 2), dy > 0.3 ? cy - h : (dy < -0.3 ? cy : cy - h / 2),
                  label);
    }
}

void DrawPlanck(platform::Canvas& c, const DiagramFrame& f, const DiagramShape& s) {
    c.SetPenColor(kPlanckColour);
    // Consecutive points are joined; the Planckian locus is open, with no closing edge.
    for (std::size_t i = 0; i + 1 < s.planck.size(); ++i)
        Line(c, XyToPixel(f, s.planck[i]), XyToPixel(f, s.planck[i + 1]));
    c.SetFontSize(7);
    c.SetFontColor(kPlanckColour);
    for (std::size_t i = 0; i < s.isotherms.size(); ++i) {
        const Isotherm& t = s.isotherms[i];
        const PixelPoint a = XyToPixel(f, t.below), b = XyToPixel(f, t.above);
        Line(c, a, b);
        // Neighbouring isotherms lie close: their labels take turns at the two ends.
        const std::string label = numfmt::Format("%.0f K", t.kelvin);
        const int h = c.TextHeight(label);
        // Even isotherms are labelled above their 'above' end, odd ones below their 'below' end.
        if (i % 2 == 0)
            c.TextOut(b.x - c.TextWidth(label) / 2, b.y - h, label);
        else
            c.TextOut(a.x - c.TextWidth(label) / 2, a.y + 1, label);
    }
}

// Draws a white square with a smaller red one inside it and four black strokes from 6 to 9 px out
// on each side, so the mark stands out over any colour.
void DrawPoint(platform::Canvas& c, const DiagramFrame& f, const XyPoint& xy) {
    const PixelPoint p = XyToPixel(f, xy);
    c.SetBrushColor(kp::clWhite);
    c.FillRect(p.x - 5, p.y - 5, p.x + 6, p.y + 6);
    c.SetBrushColor(RGBToColor(220, 0, 0));
    c.FillRect(p.x - 3, p.y - 3, p.x + 4, p.y + 4);
    c.SetPenColor(kp::clBlack);
    Line(c, {p.x - 9, p.y}, {p.x - 6, p.y});
    Line(c, {p.x + 6, p.y}, {p.x + 9, p.y});
    Line(c, {p.x, p.y - 9}, {p.x, p.y - 6});
    Line(c, {p.x, p.y + 6}, {p.x, p.y + 9});
}

}  // namespace

// ---- The spectrum measured ----

LightInput LightInputOf(kp::State& st, const std::string& modeWord, const std::vector<measurement::Column4>* values,
                        const std::vector<std::uint8_t>* defined) {
    LightInput in;
    // The checks run in order: mode and pointers, then the calibration flag, and only then are
    // columns read. The first failing check decides the message.
    if (modeWord != kIrradianceWord || !values || !defined) {
        in.problem = kNeedsIrradiance;
        return in;
    }
    if (!st.menuChecks.usecalcumn) {
        in.problem = kNeedsCalibration;
        return in;
    }
    // Taking the shorter of the two vectors keeps a size mismatch from reading past either one.
    const int width = static_cast<int>(std::min(values->size(), defined->size()));
    for (int k = 0; k < width; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        const double nm = kp::ColumnToNm(st, k);
        const double v = (*values)[i][kp::mean];
        // Drops a column whose mean bit is clear, whose wavelength is not positive or not finite
        // (this also catches NaN), or whose value is not finite.
        if (!((*defined)[i] >> kp::mean & 1u) || !(nm > 0) || !std::isfinite(nm) || !std::isfinite(v)) continue;
        in.nm.push_back(nm);
        in.values.push_back(v);
    }
    // A falling curve is reversed whole so the wavelengths rise. Only the first and last points
    // decide, so a curve that rises and then falls is caught by the loop below.
    if (in.nm.size() >= 2 && in.nm.front() > in.nm.back()) {
        std::reverse(in.nm.begin(), in.nm.end());
        std::reverse(in.values.begin(), in.values.end());
    }
    for (std::size_t i = 1; i < in.nm.size(); ++i) {
        // Any step that does not strictly rise, equal wavelengths included, empties both vectors.
        // Example: 500.0, 501.2, 501.2 is refused at 501.2 nm.
        if (!(in.nm[i] > in.nm[i - 1])) {
            in.problem = "The calibration curve does not rise steadily from column to column (at " +
                         Fixed(in.nm[i], 1) +
                         " nm), so the columns' wavelengths are not a spectrum: " + kNeedsCalibration;
            in.nm.clear();
            in.values.clear();
            return in;
        }
    }
    // Fewer than two points left: the problem is set and the vectors stay as they are.
    if (in.nm.size() < 2) in.problem = "The spectrum has no defined values yet.";
    return in;
}

LightInput LightInputOf(kp::State& st, const measurement::Processor* processed) {
    // A null processor goes through the other overload with an empty mode word, which gives
    // kNeedsIrradiance.
    if (!processed) return LightInputOf(st, std::string(), nullptr, nullptr);
    return LightInputOf(st, measurement::NamesOf(processed->Settings().mode).word, &processed->Values(),
                        &processed->Defined());
}

std::string TablesProblem(const CieTables& t) {
    // Only the 2° observer's reason counts here. Problems with the other tables are reported per
    // figure by MeasureLight.
    if (t.cmf2Why.empty()) return {};
    return "The CIE tables cannot be read: " + t.cmf2Why +
           ". They come from the Debian package colord-data: install it (apt install colord-data).";
}

// ---- The figures ----

std::vector<FigureRow> FigureRows(const LightMetrics& m) {
    struct Entry {
        const char* key;
        const char* name;
        const Figure* figure;
        int decimals;
        double factor;
        const char* unit;
        bool sign;
    };
    // factor scales a value before formatting (purity and PAR fraction are fractions shown in %).
    // sign prefixes '+' to a non-negative result (Duv). The array is sized by kFigureCount, so a
    // change in count must change both. Example: purity 0.4567 shows as "45.7 %".
    const Entry entries[kFigureCount] = {
        {"x", "x", &m.x, 4, 1, "", false},
        {"y", "y", &m.y, 4, 1, "", false},
        {"uprime", "u\u2032", &m.uPrime, 4, 1, "", false},
        {"vprime", "v\u2032", &m.vPrime, 4, 1, "", false},
        {"cct", "CCT", &m.cctK, 0, 1, " K", false},
        {"duv", "Duv", &m.duv, 4, 1, "", true},
        {"ra", "Ra", &m.ra, 1, 1, "", false},
        {"rf", "Rf", &m.rf, 1, 1, "", false},
        {"rg", "Rg", &m.rg, 1, 1, "", false},
        {"peak", "Peak", &m.peakNm, 1, 1, " nm", false},
        {"dominant", "Dominant wavelength", &m.dominantNm, 1, 1, " nm", false},
        {"purity", "Purity", &m.purity, 1, 100, " %", false},
        {"centroid", "Centroid", &m.centroidNm, 1, 1, " nm", false},
        {"fwhm", "FWHM", &m.fwhmNm, 1, 1, " nm", false},
        {"par", "PAR fraction", &m.parFraction, 1, 100, " %", false},
    };
    std::vector<FigureRow> rows;
    rows.reserve(kFigureCount);
    for (const Entry& s : entries) {
        FigureRow r{s.key, s.name, "\u2014", {}};
        if (s.figure->value && std::isfinite(*s.figure->value)) {
            r.text = Fixed(*s.figure->value * s.factor, s.decimals);
            // Examples: 0.0031 shows as "+0.0031", while "-0.0012" stays as it is.
            if (s.sign && r.text[0] != '-') r.text = "+" + r.text;
            r.text += s.unit;
        } else {
            // A figure with neither value nor reason still gets a reason: "not defined".
            r.why = s.figure->why.empty() ? std::string("not defined") : s.figure->why;
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// ---- The chromaticity diagram ----

DiagramFrame DiagramFrameFor(int width, int height) {
    // The 30 px margin on the left holds the y labels and the 18 px one at the bottom holds the x
    // labels. One scale, the smaller fit, serves both axes, and it is at least 1. Example: 400×330
    // gives min(362/0.8, 304/0.9) = min(452.5, 337.8) = 337.8 px per unit.
    constexpr int kLeft = 30, kRight = 8, kTop = 8, kBottom = 18;
    DiagramFrame f;
    f.left = kLeft;
    f.top = kTop;
    f.scale =
        std::max(1.0, std::min((width - kLeft - kRight) / kDiagramXMax, (height - kTop - kBottom) / kDiagramYMax));
    return f;
}

PixelPoint XyToPixel(const DiagramFrame& f, const XyPoint& xy) {
    // Clamping to ±1e6 before rounding turns huge or infinite coordinates into a far pixel, not an
    // int overflow.
    auto px = [](double v) { return static_cast<int>(std::lround(std::clamp(v, -1e6, 1e6))); };
    // y = kDiagramYMax maps to f.top, and y = 0 maps to f.top + 0.9·scale.
    return {f.left + px(xy.x * f.scale), f.top + px((kDiagramYMax - xy.y) * f.scale)};
}

DiagramShape DiagramShapeOf(const CieTables& t) {
    DiagramShape s;
    // A tables problem returns the shape with empty lines; DrawDiagram then shows only the reason.
    if (const std::string why = TablesProblem(t); !why.empty()) {
        s.why = why;
        return s;
    }
    s.locus = SpectralLocus(t.cmf2);
    // A tick is a locus point whose nm equals a listed wavelength exactly. A listed wavelength
    // with no locus point gets no tick.
    for (int nm : kTickNm)
        for (const LocusPoint& p : s.locus)
            if (p.nm == nm) s.ticks.push_back(p);
    std::vector<double> kelvins;
    // 4 % steps from 1000 K give about 118 temperatures below 100000 K; 100000 K itself is added
    // so the curve reaches its end.
    for (double k = 1000; k < 100000; k *= 1.04) kelvins.push_back(k);
    kelvins.push_back(100000);
    s.planck = PlanckianLocus(t.cmf2, kelvins);
    s.isotherms = Isotherms(t.cmf2, std::vector<double>(kIsothermKelvins.begin(), kIsothermKelvins.end()), 0.03);
    // Fewer than three points make no polygon. why is set, but the other lines are kept.
    if (s.locus.size() < 3) s.why = "The spectral locus cannot be made from the CIE tables.";
    return s;
}

// Even-odd test: the crossings at the point's height left of it flip inside. Example: crossings at
// 0.1 and 0.6 give x = 0.3 inside (one flip) and x = 0.7 outside (two).
bool InsideLocus(const std::vector<LocusPoint>& locus, const XyPoint& xy) {
    std::vector<double> xs;
    Crossings(locus, xy.y, xs);
    bool inside = false;
    for (double x : xs)
        if (x < xy.x) inside = !inside;
    return inside;
}

void DrawDiagram(platform::Canvas& c, const DiagramShape& shape, const std::optional<XyPoint>& point) {
    c.BeginUpdate();
    c.SetBrushColor(kp::clWhite);
    // The canvas is cleared on both paths, so a missing shape shows its reason on white.
    c.FillRect(0, 0, c.Width(), c.Height());
    c.SetPenWidth(1);
    const DiagramFrame f = DiagramFrameFor(c.Width(), c.Height());
    if (!shape.why.empty() || shape.locus.size() < 3) {
        c.SetFontSize(8);
        c.SetFontColor(kp::clBlack);
        c.TextOut(8, 8, shape.why.empty() ? std::string("No spectral locus.") : shape.why);
        c.EndUpdate();
        return;
    }
    // Layers go from bottom to top: colours, grid and axes, locus, Planckian locus. The mark comes
    // last, through DrawLightPoint, after this update has ended.
    FillColours(c, f, shape.locus);
    DrawAxes(c, f);
    DrawLocus(c, f, shape);
    DrawPlanck(c, f, shape);
    c.EndUpdate();
    if (point) DrawLightPoint(c, *point);
}

void DrawLightPoint(platform::Canvas& c, const XyPoint& xy) {
    // A non-finite chromaticity draws no mark.
    if (!std::isfinite(xy.x) || !std::isfinite(xy.y)) return;
    c.BeginUpdate();
    DrawPoint(c, DiagramFrameFor(c.Width(), c.Height()), xy);
    c.EndUpdate();
}

// ---- R1–R14 ----

std::vector<std::uint32_t> SampleColours(const CieTables& t) {
    // Any missing table or grid of wrong length gives an empty list, and DrawRenderingBars then
    // paints every bar grey.
    if (!t.cmf2Why.empty() || !t.tcsWhy.empty() || !t.s012Why.empty() || t.tcs.size() < 14 ||
        t.cmf2[0].size() != kGridSize || t.s012[0].size() != kGridSize)
        return {};
    // white is D65's Y, so each sample gets XYZ relative to that white at Y = 1.
    const Grid d65 = Daylight(6504, t.s012);
    double white = 0;
    for (std::size_t i = 0; i < d65.size(); ++i) white += d65[i] * t.cmf2[1][i];
    if (!(white > 0)) return {};
    std::vector<std::uint32_t> colours;
    for (std::size_t s = 0; s < 14; ++s) {
        const Grid& r = t.tcs[s];
        // One sample of wrong length empties the whole list rather than leaving a gap, because
        // bars take their colour by index.
        if (r.size() != kGridSize) return {};
        double X = 0, Y = 0, Z = 0;
        for (std::size_t i = 0; i < d65.size(); ++i) {
            const double p = d65[i] * r[i] / white;
            X += p * t.cmf2[0][i];
            Y += p * t.cmf2[1][i];
            Z += p * t.cmf2[2][i];
        }
        // The XYZ is not normalised here; EncodeSrgb clips any out-of-gamut components.
        const std::array<double, 3> l = LinearSrgb(X, Y, Z);
        colours.push_back(EncodeSrgb(l[0], l[1], l[2]));
    }
    return colours;
}

bool HasRendering(const LightMetrics& m) {
    return std::any_of(m.r.begin(), m.r.end(), [](const Figure& f) { return f.value.has_value(); });
}

void DrawRenderingBars(platform::Canvas& c, const LightMetrics& m, const std::vector<std::uint32_t>& colours) {
    c.BeginUpdate();
    c.SetBrushColor(kp::clWhite);
    c.FillRect(0, 0, c.Width(), c.Height());
    c.SetPenWidth(1);
    constexpr int kLeft = 30, kRight = 6, kTop = 16, kBottom = 18;
    // lo is the lowest multiple of 50 at or below the smallest defined value, never above 0 and
    // never below −200; hi is always 100. Example: a lowest value of −37 gives floor(−0.74)·50 =
    // −50, so the axis runs from −50 to 100. yOf clamps values below −200 to the bottom.
    double lo = 0;
    for (const Figure& f : m.r)
        if (f.value) lo = std::min(lo, std::floor(*f.value / 50) * 50);
    lo = std::max(lo, -200.0);
    const double hi = 100;
    const int plotH = std::max(1, c.Height() - kTop - kBottom);
    auto yOf = [&](double v) {
        return kTop + static_cast<int>(std::lround((hi - std::clamp(v, lo, hi)) / (hi - lo) * plotH));
    };
    c.SetFontSize(7);
    c.SetFontColor(kAxisColour);
    // The 1e-9 tolerance makes sure the line at 100 is drawn.
    for (double v = lo; v <= hi + 1e-9; v += 50) {
        const int y = yOf(v);
        c.SetPenColor(v == 0 ? kAxisColour : kGridColour);
        Line(c, {kLeft, y}, {c.Width() - kRight, y});
        const std::string t = Fixed(v, 0);
        c.TextOut(kLeft - c.TextWidth(t) - 4, y - c.TextHeight(t) / 2, t);
    }
    // Fourteen equal slots; each bar fills the middle 70 %, leaving 15 % on each side.
    const double slot = static_cast<double>(c.Width() - kLeft - kRight) / 14;
    const int zero = yOf(0);
    for (int i = 0; i < 14; ++i) {
        const int x1 = kLeft + static_cast<int>(std::lround(i * slot + slot * 0.15));
        const int x2 = kLeft + static_cast<int>(std::lround((i + 1) * slot - slot * 0.15));
        const Figure& f = m.r[static_cast<std::size_t>(i)];
        const std::string name = "R" + numfmt::IntToStr(i + 1);
        c.SetFontColor(kp::clBlack);
        c.TextOut((x1 + x2 - c.TextWidth(name)) / 2, c.Height() - kBottom + 3, name);
        if (!f.value) {
            // An undefined R shows a dash just above the zero line instead of a bar.
            c.TextOut((x1 + x2 - c.TextWidth("\u2014")) / 2, zero - c.TextHeight("\u2014") - 1, "\u2014");
            continue;
        }
        const int y = yOf(*f.value);
        const std::uint32_t rgb =
            static_cast<std::size_t>(i) < colours.size() ? colours[static_cast<std::size_t>(i)] : 0x909090u;
        c.SetBrushColor(ToColour(rgb));
        // The bar spans from the zero line to the value, upward for positive values and downward
        // for negative ones; the +1 includes the zero row.
        c.FillRect(x1, std::min(y, zero), x2, std::max(y, zero) + 1);
        c.SetPenColor(kAxisColour);
        c.MoveTo(x1, std::min(y, zero));
        c.LineTo(x2 - 1, std::min(y, zero));
        c.LineTo(x2 - 1, std::max(y, zero));
        c.LineTo(x1, std::max(y, zero));
        c.LineTo(x1, std::min(y, zero));
        const std::string t = Fixed(*f.value, 0);
        const int th = c.TextHeight(t);
        // The number sits above a bar that goes up and below one that goes down.
        c.TextOut((x1 + x2 - c.TextWidth(t)) / 2, *f.value >= 0 ? y - th - 1 : y + 1, t);
    }
    c.EndUpdate();
}

}  // namespace light
