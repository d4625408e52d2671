// Spectrum files for other programs: the CSV as Python's csv module reads it,
// the JCAMP-DX file as a small reader of its own (written from the format's
// rules, not from the writer) reads it, the even grid, and reading a saved
// spectrum back as a reference wave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "core/konstatyapremenne.h"
#include "measurement/measurement.h"
#include "spectrumio/export.h"
#include "spectrumio/facts.h"
#include "spectrumio/formats.h"
#include "spectrumio/modecolumn.h"
#include "spectrumio/spectrum.h"
#include "storage/spectrumfile.h"
#include "sysinfo/buildinfo.h"

using namespace spectrumio;

namespace {

// A spectrum with fractions in every level, as averaging leaves them.
Rows SampleRows(int n, double nm0, double step) {
    Rows rows;
    for (int c = 0; c < n; ++c) {
        const double x = c;
        // Each row's fields run pixel, nm, blue, green, red, mean, max, filtered, as the CSV
        // test's want array reads them. mean is the average of the three channels, and max repeats
        // red, the largest channel for every x ≥ 0. For x = 3: blue 11, green 20.428571…, red
        // 33.5, mean 21.642857…, filtered 0.3000001, so no value is a round number.
        rows.push_back(Row{x, nm0 + step * x, 10 + x / 3, 20 + x / 7, 30.5 + x, (60.5 + x / 3 + x / 7 + x) / 3,
                           30.5 + x, 0.1 * x + 1e-7});
    }
    return rows;
}

// Runs the comma locale for the lifetime of the object.
struct CommaLocale {
    // setlocale returns null when the locale is not installed; ok records that so each test can
    // assert on it instead of silently writing under C. Under this locale, printf-style formatting
    // uses a comma as the decimal separator, which a locale-bound writer would leak into the
    // files.
    CommaLocale() { ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr; }
    // Restores "C" rather than whatever was set before, so code after the scope always formats
    // with a point.
    ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
    bool ok = false;
};

std::string TempFile(const std::string& name, const std::string& text) {
    // The process id keeps parallel test processes from writing the same file.
    const std::string path = ::testing::TempDir() + "orvex_spectrumio_" + std::to_string(::getpid()) + "_" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when the path is returned; binary mode keeps "\n" unchanged.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string RunCommand(const std::string& command) {
    std::string out;
    // If popen fails, out stays empty, which the caller sees as no rows at all.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        // A non-zero exit adds a line that cannot be read as eight numbers, so the caller's
        // parsing fails and shows it.
        if (::pclose(p) != 0) out += "\n(exit status not zero)";
    }
    return out;
}

// ---- An independent JCAMP-DX reader: labels (continued on further lines),
// factors, (X++(Y..Y)) and (XY..XY) with "?" for a missing value ----
struct Jcamp {
    std::map<std::string, std::string> labels;  // "##NAME=" without "##", value trimmed
    std::vector<double> x, y;
    std::string error;
};

// Reads line by line: a "##NAME=" line sets the current label and, for a data label, the table
// form. Any other line outside a table is a continuation of the last label, and lines inside a
// table are parsed by form. After the loop, XFACTOR and YFACTOR are applied, and X is rebuilt from
// FIRSTX/LASTX for the compressed form. Any mismatch leaves its message in error, and the last one
// found wins.
Jcamp ReadJcamp(const std::string& text) {
    Jcamp j;
    std::istringstream in(text);
    std::string line, table, label;
    std::vector<std::pair<double, std::vector<double>>> xyLines;  // scaled X, raw Ys
    std::vector<std::pair<double, double>> points;
    while (std::getline(in, line)) {
        // rfind with position 0 is a starts-with test.
        if (line.rfind("##", 0) == 0) {
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos) {
                j.error = "label without '=': " + line;
                return j;
            }
            // Only the first '=' splits, so a value that holds '=' is kept whole.
            const std::string name = line.substr(2, eq - 2), value = line.substr(eq + 1);
            j.labels[name] = value;
            label = name;
            // Any label other than a data label clears table, so "##END=" and labels after a data
            // block end it.
            table = (name == "XYDATA" || name == "XYPOINTS" || name == "PEAK TABLE") ? value : "";
            continue;
        }
        if (table.empty()) {
            // The dropped line break comes back as one blank, so a value broken at a blank reads
            // back whole. A line before any label is appended to the entry for the empty name.
            j.labels[label] += " " + line;
            continue;
        }
        std::istringstream words(line);
        // Parses with a point as decimal separator whatever the global locale is, so the reader
        // does not depend on how the writer was run.
        words.imbue(std::locale::classic());
        if (table == "(X++(Y..Y))") {
            double x, v;
            std::vector<double> ys;
            // A line that does not start with a number, such as a blank one, is skipped.
            if (!(words >> x)) continue;
            while (words >> v) ys.push_back(v);
            // The X check value is kept unscaled; it is compared after XFACTOR is known.
            xyLines.emplace_back(x, ys);
        } else if (table == "(XY..XY)") {
            double x;
            char comma;
            std::string value;
            // ">> x" stops at the comma, so "401.5,?" splits into 401.5, ',' and "?". A line that
            // fails here is dropped, and the NPOINTS check below then reports the shortfall.
            if (words >> x >> comma >> value && comma == ',')
                points.emplace_back(x, value == "?" ? std::nan("") : std::strtod(value.c_str(), nullptr));
        }
    }
    // A missing label reads as an empty string through operator[], which strtod turns into 0;
    // without YFACTOR every Y would be 0.
    const auto number = [&j](const char* label) { return std::strtod(j.labels[label].c_str(), nullptr); };
    const double xf = number("XFACTOR"), yf = number("YFACTOR"), firstX = number("FIRSTX"), lastX = number("LASTX");
    const long n = std::strtol(j.labels["NPOINTS"].c_str(), nullptr, 10);
    if (!xyLines.empty()) {
        for (const auto& [x, ys] : xyLines)
            for (double v : ys) j.y.push_back(v * yf);
        // In the compressed form, X comes only from FIRSTX, LASTX and NPOINTS. Example: 402, 414
        // and 13 give a step of 1, so i = 5 lies at 407. With one point, FIRSTX is used, avoiding
        // a division by zero.
        for (long i = 0; i < n; ++i) j.x.push_back(n > 1 ? firstX + (lastX - firstX) * i / (n - 1) : firstX);
        // The X check value of every line is the abscissa of its first Y.
        std::size_t k = 0;
        for (const auto& [x, ys] : xyLines) {
            // k is the index of the line's first Y. If the first line holds 10 values, the second
            // line's check value times XFACTOR must match x[10] within 1e-5.
            if (k < j.x.size() && std::fabs(x * xf - j.x[k]) > 1e-5)
                j.error = "X check value off at point " + std::to_string(k);
            k += ys.size();
        }
    }
    // A "?" stays NaN after scaling, so a gap survives the factors.
    for (const auto& [x, v] : points) {
        j.x.push_back(x * xf);
        j.y.push_back(v * yf);
    }
    // Every form must yield exactly NPOINTS values; this also catches data lines the parser
    // skipped.
    if (static_cast<long>(j.y.size()) != n)
        j.error = "NPOINTS " + std::to_string(n) + " but " + std::to_string(j.y.size());
    return j;
}

