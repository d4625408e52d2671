// The light metrics against the CIE's published figures, computed from the
// CIE tables of colord-data as the program reads them; the cases where a
// figure is not defined; and the readers of the tables and of spectrum files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "light/cam02.h"
#include "light/cgats.h"
#include "light/chromaticity.h"
#include "light/metrics.h"
#include "light/spectrumfile.h"

namespace {

// Checks only that the 2-degree colour matching file exists under the colord root; the tests that
// need any CIE table take that one file as the sign that the whole package is installed.
bool ColordInstalled() {
    struct stat s {};
    return ::stat((std::string(light::kColordRoot) + "/cmf/CIE1931-2deg-XYZ.cmf").c_str(), &s) == 0;
}

// Skips the test when the tables are missing, so the test reports a skip with the folder and the
// install hint instead of failing; GTEST_SKIP returns from the test body, so nothing after it
// runs.
#define SKIP_WITHOUT_COLORD()                                                                   \
    if (!ColordInstalled())                                                                     \
    GTEST_SKIP() << "the CIE tables of colord-data are not installed in " << light::kColordRoot \
                 << " (scripts/deps installs them)"

// Loads the CIE tables once per process, on first use, and every test that calls it shares the
// same object. The tests that load their own tables from a temporary folder pass those in
// explicitly instead.
const light::CieTables& Tables() {
    static const light::CieTables t = light::LoadCieTables();
    return t;
}

// Reads one CIE illuminant file from colord by name, e.g. "F2" gives ".../illuminant/CIE-F2.sp". A
// failed read marks the test failed but still returns the result's table, so callers check for
// empty sets before indexing.
light::SpectralSets Illuminant(const std::string& name) {
    const light::SetsResult f =
        light::ReadCgatsSpectra(std::string(light::kColordRoot) + "/illuminant/CIE-" + name + ".sp");
    EXPECT_TRUE(f.ok) << f.message;
    return f.table;
}

// Turns on criBeyondDuvLimit so colour rendering is computed even for lights more than 0.0054 from
// the Planckian locus, which lets the F1 case check its Ra. The accuracy test compares this with a
// plain MeasureLight call to show the default withholds it.
light::LightMetrics Measure(const std::vector<double>& nm, const std::vector<double>& v,
                            const light::CieTables& t = Tables()) {
    light::LightOptions o;
    o.criBeyondDuvLimit = true;
    return light::MeasureLight(nm, v, t, o);
}

// Planck's law up to a constant factor, with 1.4388e-2 m·K as the second radiation constant. The
// 1e-30 keeps the values small: at 500 nm and 3000 K, m^-5 is about 3.2e31 and expm1(9.59) about
// 14650, giving about 0.0022.
double Planck(double nm, double kelvin) {
    const double m = nm * 1e-9;
    return 1e-30 * std::pow(m, -5) / std::expm1(1.4388e-2 / (m * kelvin));
}

// mkdtemp fills in the XXXXXX in place, so the returned string is the created folder's name; on
// failure only an expectation fails.
std::string TempDir() {
    char dir[] = "/tmp/orvex-light-XXXXXX";
    EXPECT_NE(::mkdtemp(dir), nullptr);
    return dir;
}

// Binary mode writes the text byte for byte, so the test's own "\n" line ends reach the parsers
// unchanged.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(LightAccuracy, CieIlluminantsGiveThePublishedFigures) {
    SKIP_WITHOUT_COLORD();
    struct Case {
        const char* name;
        double ra;        // CIE 13.3 on 360-780 nm at 1 nm (NaN: not checked)
        double cct, duv;  // NaN: not checked
        double x, y;      // CIE 15 (NaN: not checked)
    };
    // A NaN in a case means that figure is not compared; a NaN never equals itself, so isnan is
    // used to tell.
    const double no = NAN;
    const Case cases[] = {
        {"F1", 75.8528, no, no, 0.31310, 0.33727},
        {"F2", 64.2337, 4225, 0.0019, 0.37208, 0.37529},
        {"A", 99.9962, 2856, 0.0, 0.44757, 0.40745},
        {"D65", no, 6504, 0.0032, 0.31271, 0.32902},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const light::SpectralSets s = Illuminant(c.name);
        // A file that did not load has already failed through Illuminant; skipping here keeps
        // sets[0] from being read on an empty table.
        if (s.sets.empty()) continue;
        const light::LightMetrics m = Measure(s.nm, s.sets[0]);
        ASSERT_TRUE(m.x.value && m.y.value) << m.x.why;
        EXPECT_NEAR(*m.x.value, c.x, 0.0002);
        EXPECT_NEAR(*m.y.value, c.y, 0.0002);
        if (!std::isnan(c.ra)) {
            ASSERT_TRUE(m.ra.value) << m.ra.why;
            EXPECT_NEAR(*m.ra.value, c.ra, 0.2);
            // Each special colour rendering index must exist and stay under 100.5, the same check
            // applied to every entry of m.r.
            for (const light::Figure& r : m.r) EXPECT_TRUE(r.value && *r.value < 100.5) << r.why;
        }
        // Beyond the 0.0054 of CIE 13.3 from the locus (F1) there is no CRI unless asked for.
        const light::LightMetrics plain = light::MeasureLight(s.nm, s.sets[0], Tables());
        // value_or(1) treats a missing Duv as far off the locus, so the plain call must then give
        // no Ra. F1 has no CCT in the table, and its plain Ra comes or goes by its own Duv against
        // the 0.0054 limit.
        EXPECT_EQ(plain.ra.value.has_value(), std::fabs(m.duv.value.value_or(1)) <= 0.0054) << plain.ra.why;
        if (!plain.ra.value) {
            EXPECT_NE(plain.ra.why.find("from the Planckian locus (CIE 13.3 needs |Duv| <= 0.0054)"), std::string::npos)
                << plain.ra.why;
        }
        if (!std::isnan(c.cct)) {
            ASSERT_TRUE(m.cctK.value && m.duv.value) << m.cctK.why;
            // The CCT tolerance is relative, 0.1%: about 6.5 K for D65 and about 2.9 K for
            // illuminant A.
            EXPECT_NEAR(*m.cctK.value, c.cct, c.cct * 0.001);
            EXPECT_NEAR(*m.duv.value, c.duv, 0.0001);
        }
    }
}

