// What the Light window shows, without the window: the diagram's mapping and
// lines, the diagram and bars drawn, the sample colours, the figure texts and
// the spectrum taken from the measurement.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <cmath>

#include "core/striptables.h"
#include "light/lightview.h"
#include "platform/canvas.h"

namespace {

bool ColordInstalled() {
    struct stat s {};
    return ::stat((std::string(light::kColordRoot) + "/cmf/CIE1931-2deg-XYZ.cmf").c_str(), &s) == 0;
}

#define SKIP_WITHOUT_COLORD()                                                                   \
    if (!ColordInstalled())                                                                     \
    GTEST_SKIP() << "the CIE tables of colord-data are not installed in " << light::kColordRoot \
                 << " (scripts/deps installs them)"

const light::CieTables& Tables() {
    static const light::CieTables t = light::LoadCieTables();
    return t;
}

QRgb At(const QImage& img, light::PixelPoint p) { return img.pixel(p.x, p.y) & 0xffffff; }

TEST(LightDiagram, MapsXyOntoOneScaleInsideTheImage) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{420, 460}, {800, 300}, {200, 900}, {5, 5}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const light::DiagramFrame f = light::DiagramFrameFor(w, h);
        ASSERT_GE(f.scale, 1.0);
        const light::PixelPoint o = light::XyToPixel(f, {0, 0}), far = light::XyToPixel(f, {0.8, 0.9});
        EXPECT_EQ(o.x, f.left);
        EXPECT_EQ(far.y, f.top);
        // One scale for x and y: a circle stays a circle.
        EXPECT_EQ(far.x - o.x, static_cast<int>(std::lround(0.8 * f.scale)));
        EXPECT_EQ(o.y - far.y, static_cast<int>(std::lround(0.9 * f.scale)));
        if (w >= 100 && h >= 100) {
            EXPECT_LT(far.x, w);
            EXPECT_LT(o.y, h);
        }
        // y grows upwards.
        EXPECT_LT(light::XyToPixel(f, {0.3, 0.5}).y, light::XyToPixel(f, {0.3, 0.4}).y);
    }
    // Numbers that are not a point do not overflow the pixel.
    const light::PixelPoint p = light::XyToPixel(light::DiagramFrameFor(420, 460), {1e300, -1e300});
    EXPECT_GT(p.x, 0);
    EXPECT_GT(p.y, 0);
}

TEST(LightDiagram, LinesComeFromTheTables) {
    SKIP_WITHOUT_COLORD();
    const light::DiagramShape s = light::DiagramShapeOf(Tables());
    ASSERT_TRUE(s.why.empty()) << s.why;
    ASSERT_EQ(s.locus.size(), 321u);  // 380-700 nm by 1 nm
    EXPECT_EQ(s.locus.front().nm, 380);
    std::vector<int> ticks;
    for (const light::LocusPoint& t : s.ticks) ticks.push_back(static_cast<int>(t.nm));
    EXPECT_EQ(ticks, (std::vector<int>{460, 470, 480, 490, 500, 510, 520, 540, 560, 580, 600, 620, 700}));
    // CIE 15: 520 nm lies at x 0.0743, y 0.8338.
    EXPECT_NEAR(s.ticks[6].xy.x, 0.0743, 0.0005);
    EXPECT_NEAR(s.ticks[6].xy.y, 0.8338, 0.0005);
    EXPECT_TRUE(light::InsideLocus(s.locus, {1.0 / 3, 1.0 / 3}));
    EXPECT_TRUE(light::InsideLocus(s.locus, {0.45, 0.41}));
    EXPECT_FALSE(light::InsideLocus(s.locus, {0.7, 0.7}));
    EXPECT_FALSE(light::InsideLocus(s.locus, {0.05, 0.05}));  // below the violet end
    EXPECT_FALSE(light::InsideLocus(s.locus, {0.4, 0.1}));    // beyond the purple line
    ASSERT_GE(s.planck.size(), 100u);
    // 1000 K and a far blue end; the Planckian locus passes illuminant A (2856 K).
    EXPECT_NEAR(s.planck.front().x, 0.6528, 0.001);
    EXPECT_LT(s.planck.back().x, 0.26);
    double nearest = 1;
    for (const light::XyPoint& p : s.planck) nearest = std::min(nearest, std::hypot(p.x - 0.4476, p.y - 0.4074));
    EXPECT_LT(nearest, 0.003);
    ASSERT_EQ(s.isotherms.size(), light::kIsothermKelvins.size());
    for (const light::Isotherm& t : s.isotherms) EXPECT_GT(t.above.y, t.below.y) << t.kelvin;
}