// The source holds a comma, which must not split the CSV's fact line. The camera-controls value
// has a 150-character word that no writer can cut within 80 columns. The notes value puts "##"
// right after a blank, so a break there would make a continuation look like a label.
Facts SomeFacts() {
    return {{"program", "ORVEX 1.0.0"},
            {"source", "picture /tmp/a,b.png"},
            {"averaging", "3 frames"},
            {"camera controls", std::string(150, 'c') + " " + std::string(30, 'd') + " e f g"},
            // The last blank within 80 characters comes before "##".
            {"notes", std::string(40, 'n') + " " + std::string(20, 'n') + " ##not-a-label " + std::string(20, 'n')}};
}

// The title's newline must not start a line of its own, and the system string mixes parentheses, a
// semicolon and a comma.
JcampHeader Header(const std::string& title) {
    JcampHeader h;
    h.title = title;
    h.owner = "Ada Lovelace";
    h.when = 1797139800;  // 2026-12-13 05:30:00 UTC
    h.system = "webcam behind a diffraction grating (picture /tmp/a,b.png); ORVEX 1.0.0";
    return h;
}

// Every line of a JCAMP-DX file within 80 characters (a single word may not be cut).
void ExpectShortLines(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(std::string(100, 'c')) == std::string::npos) {
            EXPECT_LE(line.size(), 80u) << line;
        }
}

}  // namespace