// A spectrum at unevenly spaced wavelengths (a measured one's columns) gives
// what the same light at even 1 nm steps gives.
TEST(LightAccuracy, UnevenSpacingMeasuresAsEvenSpacing) {
    SKIP_WITHOUT_COLORD();
    std::vector<double> evenNm, even, unevenNm, uneven;
    for (int nm = 380; nm <= 780; ++nm) {
        evenNm.push_back(nm);
        even.push_back(Planck(nm, 3000));
    }
    // 501 samples, t = 0, 0.002, ..., 1; the bound sits slightly above 1 so that the rounding
    // error summed over 500 float additions cannot drop the last point.
    for (double t = 0; t <= 1.0000001; t += 1.0 / 500) {
        // The quadratic warps the spacing: nm runs from 378 at t = 0 to 782 at t = 1, with steps
        // growing from about 0.57 nm to about 1.05 nm. The run therefore covers the required
        // 380–780 nm with no two steps equal.
        const double nm = 378 + 404 * (0.7 * t + 0.3 * t * t);
        unevenNm.push_back(nm);
        uneven.push_back(Planck(nm, 3000));
    }
    // The even spectrum at 1 nm steps is the reference; the uneven one must match its chromaticity
    // within 2e-5 and, being a blackbody, land on 3000 K, on the locus, with Ra 100.
    const light::LightMetrics a = Measure(evenNm, even), b = Measure(unevenNm, uneven);
    ASSERT_TRUE(a.x.value && b.x.value && b.cctK.value && b.ra.value) << b.x.why << b.cctK.why;
    EXPECT_NEAR(*b.x.value, *a.x.value, 2e-5);
    EXPECT_NEAR(*b.y.value, *a.y.value, 2e-5);
    EXPECT_NEAR(*b.cctK.value, 3000, 3);
    EXPECT_NEAR(*b.duv.value, 0, 1e-4);
    EXPECT_NEAR(*b.ra.value, 100, 0.05);
}

