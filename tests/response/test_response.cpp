// The instrument's response from a lamp of known spectrum, the relative
// irradiance it corrects spectra to, and its place in the configuration.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "light/metrics.h"
#include "measurement/measurement.h"
#include "platform/inifile.h"
#include "response/sensitivity.h"
#include "storage/measurementconfig.h"

namespace {

using measurement::Column4;
using measurement::DisplayMode;
using Spectrum = std::function<double(double nm)>;

// A camera that sees little blue and red: steep fall-offs at both ends and a
// dip where its colour filters cross.
double Camera(double nm) {
    const double blue = 1 / (1 + std::exp(-(nm - 445) / 9)), red = 1 / (1 + std::exp((nm - 655) / 11));
    return blue * red * (1 - 0.35 * std::exp(-std::pow((nm - 500) / 25, 2)));
}

double Led(double nm) {
    return std::exp(-std::pow((nm - 452) / 11, 2)) + 0.75 * std::exp(-std::pow((nm - 565) / 55, 2));
}

Spectrum Blackbody(double k) {
    return [k](double nm) { return response::Planck(nm, k); };
}

constexpr int W = 640, H = 5;
constexpr double Dark = 6;  // the camera's black level, counts

std::vector<double> Wavelengths() {
    std::vector<double> nm(W);
    for (int k = 0; k < W; ++k) nm[k] = 380 + 0.5 * k;  // 380 .. 699.5 nm
    return nm;
}

// Which camera sees the light, and at which wavelengths its strip columns lie.
struct Optics {
    std::vector<double> nm;
    Spectrum camera;
};
const Optics& Steep() {
    static const Optics s{Wavelengths(), Camera};
    return s;
}

// One frame's strip means of a light through the camera: per column H rows
// with noise of 1.5 counts, each read as a whole count 0..255, above the dark.
// peakCounts is the brightest column's level above the dark.
std::vector<Column4> Frame(const Spectrum& light, double peakCounts, std::mt19937& rng, const Optics& s = Steep()) {
    const std::vector<double>& nm = s.nm;
    double top = 0;
    for (double x : nm) top = std::max(top, light(x) * s.camera(x));
    std::normal_distribution<double> noise(0, 1.5);
    std::vector<Column4> f(nm.size());
    for (std::size_t k = 0; k < nm.size(); ++k) {
        const double level = Dark + (top > 0 ? peakCounts * light(nm[k]) * s.camera(nm[k]) / top : 0.0);
        double sum = 0;
        for (int r = 0; r < H; ++r) sum += std::clamp(std::round(level + noise(rng)), 0.0, 255.0);
        f[k].fill(sum / H);
    }
    return f;
}

measurement::StoredSpectrum Averaged(const Spectrum& light, double peakCounts, int frames, std::mt19937& rng,
                                     const std::vector<std::uint8_t>& saturated, const Optics& s = Steep()) {
    const int w = static_cast<int>(s.nm.size());
    measurement::FrameAverager a;
    a.Reset(w, frames);
    for (int i = 0; i < frames; ++i) a.Add(Frame(light, peakCounts, rng, s).data(), saturated.data(), w);
    return a.Result(measurement::StripGeometry{std::max(w, 640), 480, 0, 200, w, H, kp::stStrip, false}, kp::NotSet);
}

// The corrected spectrum of a sample through the processor in relative irradiance.
measurement::Processor Irradiance(const measurement::StoredResponse& r, const measurement::StoredSpectrum& dark,
                                  const std::vector<std::vector<Column4>>& frames) {
    const int w = frames.empty() ? 0 : static_cast<int>(frames.front().size());
    measurement::Processor p;
    p.Configure(w, {DisplayMode::Irradiance, static_cast<int>(frames.size()), 0}, &dark, nullptr, &r);
    const std::vector<std::uint8_t> none(static_cast<std::size_t>(w), 0);
    for (const auto& f : frames) p.AddFrame(f.data(), none.data(), w);
    return p;
}

// A lamp's response, then a second light corrected with it: its shape from
// 450 to 650 nm within 3 % of the truth, and columns the camera hardly sees
// left undefined rather than amplified.
TEST(Response, CorrectsAnotherLightToItsTrueShape) {
    std::ostringstream file;  // a lamp file: Planck at 3200 K, with a header line
    file << "wavelength_nm,radiance\n";
    for (int nm = 350; nm <= 720; nm += 2) file << nm << "," << response::Planck(nm, 3200) * 1e-6 << "\n";
    const auto tungsten = [](double nm) { return response::Planck(nm, 2800) * response::TungstenEmissivity(nm, 2800); };
    struct Case {
        const char* name;
        Spectrum lamp;
        response::KnownLamp known;
        Spectrum sample;
    };
    response::KnownLamp fromFile;
    fromFile.fromFile = true;
    fromFile.name = "lamp.csv";
    fromFile.spectrum = response::ReadLampSpectrumText(file.str());
    ASSERT_TRUE(fromFile.spectrum.ok) << fromFile.spectrum.message;
    const Case cases[] = {
        {"2856 K lamp, 4000 K sample", Blackbody(2856), {false, 2856, false, {}, {}}, Blackbody(4000)},
        {"2856 K lamp, LED sample", Blackbody(2856), {false, 2856, false, {}, {}}, Led},
        {"tungsten lamp, LED sample", tungsten, {false, 2800, true, {}, {}}, Led},
        {"lamp file, 4000 K sample", Blackbody(3200), fromFile, Blackbody(4000)},
    };
    const std::vector<double> nm = Wavelengths();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(7);
        std::vector<std::uint8_t> saturated(W, 0);
        saturated[300] = 1;  // a clipped column of the lamp
        // The dark's noise is subtracted from every spectrum: 100 frames keep it
        // well under 1 % where the LED gives 7 % of its peak.
        const measurement::StoredSpectrum dark = Averaged([](double) { return 0.0; }, 0, 100, rng, saturated);
        const measurement::StoredSpectrum lamp = Averaged(c.lamp, 220, 20, rng, saturated);
        const response::ResponseResult r = response::ComputeResponse(nm, response::DarkCorrectedMean(lamp, &dark),
                                                                     lamp.saturated, c.known, lamp.geometry);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.response.values[300], 0.0) << "a saturated column of the lamp";
        for (int k = 0; k < W; ++k) {
            // Where the camera gives under 3 % of its best, nothing is defined.
            if (Camera(nm[k]) < 0.03) {
                EXPECT_EQ(r.response.values[k], 0.0) << nm[k];
            }
        }
        // 40 scans: where the LED gives 7 % of its peak the noise of fewer
        // frames alone would reach 3 %.
        std::vector<std::vector<Column4>> frames;
        for (int i = 0; i < 40; ++i) frames.push_back(Frame(c.sample, 200, rng));
        const measurement::Processor p = Irradiance(r.response, dark, frames);
        // The shape: the corrected values and the truth, each scaled to its
        // mean over 450 to 650 nm (the corrected spectrum is 1 at its largest
        // value, which may lie where the camera sees little and noise counts).
        double sumValue = 0, sumTruth = 0;
        for (int k = 0; k < W; ++k) {
            if (nm[k] < 450 || nm[k] > 650 || k == 300) continue;
            ASSERT_TRUE(p.IsDefined(k, kp::mean)) << nm[k];
            sumValue += p.Values()[k][kp::mean];
            sumTruth += c.sample(nm[k]);
        }
        double worst = 0;
        for (int k = 0; k < W; ++k) {
            if (nm[k] < 450 || nm[k] > 650 || k == 300) continue;
            const double shape = p.Values()[k][kp::mean] / sumValue, truth = c.sample(nm[k]) / sumTruth;
            worst = std::max(worst, std::fabs(shape - truth) / truth);
        }
        EXPECT_LT(worst, 0.03);
        EXPECT_FALSE(p.IsDefined(300, kp::mean));
    }
}