// The CSV is written under a comma-decimal locale and read by Python's csv and float(). A comma
// separator would change the field count or make float() fail.
TEST(SpectrumCsv, PythonCsvReadsEveryValueWithPointsInACommaLocale) {
    const Rows rows = SampleRows(50, 400.25, 0.4206);
    std::string text;
    {
        CommaLocale de;
        // A missing locale fails the test rather than skipping it, so the comma case is never
        // silently untested.
        ASSERT_TRUE(de.ok) << "the locale de_DE.UTF-8 is not installed";
        text = CsvText(SomeFacts(), rows);
    }
    // The facts open the file as "# key: value" lines in the order given, before the column
    // header.
    EXPECT_EQ(text.rfind("# program: ORVEX 1.0.0\n# source: picture /tmp/a,b.png\n", 0), 0u) << text;
    EXPECT_NE(text.find("\npixel,nm,blue,green,red,mean,max,filtered\n"), std::string::npos);
#ifndef ORVEX_PYTHON
    GTEST_SKIP() << "no Python interpreter was found when the build was configured";
#else
    const std::string path = TempFile("read.csv", text);
    const std::string script = TempFile(
        "read.py",
        "import csv, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    r = csv.DictReader(l for l in f if not l.startswith('#'))\n"
        "    assert r.fieldnames == ['pixel','nm','blue','green','red','mean','max','filtered'], r.fieldnames\n"
        "    for row in r:\n"
        "        print(' '.join(repr(float(row[k])) for k in r.fieldnames))\n");
    // stderr is merged into the output, so a Python traceback arrives as a line that fails the
    // eight-number parse and is printed.
    std::istringstream out(RunCommand(std::string(ORVEX_PYTHON) + " " + script + " " + path + " 2>&1"));
    out.imbue(std::locale::classic());
    std::size_t n = 0;
    for (std::string line; std::getline(out, line); ++n) {
        ASSERT_LT(n, rows.size()) << line;
        std::istringstream w(line);
        w.imbue(std::locale::classic());
        double v[8] = {};
        // Each printed line must start with eight numbers; Python's repr of a float reads back
        // exactly.
        for (double& x : v) ASSERT_TRUE(static_cast<bool>(w >> x)) << "python said: " << line;
        const Row& r = rows[n];
        const double want[8] = {r.pixel, r.nm, r.blue, r.green, r.red, r.mean, r.max, r.filtered};
        // Field 1 is nm. Its tolerance of 5e-5 still separates neighbouring rows, which lie 0.4206
        // nm apart; every other field must match within 5e-7.
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(v[i], want[i], i == 1 ? 5e-5 : 5e-7) << "row " << n << " field " << i;
    }
    // Equal counts, together with the bound checked above, mean Python printed every row and
    // nothing more.
    EXPECT_EQ(n, rows.size());
    std::remove(path.c_str());
    std::remove(script.c_str());
#endif
}

TEST(SpectrumJcamp, AnIndependentReaderGetsEveryPointBack) {
    struct Case {
        const char* name;
        Rows rows;
        const char* table;  // the label of the data block
    };
    Rows uneven = SampleRows(37, 400, 0.5);
    // The quadratic term makes the spacing uneven (row 36 lies at 420.592 nm), so X cannot come
    // from FIRSTX/LASTX, and the file must use a PEAK TABLE of explicit pairs.
    for (Row& r : uneven) r.nm = 400 + 0.5 * r.pixel + 0.002 * r.pixel * r.pixel;  // a calibration curve
    // 1070 points over 450 nm give a step of about 0.42056. The single point exercises the
    // reader's n = 1 branch for X.
    const Case cases[] = {
        {"even range", SampleRows(1070, 401, 450.0 / 1070), "XYDATA"},
        {"grid of whole nm", SampleRows(13, 402, 1), "XYDATA"},
        {"uneven curve", uneven, "PEAK TABLE"},
        {"one point", SampleRows(1, 500, 1), "XYDATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        {
            CommaLocale de;
            ASSERT_TRUE(de.ok);
            // Only the writing runs under the comma locale; the reader parses with a point.
            text = JcampText(Header("lamp\nspectrum"), SomeFacts(), c.rows);
        }
        const Jcamp j = ReadJcamp(text);
        EXPECT_EQ(j.error, "");
        // The newline in the title comes back as a blank.
        EXPECT_EQ(j.labels.at("TITLE"), "lamp spectrum");
        EXPECT_EQ(j.labels.at("JCAMP-DX"), "5.01");
        EXPECT_EQ(j.labels.at("DATA TYPE"), "UV/VIS SPECTRUM");
        EXPECT_EQ(j.labels.at("XUNITS"), "NANOMETERS");
        EXPECT_EQ(j.labels.at("YUNITS"), "ARBITRARY UNITS");
        // Facts without a standard label appear as labels starting with "$", with the key in
        // capitals.
        EXPECT_EQ(j.labels.at("$ORVEX SOURCE"), "picture /tmp/a,b.png");
        EXPECT_EQ(j.labels.at("$ORVEX CAMERA CONTROLS"), SomeFacts()[3].second) << "a long value, continued";
        EXPECT_EQ(j.labels.at("$ORVEX NOTES"), SomeFacts()[4].second) << "continued, no line starting with #";
        EXPECT_EQ(j.labels.at("OWNER"), "Ada Lovelace");
        // The time is written in UTC, with an offset of +0000.
        EXPECT_EQ(j.labels.at("LONGDATE"), "2026/12/13 05:30:00 +0000");
        EXPECT_EQ(j.labels.at("SPECTROMETER/DATA SYSTEM"), Header("").system);
        // Exactly one data block, of one of the two kinds, per file.
        EXPECT_EQ(j.labels.count(std::string("XYDATA")) + j.labels.count(std::string("PEAK TABLE")), 1u);
        EXPECT_EQ(j.labels.count(std::string("XYPOINTS")), 0u) << "a label some readers skip";
        EXPECT_EQ(j.labels.count(std::string(c.table)), 1u);
        ExpectShortLines(text);
        // The file ends with "##END=" and a newline, with nothing after it.
        EXPECT_EQ(text.substr(text.size() - 7), "##END=\n");
        ASSERT_EQ(j.y.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            // For the compressed form, X is rebuilt evenly from FIRSTX/LASTX. This bound therefore
            // also checks that the rows' wavelengths agree with that even spread.
            EXPECT_NEAR(j.x[i], c.rows[i].nm, 2e-6) << i;
            EXPECT_NEAR(j.y[i], c.rows[i].mean, 1e-6) << i;
        }
        // char may be signed, so bytes of 0x80 and above compare below 32 and fail here just as
        // control bytes do.
        for (char ch : text) ASSERT_TRUE(ch == '\n' || (ch >= 32 && ch < 127)) << "only printable ASCII";
    }
}