TEST(LightAccuracy, Ohno2013FromUv) {
    SKIP_WITHOUT_COLORD();
    // The parabolic solution (|Duv| >= 0.002) and the triangular one (on the locus).
    const auto far = light::CctOhno2013(0.1978, 0.3122, Tables().cmf2);
    ASSERT_TRUE(far);
    EXPECT_NEAR(far->cctK, 6507.47, 6.5);
    EXPECT_NEAR(far->duv, 0.00322, 0.00001);
    // A point close enough to the locus that the triangular solution applies; only the small size
    // of its Duv is checked.
    const auto near = light::CctOhno2013(0.2, 0.31, Tables().cmf2);
    ASSERT_TRUE(near);
    EXPECT_LT(std::fabs(near->duv), 0.002);
    // A u, v whose temperature would lie below the 1000 K end of the search gives no result at
    // all.
    EXPECT_FALSE(light::CctOhno2013(0.55, 0.36, Tables().cmf2)) << "beyond 1000 K";
}

// The diagram's loci: each isotherm end lies at its temperature, 0.05 off the
// locus, as the CCT computation measures it; the spectral locus runs 380-700 nm.
TEST(LightChromaticity, IsothermEndsMeasureAtTheirCctAndDuv) {
    SKIP_WITHOUT_COLORD();
    const std::vector<double> kelvins = {2000, 3000, 6500, 10000};
    const std::vector<light::XyPoint> planck = light::PlanckianLocus(Tables().cmf2, kelvins);
    const std::vector<light::Isotherm> iso = light::Isotherms(Tables().cmf2, kelvins);
    ASSERT_EQ(planck.size(), kelvins.size());
    ASSERT_EQ(iso.size(), kelvins.size());
    for (std::size_t i = 0; i < kelvins.size(); ++i) {
        SCOPED_TRACE(kelvins[i]);
        // Each temperature is checked three times: the locus point itself must measure Duv 0, and
        // the two isotherm ends must measure ±0.05 at the same CCT.
        for (const auto& [xy, duv] : {std::pair{planck[i], 0.0}, {iso[i].below, -0.05}, {iso[i].above, 0.05}}) {
            const std::array<double, 2> uv = light::UvOfXy(xy);
            const auto cd = light::CctOhno2013(uv[0], uv[1], Tables().cmf2);
            ASSERT_TRUE(cd);
            EXPECT_NEAR(cd->cctK, kelvins[i], kelvins[i] * 0.001);
            EXPECT_NEAR(cd->duv, duv, 0.0005);
        }
    }
    const std::vector<light::LocusPoint> locus = light::SpectralLocus(Tables().cmf2);
    // 380 to 700 nm at 1 nm steps is 321 points, both ends included.
    ASSERT_EQ(locus.size(), 321u);
    EXPECT_EQ(locus.front().nm, 380);
    EXPECT_EQ(locus.back().nm, 700);
    // Default-constructed tables hold no colour matching data, and the locus built from them is
    // then empty rather than an error.
    EXPECT_TRUE(light::SpectralLocus(light::CieTables{}.cmf2).empty());
}

TEST(LightAccuracy, Tm30OfF2WhereTheSamplesAreInstalled) {
    SKIP_WITHOUT_COLORD();
    if (!Tables().cesWhy.empty()) GTEST_SKIP() << Tables().cesWhy;
    const light::SpectralSets s = Illuminant("F2");
    const light::LightMetrics m = Measure(s.nm, s.sets[0]);
    ASSERT_TRUE(m.rf.value && m.rg.value) << m.rf.why;
    EXPECT_NEAR(*m.rf.value, 70, 1);
    EXPECT_NEAR(*m.rg.value, 86, 1);
}