// The colour of a light survives the correction: with a camera that still
// sees a sixth to a half of its best at 380 and 780 nm (falling steeply towards both), a
// 2856 K lamp's response corrects a 4000 K light, a 6500 K light and a
// white LED so that their x, y are within 0.002, their CCT within 1 % and
// Ra within 2 of the true light's. The LED has no light below 430 nm: those columns hold little
// light, not nothing known, and still cover the range the figures need.
TEST(Response, CorrectedLightKeepsItsCctAndColourRendering) {
    const light::CieTables tables = light::LoadCieTables();
    if (!tables.cmf2Why.empty() || !tables.tcsWhy.empty() || !tables.s012Why.empty())
        GTEST_SKIP() << "the CIE tables are not installed: " << tables.cmf2Why << tables.tcsWhy << tables.s012Why;
    Optics wide;
    for (double x = 370; x <= 790; x += 0.5) wide.nm.push_back(x);
    wide.camera = [](double nm) { return 1 / (1 + std::exp(-(nm - 380) / 8)) / (1 + std::exp((nm - 760) / 12)); };
    const int w = static_cast<int>(wide.nm.size());
    const std::vector<std::uint8_t> none(static_cast<std::size_t>(w), 0);
    std::mt19937 rng(11);
    const measurement::StoredSpectrum dark = Averaged([](double) { return 0.0; }, 0, 100, rng, none, wide);
    const measurement::StoredSpectrum lamp = Averaged(Blackbody(2856), 220, 40, rng, none, wide);
    const response::ResponseResult r = response::ComputeResponse(
        wide.nm, response::DarkCorrectedMean(lamp, &dark), lamp.saturated, {false, 2856, false, {}, {}}, lamp.geometry);
    ASSERT_TRUE(r.ok) << r.message;
    for (const auto& [name, light] : {std::pair<const char*, Spectrum>{"4000 K", Blackbody(4000)},
                                      {"6500 K", Blackbody(6500)},
                                      {"white LED", Led}}) {
        SCOPED_TRACE(name);
        std::vector<std::vector<Column4>> frames;
        for (int i = 0; i < 40; ++i) frames.push_back(Frame(light, 200, rng, wide));
        const measurement::Processor p = Irradiance(r.response, dark, frames);
        std::vector<double> nm, value, truth;
        for (int k = 0; k < w; ++k) {
            truth.push_back(light(wide.nm[static_cast<std::size_t>(k)]));
            if (!p.IsDefined(k, kp::mean)) continue;
            nm.push_back(wide.nm[static_cast<std::size_t>(k)]);
            value.push_back(p.Values()[static_cast<std::size_t>(k)][kp::mean]);
        }
        ASSERT_LE(nm.front(), 380);
        ASSERT_GE(nm.back(), 780);
        const light::LightMetrics got = light::MeasureLight(nm, value, tables);
        const light::LightMetrics want = light::MeasureLight(wide.nm, truth, tables);
        ASSERT_TRUE(got.cctK.value && want.cctK.value) << got.cctK.why << want.cctK.why;
        EXPECT_NEAR(*got.cctK.value, *want.cctK.value, 0.01 * *want.cctK.value);
        ASSERT_TRUE(got.x.value && got.y.value) << got.x.why;
        EXPECT_NEAR(*got.x.value, *want.x.value, 0.002);
        EXPECT_NEAR(*got.y.value, *want.y.value, 0.002);
        // The made-up LED lies farther from the Planckian locus than CIE 13.3
        // allows: then Ra is not defined for the measured light either.
        if (!want.ra.value) {
            EXPECT_FALSE(got.ra.value);
            continue;
        }
        ASSERT_TRUE(got.ra.value) << got.ra.why;
        EXPECT_NEAR(*got.ra.value, *want.ra.value, 2);
    }
}