// A processed mode's values replace the mean in the data block; an undefined
// value is a "?" at its wavelength, so a reader sees a gap rather than a
// made-up number, and every row keeps its point.
TEST(SpectrumJcamp, AnExtraColumnIsTheDataWithGapsWhereUndefined) {
    struct Case {
        measurement::DisplayMode mode;
        const char* yunits;
        // Transmittance uses 0.01, so a column value of 0.5 (row 2) is written as 0.005.
        double scale;  // file value per column value
    };
    const Case cases[] = {
        {measurement::DisplayMode::Transmittance, "TRANSMITTANCE", 0.01},
        {measurement::DisplayMode::Absorbance, "ABSORBANCE", 1},
        {measurement::DisplayMode::DarkCorrected, "ARBITRARY UNITS", 1},
    };
    const Rows rows = SampleRows(40, 401, 0.5);
    for (const Case& c : cases) {
        const measurement::DisplayModeNames& names = measurement::NamesOf(c.mode);
        SCOPED_TRACE(names.column);
        ExtraColumn extra{names.column, {}, names.jcampUnits, names.jcampScale};
        for (std::size_t i = 0; i < rows.size(); ++i)
            extra.values.push_back(i % 7 == 3 ? std::nullopt : std::optional<double>(0.25 * static_cast<double>(i)));
        const std::string text = JcampText(Header("sample"), SomeFacts(), rows, &extra);
        const Jcamp j = ReadJcamp(text);
        EXPECT_EQ(j.error, "");
        EXPECT_EQ(j.labels.at("YUNITS"), c.yunits);
        // The rows are evenly spaced, yet the gaps need "?" values, which this file uses only in
        // the (XY..XY) pairs of a PEAK TABLE.
        EXPECT_EQ(j.labels.count(std::string("PEAK TABLE")), 1u);
        ASSERT_EQ(j.y.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_NEAR(j.x[i], rows[i].nm, 2e-6) << i;
            if (extra.values[i]) {
                EXPECT_NEAR(j.y[i], *extra.values[i] * c.scale, 1e-6) << i;
            } else {
                // A "?" reaches here as NaN, since NaN times YFACTOR stays NaN.
                EXPECT_TRUE(std::isnan(j.y[i])) << i;
            }
        }
        EXPECT_EQ(j.labels.at("NPOINTS"), std::to_string(rows.size()));
        // Row 0's value is 0.25·0 = 0, so FIRSTY is 0 whatever the scale, written with six
        // decimals.
        EXPECT_EQ(j.labels.at("FIRSTY"), "0.000000");
        ExpectShortLines(text);
    }
}