// CIECAM02 on a published worked example: XYZ 19.01, 20.00, 21.78 under
// D65 at 318.31 cd/m², background 20, average surround, D from the luminance.
TEST(LightTm30, Ciecam02WorkedExample) {
    // White point, adapting luminance in cd/m² and background, as in the worked example; the -1 is
    // the argument the example comment describes as D taken from the luminance.
    const light::Cam02 cam({95.05, 100.0, 108.88}, 318.31, 20, -1);
    const light::Cam02Correlates c = cam.Correlates({19.01, 20.00, 21.78});
    EXPECT_NEAR(c.j, 41.731, 0.005);
    EXPECT_NEAR(c.c, 0.1047, 0.0005);
    EXPECT_NEAR(c.h, 219.048, 0.05);
    EXPECT_NEAR(c.m, 0.1088, 0.0005);
}

// 99 made-up smooth reflectances in the layout of the samples' file: the
// TM-30 computation on them, since the real samples are in no package here.
std::string MadeUpSamples() {
    // A CGATS-style text with 99 sets and 81 fields, SPEC_380 to SPEC_780 at 5 nm, in the layout
    // LoadCieTables reads for the samples.
    std::string text = "SPECT\nNUMBER_OF_SETS\t99\nBEGIN_DATA_FORMAT\nSAMPLE_ID";
    for (int nm = 380; nm <= 780; nm += 5) text += "\tSPEC_" + std::to_string(nm);
    text += "\nEND_DATA_FORMAT\nBEGIN_DATA\n";
    for (int j = 0; j < 99; ++j) {
        text += "CES" + std::to_string(j + 1);
        for (int nm = 380; nm <= 780; nm += 5) {
            // Each sample is a sine with 1, 2 or 3 whole cycles over 380–780 nm (by j % 3) and a
            // phase shift of 0.37 per sample, so reflectances range over 0.05 to 0.85 and no two
            // samples match.
            const double phase = (nm - 380) / 400.0 * 6.2832 * (1 + j % 3) + j * 0.37;
            text += "\t" + std::to_string(0.45 + 0.4 * std::sin(phase));
        }
        text += "\n";
    }
    return text + "END_DATA\n";
}

TEST(LightTm30, AReferenceLightRendersItsOwnSamplesPerfectly) {
    SKIP_WITHOUT_COLORD();
    const std::string dir = TempDir();
    Write(dir + "/ces.sp", MadeUpSamples());
    // The made-up samples stand in for the real ones; an empty cesWhy means they were accepted.
    const light::CieTables t = light::LoadCieTables(light::kColordRoot, dir + "/ces.sp");
    ASSERT_EQ(t.cesWhy, "");
    std::vector<double> nm, v;
    for (int k = 380; k <= 780; ++k) {
        nm.push_back(k);
        v.push_back(Planck(k, 2700));
    }
    // A 2700 K blackbody is its own TM-30 reference, so both Rf and Rg must come out at 100.
    const light::LightMetrics ref = Measure(nm, v, t);
    ASSERT_TRUE(ref.rf.value && ref.rg.value) << ref.rf.why << ref.rg.why;
    EXPECT_NEAR(*ref.rf.value, 100, 0.05);
    EXPECT_NEAR(*ref.rg.value, 100, 0.05);
    // F2, a fluorescent lamp, must score clearly below the reference on the same samples, yet
    // still give a positive Rf.
    const light::SpectralSets f2 = Illuminant("F2");
    const light::LightMetrics m = Measure(f2.nm, f2.sets[0], t);
    ASSERT_TRUE(m.rf.value) << m.rf.why;
    EXPECT_LT(*m.rf.value, 95);
    EXPECT_GT(*m.rf.value, 0);
    std::remove((dir + "/ces.sp").c_str());
    ::rmdir(dir.c_str());
}