TEST(LightDiagram, DrawsColoursLociAndTheLight) {
    SKIP_WITHOUT_COLORD();
    const light::DiagramShape s = light::DiagramShapeOf(Tables());
    QImage img(420, 460, QImage::Format_RGB32);
    platform::Canvas c(&img);
    const light::XyPoint d65{0.3127, 0.3290};
    light::DrawDiagram(c, s, d65);
    const light::DiagramFrame f = light::DiagramFrameFor(img.width(), img.height());
    EXPECT_EQ(At(img, light::XyToPixel(f, d65)), 0xdc0000u);              // the light
    EXPECT_EQ(At(img, light::XyToPixel(f, s.locus[160].xy)), 0x282828u);  // 540 nm on the locus
    EXPECT_EQ(At(img, light::XyToPixel(f, {0.72, 0.75})), 0xffffffu);     // outside
    const QColor green(At(img, light::XyToPixel(f, {0.23, 0.63})));       // inside, off the lines
    EXPECT_GT(green.green(), green.red());
    EXPECT_GT(green.green(), green.blue());
    // The Planckian locus at 2856 K, between two of its points.
    EXPECT_EQ(At(img, light::XyToPixel(f, {0.4476, 0.4074})), 0u);

    // Without the tables: their reason, and nothing else.
    light::DiagramShape none;
    none.why = "missing";
    light::DrawDiagram(c, none, d65);
    EXPECT_EQ(At(img, light::XyToPixel(f, d65)), 0xffffffu);
}

TEST(LightBars, SampleColoursAreTheSamplesUnderDaylight) {
    SKIP_WITHOUT_COLORD();
    const std::vector<std::uint32_t> c = light::SampleColours(Tables());
    ASSERT_EQ(c.size(), 14u);
    auto r = [&](int i) { return static_cast<int>(c[static_cast<std::size_t>(i - 1)] >> 16 & 0xff); };
    auto g = [&](int i) { return static_cast<int>(c[static_cast<std::size_t>(i - 1)] >> 8 & 0xff); };
    auto b = [&](int i) { return static_cast<int>(c[static_cast<std::size_t>(i - 1)] & 0xff); };
    // TCS09 strong red, TCS10 strong yellow, TCS11 strong green, TCS12 strong blue.
    EXPECT_GT(r(9), 2 * g(9));
    EXPECT_GT(r(9), 2 * b(9));
    EXPECT_GT(std::min(r(10), g(10)), 2 * b(10));
    EXPECT_GT(g(11), r(11));
    EXPECT_GT(g(11), b(11));
    EXPECT_GT(b(12), 2 * r(12));
    // TCS13, light skin, is light and reddish.
    EXPECT_GT(r(13), 180);
    EXPECT_GT(r(13), b(13));
    EXPECT_TRUE(light::SampleColours(light::CieTables{}).empty());
}

TEST(LightBars, BarsInTheSampleColoursWithAGapForAnUndefinedIndex) {
    light::LightMetrics m;
    for (std::size_t i = 0; i < 14; ++i) m.r[i].value = 90.0 - 10.0 * static_cast<double>(i);  // down to -40
    m.r[2] = light::Figure{std::nullopt, "because"};
    std::vector<std::uint32_t> colours(14, 0x123456);
    colours[0] = 0xff0000;
    QImage img(400, 170, QImage::Format_RGB32);
    platform::Canvas c(&img);
    light::DrawRenderingBars(c, m, colours);
    // The middle of R1's bar (left margin 30, 14 slots), just above the zero
    // line; the scale runs from -50 (below R13's -30) to 100, so the zero line
    // is 100 / 150 of the plot below its top (16).
    const int slot = (400 - 30 - 6) / 14, x1 = 30 + slot / 2;
    const int zero = 16 + (170 - 16 - 18) * 100 / 150;
    EXPECT_EQ(img.pixel(x1, zero - 5) & 0xffffff, 0xff0000u);
    // R3 has no bar; R13 (-30) hangs below the zero line.
    EXPECT_EQ(img.pixel(30 + 2 * slot + slot / 2, zero - 5) & 0xffffff, 0xffffffu);
    EXPECT_EQ(img.pixel(30 + 12 * slot + slot / 2, zero + 5) & 0xffffff, 0x123456u);
    EXPECT_TRUE(light::HasRendering(m));
    EXPECT_FALSE(light::HasRendering(light::LightMetrics{}));
}