TEST(SpectrumGrid, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<double> nm;  // of rows 0, 1, 2, ...
        double step;
        std::vector<double> gridNm;  // empty: refused
        const char* why;             // part of the refusal
    };
    const Case cases[] = {
        {"inner whole nanometres", {400.3, 401.1, 401.9, 402.7}, 1, {401, 402}, ""},
        {"ends on whole nanometres are kept", {400, 401.5, 403}, 1, {400, 401, 402, 403}, ""},
        {"half nanometre step", {400.2, 401.4}, 0.5, {400.5, 401}, ""},
        {"falling scale (flipped)", {402.5, 401.5, 400.5}, 1, {401, 402}, ""},
        {"no whole nanometre inside", {400.1, 400.9}, 1, {}, ""},
        {"flat part is passed", {400, 401, 401, 402}, 1, {400, 401, 402}, ""},
        {"back and forth", {400, 402, 401, 403}, 1, {}, "one direction"},
        {"all the same", {500, 500, 500}, 1, {}, "same wavelength"},
        {"one point", {500}, 1, {}, "two points"},
        {"zero step", {400, 410}, 0, {}, "positive"},
        {"negative step", {400, 410}, -1, {}, "positive"},
        {"NaN step", {400, 410}, std::nan(""), {}, "positive"},
        {"NaN wavelength", {400, std::nan(""), 410}, 1, {}, "not a number"},
        {"too many points", {0, 1e9}, 1e-3, {}, "more than"},
        // Far from zero in steps the points of a grid run together: refused
        // at once, however few points the range holds.
        {"fine grid far from zero", {9.1e12, 9.1e12 + 0.004, 9.1e12 + 0.01}, 1e-3, {}, "too far from zero"},
        {"coarse grid far from zero",
         {9.1e12, 9.1e12 + 3000},
         1000,
         {9.1e12, 9.1e12 + 1000, 9.1e12 + 2000, 9.1e12 + 3000},
         ""},
        {"step too small to count", {400, 410}, 1e-320, {}, "too far from zero"},
        {"range beyond every grid", {-1e308, 1e308}, 1, {}, "too far from zero"},
        {"infinite wavelength", {400, INFINITY}, 1, {}, "not a number"},
        {"step wider than the range", {400, 800}, 1e300, {}, ""},
    };
    // A grid point is a multiple of step lying between the smallest and largest wavelength. For
    // 400.3…402.7 at step 1 that gives 401 and 402; for 400.2…401.4 at step 0.5 it gives 400.5 and
    // 401. In "fine grid far from zero", 9.1e12 / 1e-3 is 9.1e15 steps, beyond 2^53, where
    // neighbouring doubles lie more than 1 apart. In "step too small to count", 400 / 1e-320
    // overflows to infinity; in "range beyond every grid", the span 2e308 does.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows;
        for (std::size_t i = 0; i < c.nm.size(); ++i)
            rows.push_back(Row{double(i), c.nm[i], 1, 2, 3, 10.0 * double(i), 5, 6});
        const GridResult g = ResampleToGrid(rows, c.step);
        // A case is a refusal exactly when why is non-empty. An empty gridNm with an empty why
        // means success with no rows, as for "no whole nanometre inside" and "step wider than the
        // range".
        if (*c.why) {
            EXPECT_FALSE(g.ok);
            EXPECT_NE(g.message.find(c.why), std::string::npos) << g.message;
            continue;
        }
        ASSERT_TRUE(g.ok) << g.message;
        ASSERT_EQ(g.rows.size(), c.gridNm.size());
        for (std::size_t i = 0; i < g.rows.size(); ++i) EXPECT_DOUBLE_EQ(g.rows[i].nm, c.gridNm[i]);
    }
    // Values between two columns are mixed in proportion, the pixel too.
    const Rows two = {Row{7, 400.0, 0, 10, 20, 30, 40, 50}, Row{8, 400.8, 8, 18, 28, 38, 48, 58}};
    // Grid points at 400, 400.2, 400.4, 400.6 and 400.8 make five rows. Row 1 lies a quarter of
    // the way from the first column to the second: pixel 7.25, mean 30 + 0.25·8 = 32. Row 4 falls
    // on the second column, so filtered is exactly 58.
    const GridResult g = ResampleToGrid(two, 0.2);
    ASSERT_TRUE(g.ok);
    ASSERT_EQ(g.rows.size(), 5u);
    EXPECT_NEAR(g.rows[1].pixel, 7.25, 1e-9);
    EXPECT_NEAR(g.rows[1].mean, 32, 1e-9);
    EXPECT_DOUBLE_EQ(g.rows[4].filtered, 58);
}