// Where a figure is not defined it says why, and the figures that are defined still come.
TEST(LightUndefined, EachFigureSaysWhyItIsMissing) {
    SKIP_WITHOUT_COLORD();
    std::vector<double> nm, laser, narrow, zero, purple;
    // 0.1 nm steps from 380 to 780 nm give 4001 points; the 0.0001 margin keeps the last one
    // despite the rounding in the additions.
    for (double k = 380; k <= 780.0001; k += 0.1) {
        nm.push_back(k);
        // A Gaussian with sigma 0.5 nm at 532 nm, so its full width at half maximum is 2.3548 ×
        // 0.5, about 1.18 nm, the value checked below.
        laser.push_back(std::exp(-0.5 * std::pow((k - 532) / 0.5, 2)));
        zero.push_back(0);
        purple.push_back(std::exp(-0.5 * std::pow((k - 420) / 2, 2)) + std::exp(-0.5 * std::pow((k - 660) / 2, 2)));
    }
    // A laser line: no colour rendering (far off the locus), dominant wavelength at the line.
    light::LightMetrics m = light::MeasureLight(nm, laser, Tables());
    EXPECT_FALSE(m.ra.value);
    EXPECT_NE(m.ra.why.find("Planckian locus"), std::string::npos) << m.ra.why;
    EXPECT_FALSE(m.r[8].value);
    EXPECT_FALSE(m.cctK.value);
    ASSERT_TRUE(m.dominantNm.value && m.purity.value && m.peakNm.value && m.fwhmNm.value) << m.dominantNm.why;
    EXPECT_NEAR(*m.dominantNm.value, 532, 0.3);
    EXPECT_NEAR(*m.purity.value, 1, 0.01);
    EXPECT_NEAR(*m.peakNm.value, 532, 0.05);
    EXPECT_NEAR(*m.fwhmNm.value, 2.3548 * 0.5, 0.02);
    EXPECT_NEAR(*m.centroidNm.value, 532, 0.05);
    EXPECT_NEAR(*m.parFraction.value, 1, 1e-9);

    // Two bands: the strongest one's centroid and width are its own.
    std::vector<double> twoBands;
    // Two Gaussians of sigma 10 nm at 450 and 520 nm, the second at 0.6 of the height; 70 nm
    // apart, they stay separate bands.
    for (double k : nm)
        twoBands.push_back(std::exp(-0.5 * std::pow((k - 450) / 10, 2)) +
                           0.6 * std::exp(-0.5 * std::pow((k - 520) / 10, 2)));
    m = light::MeasureLight(nm, twoBands, Tables());
    ASSERT_TRUE(m.centroidNm.value && m.fwhmNm.value);
    EXPECT_NEAR(*m.centroidNm.value, 450, 1.5);
    // 23.5 is 2.3548 × 10, the width of the 450 nm band alone, so the second band must not widen
    // it.
    EXPECT_NEAR(*m.fwhmNm.value, 23.5, 0.5);

    // A purple has no dominant wavelength but a complementary one, and a purity.
    m = light::MeasureLight(nm, purple, Tables());
    EXPECT_FALSE(m.dominantNm.value);
    // Equal lines at 420 and 660 nm mix to a purple, which lies off the spectral locus, so only a
    // complementary wavelength exists.
    EXPECT_NE(m.dominantNm.why.find("complementary wavelength is 5"), std::string::npos) << m.dominantNm.why;
    EXPECT_TRUE(m.purity.value);

    // Part of the visible range: no colorimetry, the band figures all the same.
    std::vector<double> partNm, part;
    // A 3000 K blackbody only over 400–700 nm: it keeps rising to 700 nm, so the peak sits at the
    // last point.
    for (int k = 400; k <= 700; ++k) {
        partNm.push_back(k);
        part.push_back(Planck(k, 3000));
    }
    m = light::MeasureLight(partNm, part, Tables());
    for (const light::Figure* f : {&m.x, &m.cctK, &m.ra, &m.rf, &m.dominantNm}) {
        EXPECT_FALSE(f->value);
        EXPECT_NE(f->why.find("400.0–700.0 nm; this needs 380–780 nm"), std::string::npos) << f->why;
    }
    EXPECT_TRUE(m.peakNm.value && m.parFraction.value);
    EXPECT_FALSE(m.fwhmNm.value) << "the band rises to the end";

    // Nothing to measure.
    for (const auto& [wl, v, why] : std::vector<std::tuple<std::vector<double>, std::vector<double>, std::string>>{
             {nm, zero, "no positive value"},
             {{500, 400}, {1, 1}, "do not rise"},
             {{500}, {1}, "fewer than two points"},
             {{400, 500}, {1, NAN}, "not a number"},
         }) {
        m = light::MeasureLight(wl, v, Tables());
        // Each of these inputs must withhold every figure, colorimetric and band alike, with the
        // case's own reason in every message.
        for (const light::Figure* f : {&m.x, &m.ra, &m.r[13], &m.peakNm, &m.parFraction, &m.purity}) {
            EXPECT_FALSE(f->value);
            EXPECT_NE(f->why.find(why), std::string::npos) << f->why;
        }
    }

    std::string out, err;
    // Defined figures go to out as name,value lines; every undefined one is named in err on a
    // single line together with the shared reason.
    light::LightMetricsText(light::MeasureLight(partNm, part, Tables()), out, err);
    EXPECT_EQ(out.rfind("peak_nm,700.0\ncentroid_nm,", 0), 0u) << out;
    EXPECT_NE(err.find("x, y, u_prime, v_prime, cct_k, duv, ra, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, "
                       "r13, r14, rf, rg, dominant_nm, purity: not defined: the spectrum covers"),
              std::string::npos)
        << err;
}