TEST(LightFigures, NumbersWithUnitsOrTheReason) {
    light::LightMetrics m;
    m.x.value = 0.44757;
    m.cctK.value = 2856.4;
    m.duv.value = 0.00012;
    m.ra.value = 99.96;
    m.purity.value = 0.5;
    m.parFraction.value = 0.25;
    m.fwhmNm.value = 23.04;
    m.dominantNm.value = -0.0;  // rounds to 0, shown without a sign
    m.peakNm = light::Figure{std::nullopt, "no band"};
    const std::vector<light::FigureRow> rows = light::FigureRows(m);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(light::kFigureCount));
    auto text = [&](const char* key) {
        for (const light::FigureRow& r : rows)
            if (std::string(r.key) == key) return r.text + "|" + r.why;
        return std::string("missing ") + key;
    };
    EXPECT_EQ(text("x"), "0.4476|");
    EXPECT_EQ(text("cct"), "2856 K|");
    EXPECT_EQ(text("duv"), "+0.0001|");
    EXPECT_EQ(text("ra"), "100.0|");
    EXPECT_EQ(text("purity"), "50.0 %|");
    EXPECT_EQ(text("par"), "25.0 %|");
    EXPECT_EQ(text("fwhm"), "23.0 nm|");
    EXPECT_EQ(text("dominant"), "0.0 nm|");
    EXPECT_EQ(text("peak"), "\u2014|no band");
    EXPECT_EQ(text("rf"), "\u2014|not defined");
}

class LightInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        st.stripWidth = 6;
        st.menuChecks.usecalcumn = true;
        for (int k = 0; k < 6; ++k) st.calibratedNm[static_cast<std::size_t>(k)] = 700 - 50 * k;  // falls
        values.assign(6, measurement::Column4{0, 0, 0, 0});
        for (int k = 0; k < 6; ++k) values[static_cast<std::size_t>(k)][kp::mean] = 10 + k;
        defined.assign(6, 0xf);
    }
    kp::State st;
    std::vector<measurement::Column4> values;
    std::vector<std::uint8_t> defined;
};

TEST_F(LightInputTest, OnlyARelativeIrradianceOnACalibratedScale) {
    for (const char* word : {"intensity", "dark-corrected", "transmittance", "absorbance", ""}) {
        EXPECT_EQ(light::LightInputOf(st, word, &values, &defined).problem, light::kNeedsIrradiance) << word;
    }
    EXPECT_EQ(light::LightInputOf(st, nullptr).problem, light::kNeedsIrradiance);
    st.menuChecks.usecalcumn = false;
    EXPECT_EQ(light::LightInputOf(st, "irradiance", &values, &defined).problem, light::kNeedsCalibration);
}

TEST_F(LightInputTest, TheDefinedColumnsAtRisingWavelengths) {
    defined[1] = 0x7;                    // mean not defined
    st.calibratedNm[4] = 0;              // past the curve's table
    values[5][kp::mean] = std::nan("");  // not a number
    const light::LightInput in = light::LightInputOf(st, "irradiance", &values, &defined);
    EXPECT_TRUE(in.problem.empty()) << in.problem;
    EXPECT_EQ(in.nm, (std::vector<double>{550, 600, 700}));
    EXPECT_EQ(in.values, (std::vector<double>{13, 12, 10}));

    st.calibratedNm[2] = 720;  // turns back
    EXPECT_NE(light::LightInputOf(st, "irradiance", &values, &defined).problem.find("does not rise"),
              std::string::npos);
    defined.assign(6, 0);
    EXPECT_FALSE(light::LightInputOf(st, "irradiance", &values, &defined).problem.empty());
}

TEST(LightViewTables, MissingTablesNameTheFileAndThePackage) {
    const light::CieTables t = light::LoadCieTables("/nonexistent/colord");
    const std::string why = light::TablesProblem(t);
    EXPECT_NE(why.find("/nonexistent/colord/cmf/CIE1931-2deg-XYZ.cmf"), std::string::npos) << why;
    EXPECT_NE(why.find("colord-data"), std::string::npos) << why;
    EXPECT_FALSE(light::DiagramShapeOf(t).why.empty());
}

}  // namespace