TEST(SpectrumReader, ReadsBothExportsBackAndRefusesOtherText) {
    // The TXT export exactly as the window writes it.
    kp::xdata spectrum(4);
    // The fourth value, 4.25 + c, comes back as the mean: 7.25 for c = 3.
    for (int c = 0; c < 4; ++c) spectrum[c] = {1.0 * c, 2.0, 3.0, 4.25 + c, 5.0, 6.0, 0.0};
    const std::string txt = storage::SpectrumText(storage::SpectrumHeader{"0 Cam", 640, 480, 4, 5}, spectrum,
                                                  [](int c) { return 400 + 2.0 * c; });
    const Rows rows = RowsOf(spectrum, 4, [](int c) { return 400 + 2.0 * c; });
    const std::string csv = CsvText(SomeFacts(), rows);
    // Saved in a measurement mode: a ninth column, empty where undefined.
    const ExtraColumn extra{"absorbance", {0.5, std::nullopt, 1.25, std::nullopt}};
    const std::string csvMode = CsvText(SomeFacts(), rows, &extra);
    // What a spreadsheet saves: the same text behind a UTF-8 byte-order mark.
    const std::string bom = "\xEF\xBB\xBF";
    // Every text must read back to the same four rows: the TXT, the plain CSV, the CSV with a mode
    // column, and both with a byte-order mark.
    for (const std::string& text : {txt, csv, csvMode, bom + csv, bom + txt}) {
        const ReadResult r = ReadSpectrumText(text);
        ASSERT_TRUE(r.ok) << r.message;
        ASSERT_EQ(r.rows.size(), 4u);
        EXPECT_DOUBLE_EQ(r.rows[3].pixel, 3);
        EXPECT_DOUBLE_EQ(r.rows[3].nm, 406);
        EXPECT_DOUBLE_EQ(r.rows[3].mean, 7.25);
    }
    struct Bad {
        std::string text;
        const char* why;
    };
    // Line numbers count from 1 and include header lines. A ninth field under a nine-column header
    // must be a number or empty, and a nine-field row under an eight-column header is refused. TXT
    // values with a decimal comma or "nan" are refused.
    const Bad bad[] = {
        {"", "no spectrum rows"},
        {";Device: \tcam\n", "no spectrum rows"},
        {"hello world\n", "line 1: not a spectrum"},
        {"\x89PNG\r\n\x1a\n", "not a spectrum"},
        {"# x: y\npixel,nm,blue,green,red,mean,max,filtered\n0,400,1,2,3\n", "line 3: expected eight numbers"},
        {";px\n0\t400\t1\t2\t3\t4\t5\tsix\n", "line 2: expected eight numbers"},
        {";px\n0\t400,5\t1\t2\t3\t4\t5\t6\n", "line 2"},
        {";px\n0\tnan\t1\t2\t3\t4\t5\t6\n", "line 2"},
        {"pixel,nm,blue,green,red,mean,max,filtered,absorbance\n0,400,1,2,3,4,5,6,x\n", "line 2: expected eight"},
        {"pixel,nm,blue,green,red,mean,max,filtered,absorbance\n0,400,1,2,3,4,5,6\n", "line 2: expected eight"},
        {"pixel,nm,blue,green,red,mean,max,filtered\n0,400,1,2,3,4,5,6,7\n", "line 2: expected eight numbers"},
    };
    for (const Bad& b : bad) {
        const ReadResult r = ReadSpectrumText(b.text);
        EXPECT_FALSE(r.ok) << b.text;
        EXPECT_NE(r.message.find(b.why), std::string::npos) << r.message;
    }
    // A folder, and a file beyond the size limit, are refused as well.
    EXPECT_FALSE(ReadSpectrumFile(::testing::TempDir()).ok);
    // The file holds only ';' header characters, so the size alone decides the refusal.
    const std::string big = TempFile("big.txt", std::string(MaxSpectrumFileBytes + 10, ';'));
    const ReadResult tooBig = ReadSpectrumFile(big);
    EXPECT_NE(tooBig.message.find("too large"), std::string::npos) << tooBig.message;
    std::remove(big.c_str());
    const ReadResult missing = ReadSpectrumFile("/nonexistent/orvex.txt");
    EXPECT_FALSE(missing.ok);
    // The refusal names the path, so a user can tell which file failed.
    EXPECT_NE(missing.message.find("/nonexistent/orvex.txt"), std::string::npos);
}