TEST(LightTables, DamagedFilesAreNamedNotFatal) {
    // A valid table head of three sets with three fields each; each case below damages one part of
    // it.
    const std::string head =
        "CMF\nNUMBER_OF_SETS\t3\nBEGIN_DATA_FORMAT\nSPEC_380 SPEC_385 SPEC_390\nEND_DATA_FORMAT\nBEGIN_DATA\n";
    const struct {
        std::string text, message;
    } cases[] = {
        {head + "1 2 3\n4 5 6\n7 8 9\nEND_DATA\n", ""},
        {head + "1 2 3\n4 5 6\n7 8 9\n", "END_DATA is missing"},
        {head + "1 2 3\n4 5 6\n7 8\nEND_DATA\n", "8 values do not make whole sets of 3 fields"},
        {head + "1 2 3\n4 x 6\n7 8 9\nEND_DATA\n", "set 2, SPEC_385: 'x' is not a number"},
        {head + "1 2 3\nEND_DATA\n", "NUMBER_OF_SETS is 3 but the data hold 1"},
        {"BEGIN_DATA\n1 2\nEND_DATA\n", "no BEGIN_DATA_FORMAT"},
        {"just some text\n", "not a spectral table"},
        {"BEGIN_DATA_FORMAT\nSPEC_400 SPEC_390\nEND_DATA_FORMAT\nBEGIN_DATA\n1 2\nEND_DATA\n", "do not rise"},
        {"DISPLAY \"open\nBEGIN_DATA_FORMAT\n", "unclosed quote"},
        {"SPECTRAL_START_NM 380\nSPECTRAL_END_NM 390\nSPECTRAL_BANDS 2\n" + head.substr(4) +
             "1 2 3\n4 5 6\n7 8 9\nEND_DATA\n",
         "do not match the 3 SPEC_ fields"},
    };
    // An empty message means the text must parse; otherwise the message must contain the case's
    // text and begin with the name given to the parser.
    for (const auto& c : cases) {
        const light::SetsResult r = light::ParseCgatsSpectra(c.text, "t.cmf");
        EXPECT_EQ(r.ok, c.message.empty()) << c.text;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
        if (!r.ok) {
            EXPECT_EQ(r.message.rfind("t.cmf: ", 0), 0u);
        }
    }
    // colord's 1 nm tables name their fields in thousandths of a nanometre; the range keywords hold.
    const light::SetsResult a = light::ParseCgatsSpectra(
        "SPECTRAL_START_NM 300.0\nSPECTRAL_END_NM 302.0\nSPECTRAL_BANDS 3\nBEGIN_DATA_FORMAT\nSPEC_300000 SPEC_301000 "
        "SPEC_302000\nEND_DATA_FORMAT\nBEGIN_DATA\n1 2 3\nEND_DATA\n",
        "a");
    // With range keywords present, field names in thousandths of a nanometre are accepted and the
    // wavelengths are read as 300, 301 and 302.
    ASSERT_TRUE(a.ok) << a.message;
    EXPECT_EQ(a.table.nm, (std::vector<double>{300, 301, 302}));

    // A damaged colour matching function file: what needs it says which file and why.
    const std::string dir = TempDir();
    ::mkdir((dir + "/cmf").c_str(), 0755);
    // The colour matching file breaks off in the middle of the data, so END_DATA is missing.
    Write(dir + "/cmf/CIE1931-2deg-XYZ.cmf", head + "1 2 3\n4 5");
    // The samples' path points at no file, and no test colour samples lie in the folder; both
    // failures must be kept as reasons, not thrown.
    const light::CieTables t = light::LoadCieTables(dir, dir + "/none.sp");
    EXPECT_NE(t.cmf2Why.find(dir + "/cmf/CIE1931-2deg-XYZ.cmf: END_DATA is missing"), std::string::npos) << t.cmf2Why;
    EXPECT_NE(t.tcsWhy.find("no such file"), std::string::npos) << t.tcsWhy;
    std::vector<double> nm, v;
    for (int k = 380; k <= 780; ++k) {
        nm.push_back(k);
        v.push_back(k == 500 ? 1 : 0);
    }
    // A single spike at 500 nm: its colorimetry names the broken file, while the peak, which needs
    // no table, is still found.
    const light::LightMetrics m = light::MeasureLight(nm, v, t);
    EXPECT_NE(m.x.why.find("END_DATA is missing"), std::string::npos) << m.x.why;
    EXPECT_TRUE(m.peakNm.value);
    std::remove((dir + "/cmf/CIE1931-2deg-XYZ.cmf").c_str());
    ::rmdir((dir + "/cmf").c_str());
    ::rmdir(dir.c_str());
}