// Spectracle's own response (spectracle-settings_16mm_lens.json) applied to
// the raw intensities of its exports gives their processed intensities.
TEST(Response, ReproducesSpectraclesCorrectionOfRealSpectra) {
    const char* env = std::getenv("ORVEX_REAL_SPECTRA");
    const std::string dir = env ? env : ORVEX_REAL_SPECTRA_DIR;
    QFile json(QString::fromStdString(dir + "/spectracle-settings_16mm_lens.json"));
    if (!json.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "the real spectra are not at " << dir << " (set ORVEX_REAL_SPECTRA to their folder)";
    const QJsonArray factors = QJsonDocument::fromJson(json.readAll())
                                   .object()["cameras"]
                                   .toArray()[1]
                                   .toObject()["sensitivityCalibration"]
                                   .toObject()["correctionFactors"]
                                   .toArray();
    ASSERT_EQ(factors.size(), 1920);
    // Its factors multiply: the response is their inverse, 1 at its peak.
    double smallest = 1e300;
    for (const auto& f : factors) smallest = std::min(smallest, f.toDouble());
    measurement::StoredResponse response;
    response.present = true;
    for (const auto& f : factors) response.values.push_back(smallest / f.toDouble());
    // Maximum and root-mean-square difference, of full scale, per file.
    // The LED lamp's export was processed with another response (the ratio
    // of its processed to its raw values runs from 20 to 7 over the visible,
    // against a constant one for the others): it cannot be reproduced.
    const struct {
        const char* file;
        double maxDiff, rms;
    } files[] = {
        {"spectracle-blue_sky_good_calibration.csv", 0.08, 0.02},
        {"spectracle-daylight_through_green_leaf.csv", 0.04, 0.01},
        {"spectracle-plant_light_good_calibration.csv", 0.03, 0.01},
        {"spectracle-retro_led_good_calibration.csv", 0.03, 0.01},
        {"fluorescent_lamp_good_calibration.csv", 0.09, 0.01},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        std::ifstream in(dir + "/" + f.file);
        ASSERT_TRUE(in) << f.file;
        std::string line;
        std::getline(in, line);
        ASSERT_EQ(line.rfind("index,wavelength,intensityRaw,intensityProcessed", 0), 0u);
        std::vector<Column4> raw;
        std::vector<double> processed;
        while (std::getline(in, line)) {
            double v[4];
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf", v, v + 1, v + 2, v + 3), 4) << line;
            Column4 c;
            c.fill(v[2] * 255);  // its raw values are of full scale
            raw.push_back(c);
            processed.push_back(v[3]);
        }
        ASSERT_EQ(raw.size(), 1920u);
        const int w = 1920;
        response.geometry.width = w;
        response.nm.assign(w, 0);
        measurement::Processor p;
        p.Configure(w, {DisplayMode::Irradiance, 1, 0}, nullptr, nullptr, &response);
        const std::vector<std::uint8_t> none(w, 0);
        ASSERT_TRUE(p.AddFrame(raw.data(), none.data(), w));
        double worst = 0, sum = 0;
        int n = 0;
        for (int k = 0; k < w; ++k) {
            if (!p.IsDefined(k, kp::mean)) continue;
            const double d = p.Values()[k][kp::mean] - processed[k];
            worst = std::max(worst, std::fabs(d));
            sum += d * d;
            ++n;
        }
        const double rms = std::sqrt(sum / n);
        std::printf("%s: %d columns, max difference %.4f, rms %.4f of full scale\n", f.file, n, worst, rms);
        EXPECT_LT(worst, f.maxDiff);
        EXPECT_LT(rms, f.rms);
    }
}

measurement::StoredResponse SomeResponse() {
    measurement::StoredResponse r;
    r.present = true;
    r.geometry = {640, 480, 10, 200, 4, 5, kp::stStrip, false};
    r.nm = {400, 400.5, 401, 401.5};
    r.values = {0, 0.5, 1, 0.25};
    r.source = "blackbody 2856 K";
    return r;
}

// A stored response comes back as saved, and is refused once the strip moved
// or the calibration changed; a damaged one is kept and said, and reads as none.
TEST(Response, StoredWithItsStripAndCalibration) {
    measurement::MeasurementSettings m;
    m.response = SomeResponse();
    platform::IniFile ini = platform::IniFile::FromText("");
    storage::SaveMeasurementSections(ini, m);
    measurement::MeasurementSettings back;
    storage::UnusableSections kept;
    storage::LoadMeasurementSections(ini, back, &kept);
    EXPECT_TRUE(kept.empty());
    ASSERT_TRUE(back.response.present);
    EXPECT_EQ(back.response.geometry, m.response.geometry);
    EXPECT_EQ(back.response.nm, m.response.nm);
    EXPECT_EQ(back.response.values, m.response.values);
    EXPECT_EQ(back.response.source, "blackbody 2856 K");

    const measurement::StripGeometry same = m.response.geometry;
    std::vector<double> nm = m.response.nm;
    EXPECT_EQ(measurement::ModeProblem(back, DisplayMode::Irradiance, same, &nm), "");
    EXPECT_NE(measurement::ModeProblem(measurement::MeasurementSettings{}, DisplayMode::Irradiance, same, &nm)
                  .find("Store a response first"),
              std::string::npos);
    measurement::StripGeometry moved = same;
    moved.top += 3;
    EXPECT_NE(measurement::ModeProblem(back, DisplayMode::Irradiance, moved, &nm).find("another strip"),
              std::string::npos);
    nm[3] += 0.2;
    const std::string recalibrated = measurement::ModeProblem(back, DisplayMode::Irradiance, same, &nm);
    EXPECT_NE(recalibrated.find("another wavelength calibration"), std::string::npos) << recalibrated;
    EXPECT_NE(recalibrated.find("column 3 was at 401.500 nm, now at 401.700 nm"), std::string::npos) << recalibrated;

    const struct {
        const char* key;
        const char* value;
        const char* why;
    } damage[] = {
        {"Response", "0,0.5,x,0.25", "Response, item 3"},
        {"Response", "0,0.5,1", "Response has 3 values for a Width of 4"},
        {"Response", "0,0.5,2,0.25", "outside 0 to 1"},
        {"Nm", "400,400.5", "Nm has 2 values"},
        {"Width", "0", "Width is missing"},
    };
    for (const auto& d : damage) {
        SCOPED_TRACE(d.value);
        platform::IniFile bad = ini;
        bad.WriteString("Response", d.key, d.value);
        storage::UnusableSections unusable;
        storage::LoadMeasurementSections(bad, back, &unusable);
        EXPECT_FALSE(back.response.present);
        ASSERT_EQ(unusable.size(), 1u);
        EXPECT_EQ(unusable[0].section, "Response");
        EXPECT_NE(unusable[0].why.find(d.why), std::string::npos) << unusable[0].why;
        // Saved without a response of its own, the file keeps the section as it was.
        platform::IniFile saved = bad;
        storage::SaveMeasurementSections(saved, back, unusable);
        EXPECT_EQ(saved.ReadString("Response", d.key, ""), d.value);
    }
}

TEST(Response, ReadsLampFiles) {
    const struct {
        const char* text;
        std::vector<double> nm, value;
        const char* why;  // when refused
    } cases[] = {
        {"nm,W\n400,1\n500,2.5\n", {400, 500}, {1, 2.5}, nullptr},
        {"400;1\r\n450;2\r\n", {400, 450}, {1, 2}, nullptr},
        {"600\t3\n500\t2\n400\t1\n", {400, 500, 600}, {1, 2, 3}, nullptr},
        {"# program: ORVEX\npixel,nm,blue,green,red,mean,max,filtered\n0,400,1,1,1,7,1,1\n1,410,1,1,1,8,1,1\n",
         {400, 410},
         {7, 8},
         nullptr},
        {"pixel,nm,blue,green,red,mean,max,filtered,irradiance\n0,400,1,1,1,7,1,1,\n1,410,1,1,1,8,1,1,0.5\n"
         "2,420,1,1,1,9,1,1,1\n",
         {410, 420},
         {0.5, 1},
         nullptr},
        {"nm,W\n400,1\n", {}, {}, "fewer than two"},
        {"400,1\n400,2\n", {}, {}, "do not rise"},
        {"400,1\n500,x\n", {}, {}, "line 2"},
        {"400,1\n500,-1\n", {}, {}, "not below 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const response::LampSpectrum s = response::ReadLampSpectrumText(c.text);
        if (c.why) {
            EXPECT_FALSE(s.ok);
            EXPECT_NE(s.message.find(c.why), std::string::npos) << s.message;
            continue;
        }
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(s.nm, c.nm);
        EXPECT_EQ(s.value, c.value);
    }
    // Columns beyond the file's wavelengths have no known value.
    response::KnownLamp lamp;
    lamp.fromFile = true;
    lamp.spectrum = response::ReadLampSpectrumText("400,1\n500,3\n");
    const std::vector<double> known = response::KnownAt(lamp, {390, 400, 450, 500, 510});
    EXPECT_TRUE(std::isnan(known[0]));
    EXPECT_DOUBLE_EQ(known[2], 2);
    EXPECT_TRUE(std::isnan(known[4]));
}

// Planck's law at a known point and the tungsten emissivity near its
// published values.
TEST(Response, PlanckAndTungsten) {
    // 500 nm, 5800 K: 2.688e13 W sr^-1 m^-3, 2.688e4 per nm.
    EXPECT_NEAR(response::Planck(500, 5800) / 2.6882e4, 1, 0.002);
    EXPECT_NEAR(response::TungstenEmissivity(550, 2800), 0.44, 0.01);
    EXPECT_GT(response::TungstenEmissivity(450, 2800), response::TungstenEmissivity(650, 2800));
}

}  // namespace