// A file read back for a strip must have one row per strip column, pixels
// 0..W-1 in order; the refusal names what is actually wrong.
TEST(SpectrumReader, StripColumnsMismatchNamesTheCause) {
    // An empty string means the pixel column fits the strip.
    EXPECT_EQ(StripColumnsMismatch({0, 1, 2}, 3), "");
    struct Case {
        std::vector<double> pixels;
        int width;
        const char* why;
    };
    // Rows count from 1 in the messages, pixels from 0: for {0, 2, 1}, row 2 holds pixel 2 where 1
    // belongs. The last pixel named is width − 1, here 2.
    const Case cases[] = {
        {{0, 1}, 3, "has 2 rows, not one per column of the strip (3)"},
        {{0, 1, 2, 3}, 3, "has 4 rows"},
        {{1, 2, 3}, 3, "pixel column does not run 0 to 2: row 1 has pixel 1 where 0 belongs"},
        {{0, 2, 1}, 3, "row 2 has pixel 2 where 1 belongs"},
        {{0, 1.5, 2}, 3, "row 2 has pixel 1.5"},
    };
    for (const Case& c : cases) {
        const std::string why = StripColumnsMismatch(c.pixels, c.width);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // With the right count, the message is about pixel order, not about the number of rows.
    EXPECT_EQ(StripColumnsMismatch({1, 2, 3}, 3).find("rows, not one per column"), std::string::npos);
}

// File means at 400, 402 and 404 nm are 10, 30 and 50. Strip wavelengths 401 and 403 fall halfway
// between, giving 20 and 40. 399 and 405 lie outside the file, giving 0. Wavelengths that do not
// rise, such as {0, 0}, take the file's rows by column index, giving 10 and 30.
TEST(SpectrumReader, ReferenceWaveFollowsWavelengthOrPixel) {
    const Rows file = {Row{0, 400, 0, 0, 0, 10, 0, 0}, Row{1, 402, 0, 0, 0, 30, 0, 0}, Row{2, 404, 0, 0, 0, 50, 0, 0}};
    // The strip of the moment lies half a step off and reaches beyond the file.
    EXPECT_EQ(ReferenceWaveFor(file, {399, 401, 403, 405}), (std::vector<double>{0, 20, 40, 0}));
    // No rising wavelengths (no calibration yet): column by column.
    EXPECT_EQ(ReferenceWaveFor(file, {0, 0}), (std::vector<double>{10, 30}));
    EXPECT_EQ(ReferenceWaveFor(file, {}), std::vector<double>{});
}

// The facts describe the rows: the wavelengths of the first and last column
// as the rows give them (under a curve, not the window's rounded range), the
// frame size by that name, how positions are counted, one program version.
TEST(SpectrumFacts, NameTheAcquisitionAsTheRowsGiveIt) {
    kp::State st;
    st.stripLeft = 0;
    st.stripTop = 44;
    st.stripWidth = 800;
    st.stripHeight = 3;
    st.nmMin = 395;
    st.nmMax = 683;
    // Column 799 is set apart from the line, so "682.1167 nm" shows the table's own value, rounded
    // to four decimals.
    for (int c = 0; c < kp::TableSize; ++c) st.calibratedNm[static_cast<std::size_t>(c)] = 394.1748 + 0.36 * c;
    st.calibratedNm[799] = 682.11666;
    Acquisition a;
    a.when = 1797139800;  // 2026-12-13 05:30:00 UTC
    a.source = "picture lamp.png";
    a.width = 800;
    a.height = 480;
    a.averagedFrames = 4;
    a.gridStep = 0.5;
    a.calibrationPairs = {{"30", "405.4"}, {"663", "631.1"}};
    std::map<std::string, std::string> curve, linear;
    // usecalcumn selects between the calibration curve and the linear range for the wavelength
    // scale.
    st.menuChecks.usecalcumn = true;
    for (const auto& [k, v] : AcquisitionFacts(st, a)) curve[k] = v;
    st.menuChecks.usecalcumn = false;
    for (const auto& [k, v] : AcquisitionFacts(st, a)) linear[k] = v;
    EXPECT_EQ(curve["program"], "ORVEX " + sysinfo::ProgramVersion());
    EXPECT_EQ(std::count(curve["program"].begin(), curve["program"].end(), '.'), 2) << "major.minor.patch";
    EXPECT_EQ(curve["time"], "2026-12-13T05:30:00Z");
    EXPECT_EQ(curve["frame"], "800x480");
    EXPECT_EQ(curve.count("resolution"), 0u);
    EXPECT_EQ(curve["strip"],
              "left 0; top 44; width 800; height 3 (pixels of the frame counted from 0; the window's strip fields "
              "show left 1, top 45)");
    EXPECT_NE(curve["pixel"].find("counted from 0"), std::string::npos);
    EXPECT_EQ(curve["wavelength scale"],
              "calibration curve through 30 px=405.4 nm; 663 px=631.1 nm (column 0 at 394.1748 nm, column 799 at "
              "682.1167 nm)");
    // The linear step is (683 − 395) / 800 = 0.36, dividing by the strip width; column 799 then
    // lies at 395 + 0.36·799 = 682.64.
    EXPECT_EQ(linear["wavelength scale"],
              "linear range 395 nm to 683 nm, 0.3600 nm per column (column 0 at 395.0000 nm, column 799 at "
              "682.6400 nm)");
    EXPECT_EQ(curve["averaging"], "4 frames");
    EXPECT_EQ(curve["grid"], "0.5 nm");
    EXPECT_NE(curve["camera controls"].find("; gain="), std::string::npos);
}

// A mode that divides by a reference without a dark says that the black
// level was taken as 0; with a dark, or in a mode without a reference, it
// says nothing.
TEST(SpectrumFacts, NoDarkIsNamed) {
    using measurement::DisplayMode;
    for (DisplayMode mode : {DisplayMode::Transmittance, DisplayMode::Absorbance}) {
        // rfind at position 0 requires the note to start with this text; more may follow it.
        EXPECT_EQ(NoDarkNote(mode, false).rfind("no dark: the black level is taken as 0", 0), 0u);
        EXPECT_EQ(NoDarkNote(mode, true), "");
    }
    EXPECT_EQ(NoDarkNote(DisplayMode::Intensity, false), "");
    EXPECT_EQ(NoDarkNote(DisplayMode::DarkCorrected, true), "");
}

// A device name is what a driver or sysfs says: its control characters
// become blanks in every export, so the Device line, the CSV's facts and the
// JCAMP-DX labels each stay one line (and "$$" starts no JCAMP-DX comment).
TEST(SpectrumFacts, ControlCharactersOfADeviceNameStayOutOfTheFiles) {
    kp::State st;
    st.stripLeft = 0;
    st.stripTop = 0;
    st.stripWidth = 3;
    st.stripHeight = 1;
    st.videoWidth = 3;
    st.videoHeight = 1;
    st.nmMin = 400;
    st.nmMax = 402;
    st.menuChecks.usecalcumn = false;
    // Every column holds the same values, so only the device name differs between cases.
    kp::xdata spectrum(4, kp::SpectrumColumn{1, 2, 3, 4, 5, 6, 7});
    struct Case {
        std::string name, shown, inJcamp;
    };
    // CR LF becomes two blanks, one per byte, and so do DEL followed by 0x01. The two-byte C1
    // control becomes a single blank. "$$" is split only in the JCAMP-DX text, where it would
    // start a comment.
    const Case cases[] = {
        {"Cam\nX", "Cam X", "Cam X"},
        {"Cam\r\nX", "Cam  X", "Cam  X"},
        {"Cam\tX", "Cam X", "Cam X"},
        {"Cam\x1b[2JX", "Cam [2JX", "Cam [2JX"},
        {"Cam\x7f\x01X", "Cam  X", "Cam  X"},
        {"Cam\xc2\x9bX \xc3\xa9", "Cam X \xc3\xa9", "Cam X \xc3\xa9"},  // C1 control out, é stays
        {"Cam$$X", "Cam$$X", "Cam$ $X"},
    };
    const auto lines = [](const std::string& text) {
        std::vector<std::string> l;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) l.push_back(line);
        return l;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ExportRequest q;
        q.device = c.name;
        q.title = c.name;
        q.acquisition.source = "camera /dev/video0 " + c.name;
        q.acquisition.cameraControls = "Brightness=1";
        q.format = FileFormat::Txt;
        const ExportResult txt = SpectrumFileText(st, q, spectrum);
        ASSERT_TRUE(txt.ok);
        // The line count does not change with the name, so no control character added a line.
        EXPECT_EQ(lines(txt.text).size(), 4u + 3u);
        EXPECT_EQ(lines(txt.text).front(), ";Device: \t" + c.shown);
        q.format = FileFormat::Csv;
        const std::string csv = SpectrumFileText(st, q, spectrum).text;
        EXPECT_NE(csv.find("\n# source: camera /dev/video0 " + c.shown + "\n"), std::string::npos) << csv;
        q.format = FileFormat::Jdx;
        const std::string jdx = SpectrumFileText(st, q, spectrum).text;
        EXPECT_EQ(lines(jdx).front(), "##TITLE=" + c.inJcamp);
        EXPECT_NE(jdx.find("\n##$ORVEX SOURCE=camera /dev/video0 " + c.inJcamp + "\n"), std::string::npos) << jdx;
        EXPECT_EQ(jdx.find("$$"), std::string::npos);
        for (const std::string& text : {txt.text, csv, jdx})
            for (std::size_t i = 0; i < text.size(); ++i) {
                const auto b = static_cast<unsigned char>(text[i]);
                // Tab is allowed because the TXT's Device line puts one after the colon; any other
                // byte below 0x20 fails.
                if (b < 0x20 && b != '\n' && b != '\t') ADD_FAILURE() << "control byte " << int(b) << " at " << i;
            }
    }
}