TEST(LightSpectrumFile, ReadsExportsAndTwoColumnFiles) {
    const struct {
        std::string text;
        std::vector<double> nm, values;
        std::string message;
    } cases[] = {
        // The CSV export: facts, header, the mean; a flipped scale turned round.
        {"# source: picture a.png\npixel,nm,blue,green,red,mean,max,filtered\n0,700.5,1,1,1,5,1,1\n"
         "1,600.25,1,1,1,6,1,1\n2,500,1,1,1,7,1,1\n",
         {500, 600.25, 700.5},
         {7, 6, 5},
         ""},
        // With an irradiance column, that; a row where it is undefined is skipped.
        {"\xEF\xBB\xBFpixel,nm,blue,green,red,mean,max,filtered,irradiance\n0,400,1,1,1,5,1,1,0.5\n"
         "1,410,1,1,1,6,1,1,\n2,420,1,1,1,7,1,1,0.25\n",
         {400, 420},
         {0.5, 0.25},
         ""},
        {"400,1\r\n500,2\r\n", {400, 500}, {1, 2}, ""},
        {"wavelength,power\n400,1\n500,2\n", {400, 500}, {1, 2}, ""},
        {"400,1,2\n", {}, {}, "line 1: 3 columns and no header"},
        {"pixel,nm,blue\n0,400,1\n", {}, {}, "neither an \"irradiance\" nor a \"mean\""},
        {"400,1\n500,x\n", {}, {}, "line 2: the value 'x' is not a number"},
        {"400,1\n500,2\n450,3\n", {}, {}, "line 3: the wavelengths go back and forth"},
        {"400,1\n", {}, {}, "fewer than two rows"},
    };
    // Each case checks both ok and message, and on failure also that no wavelengths or values are
    // returned.
    for (const auto& c : cases) {
        const light::SpectrumFile f = light::ReadSpectrumCsvText(c.text);
        EXPECT_EQ(f.ok, c.message.empty()) << c.text << f.message;
        EXPECT_NE(f.message.find(c.message), std::string::npos) << f.message;
        EXPECT_EQ(f.nm, c.nm);
        EXPECT_EQ(f.values, c.values);
    }
    // A missing file gives a message that starts with its path and says the file is not there.
    EXPECT_NE(light::ReadSpectrumCsvFile("/nonexistent/s.csv").message.find("/nonexistent/s.csv: no such file"),
              std::string::npos);
}

}  // namespace
