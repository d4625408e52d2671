// "orvex measure", "orvex peaks" and "orvex calibrate" as a user or a script runs them: the real
// program, real spectrum pictures, the simulated camera; exit codes, one-line
// messages, and files written whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "calibration/fit.h"
#include "core/konstatyapremenne.h"
#include "core/striptables.h"
#include "measurement/measurement.h"
#include "response/sensitivity.h"
#include "source/batch.h"
#include "source/picture.h"
#include "spectrumio/formats.h"
#include "storage/config.h"
#include "storage/spectrumfile.h"

namespace {

struct Result {
    int code = -1;
    std::string out, err;
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class Commands : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/orvex_commands_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + Quote(dir)).c_str()); }

    // The program with args; env is put before it ("A=1 B=2").
    Result Orvex(const std::vector<std::string>& args, const std::string& env = "") const {
        std::string cmd = env + " " + Quote(ORVEX_PROGRAM);
        for (const std::string& a : args) cmd += " " + Quote(a);
        cmd += " >" + Quote(dir + "/stdout") + " 2>" + Quote(dir + "/stderr") + " </dev/null";
        Result r;
        const int status = std::system(cmd.c_str());
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = ReadAll(dir + "/stdout");
        r.err = ReadAll(dir + "/stderr");
        return r;
    }

    std::string Config(const std::string& name, const std::string& text) const {
        WriteAll(dir + "/" + name, text);
        return dir + "/" + name;
    }

    // pointsadded.png: the program's own reading rows 119-121, all 800
    // columns, and a linear scale close to the author's calibration.
    std::string CflConfig() const {
        return Config("cfl.cfg", "[Strip]\nTop=120\nLeft=1\nWidth=800\nHeight=3\nLow_nm=395\nHigh_nm=683\n");
    }

    std::string dir;
};

const std::string kCfl = std::string(TEST_DATA_DIR) + "/pointsadded.png";

void ExpectOneLine(const Result& r, int code, const std::string& part) {
    EXPECT_EQ(r.code, code) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream l(line);
        for (std::string x; std::getline(l, x, ',');) f.push_back(x);
        rows.push_back(f);
    }
    return rows;
}

}  // namespace

TEST_F(Commands, HelpDescribesEveryCommand) {
    const Result top = Orvex({"--help"});
    EXPECT_EQ(top.code, 0);
    EXPECT_NE(
        top.out.find("orvex measure --config FILE (--image FILE | --camera N [--frames K] [--wait S]) --out FILE"),
        std::string::npos)
        << top.out;
    EXPECT_NE(top.out.find("orvex peaks --config FILE --image FILE"), std::string::npos);
    EXPECT_NE(top.out.find("orvex colour (--spectrum FILE | --config FILE --image FILE [--average K])"),
              std::string::npos);
    EXPECT_EQ(Orvex({"colour", "--help"})
                  .out.rfind("Usage: orvex colour (--spectrum FILE | --config FILE --image FILE [--average K])\n", 0),
              0u);
    EXPECT_NE(top.out.find("orvex calibrate --config FILE --image FILE --lamp cfl|hg|ne|ar|he|na [--order 1|2|3] "
                           "[--lines NM,...] [--force] [--save]"),
              std::string::npos);
    EXPECT_NE(top.out.find("orvex linearity --config FILE (--image FILE@EXPOSURE ... | --camera N --exposure "
                           "E,E,... [--frames K] [--wait S]) [--save]"),
              std::string::npos);
    for (const char* command : {"measure", "peaks", "calibrate", "linearity"}) {
        const Result r = Orvex({command, "--help"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind(std::string("Usage: orvex ") + command, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--config FILE"), std::string::npos);
    }
    EXPECT_NE(Orvex({"measure", "-h"}).out.find("--grid STEP"), std::string::npos);
    EXPECT_NE(Orvex({"peaks", "--help"}).out.find("pixel,nm,fwhm_nm,height,saturated"), std::string::npos);
    EXPECT_NE(Orvex({"calibrate", "--help"}).out.find("pixel,nm_reference,nm_fit,residual_nm"), std::string::npos);
}

// orvex colour: a file that is no spectrum fails with one line; a spectrum
// at uneven wavelengths gives its figures in their order, and each missing one
// is named with its reason on standard error.
TEST_F(Commands, ColourPrintsTheLightMetricsOfASpectrumFile) {
    ExpectOneLine(Orvex({"colour", "--spectrum", kCfl}), 1,
                  "orvex colour: cannot read the spectrum " + kCfl + ": line 1");
    if (::access("/usr/share/colord/cmf/CIE1931-2deg-XYZ.cmf", R_OK) != 0)
        GTEST_SKIP() << "colord-data is not installed (scripts/deps installs it)";
    std::string text = "nm,power\n";
    for (double t = 0; t <= 1.0000001; t += 0.005) {
        const double nm = 370 + 420 * t * (0.8 + 0.2 * t), m = nm * 1e-9;
        text += std::to_string(nm) + "," +
                std::to_string(1e-30 * std::pow(m, -5) / std::expm1(1.4388e-2 / (m * 2856))) + "\n";
    }
    WriteAll(dir + "/a.csv", text);
    const Result r = Orvex({"colour", "--spectrum", dir + "/a.csv"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> keys;
    double cct = 0;
    for (const auto& row : CsvRows(r.out)) {
        ASSERT_EQ(row.size(), 2u);
        keys.push_back(row[0]);
        if (row[0] == "cct_k") cct = std::stod(row[1]);
    }
    std::vector<std::string> want = {"x", "y", "u_prime", "v_prime", "cct_k", "duv", "ra"};
    for (int i = 1; i <= 14; ++i) want.push_back("r" + std::to_string(i));
    if (r.err.find("rf, rg: not available") == std::string::npos) want.insert(want.end(), {"rf", "rg"});
    want.insert(want.end(), {"peak_nm", "dominant_nm", "centroid_nm", "purity", "par_fraction"});
    EXPECT_EQ(keys, want) << r.out;
    EXPECT_NEAR(cct, 2856, 3);
    EXPECT_NE(r.err.find("orvex colour: fwhm_nm: not defined: the strongest band does not fall to half its height"),
              std::string::npos)
        << r.err;
}

TEST_F(Commands, UsageErrorsExitTwoWithOneLineAndWriteNothing) {
    const std::string cfg = CflConfig(), out = dir + "/out.csv";
    struct Case {
        std::vector<std::string> args;
        const char* part;
    };
    const Case cases[] = {
        {{"measure", "--image", kCfl, "--out", out}, "--config FILE is required"},
        {{"measure", "--config", cfg, "--out", out}, "either --image FILE or --camera N"},
        {{"measure", "--config", cfg, "--image", kCfl, "--camera", "0", "--out", out}, "either"},
        {{"measure", "--config", cfg, "--image", kCfl}, "--out FILE is required"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", dir + "/out.xlsx"}, ".txt, .csv or .jdx"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", out, "--frames", "3"}, "--frames applies to --camera"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", out, "--wait", "3"}, "--wait applies to --camera"},
        {{"measure", "--config", cfg, "--camera", "0", "--out", out, "--wait", "0"},
         "--wait takes a whole number from 1 to 3600"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", out, "--average", "0"},
         "--average takes a whole number"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", out, "--average", "x"}, "not 'x'"},
        {{"measure", "--config", cfg, "--camera", "-1", "--out", out}, "--camera takes a whole number from 0 to 19"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", out, "--grid", "0"}, "--grid takes a step"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", out, "--grid", "1,5"}, "not '1,5'"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", dir + "/out.txt", "--grid", "1"}, ".csv and .jdx"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", out, "--colour"}, "'colour'"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", out, "extra"}, "'extra'"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", out, "--mode", "ratio", "--reference", kCfl},
         "--mode takes intensity, dark-corrected, transmittance, absorbance or irradiance, not 'ratio'"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", out, "--reference", kCfl},
         "--reference applies to --mode"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", out, "--boxcar", "2"}, "--boxcar applies to --mode"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", out, "--mode", "transmittance", "--reference", kCfl,
          "--scans", "101"},
         "--scans takes a whole number from 1 to 100, not '101'"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", out, "--mode", "transmittance", "--reference", kCfl,
          "--boxcar", "26"},
         "--boxcar takes a whole number from 0 to 25"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", dir + "/out.txt", "--mode", "transmittance",
          "--reference", kCfl},
         "--mode needs a .csv or .jdx file"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", out, "--mode", "transmittance", "--reference", kCfl,
          "--grid", "1"},
         "--grid cannot be used with --mode"},
        {{"peaks", "--config", cfg}, "--image FILE is required"},
        {{"peaks", "--image", kCfl}, "--config FILE is required"},
        {{"peaks", "--config", cfg, "--image", kCfl, "--out", out}, "'out'"},
        {{"calibrate", "--image", kCfl, "--lamp", "cfl"}, "--config FILE is required"},
        {{"calibrate", "--config", cfg, "--lamp", "cfl"}, "--image FILE is required"},
        {{"calibrate", "--config", cfg, "--image", kCfl, "--save"}, "--lamp LAMP is required"},
        {{"calibrate", "--config", cfg, "--image", kCfl, "--lamp", "xenon", "--save"}, "not 'xenon'"},
        {{"calibrate", "--config", cfg, "--image", kCfl, "--lamp", "he,"}, "not 'he,'"},
        {{"calibrate", "--config", cfg, "--image", kCfl, "--lamp", "cfl", "--order", "4", "--save"},
         "--order takes a whole number from 1 to 3, not '4'"},
        {{"calibrate", "--config", cfg, "--image", kCfl, "--lamp", "cfl", "--order", "0"}, "not '0'"},
        {{"calibrate", "--config", cfg, "--image", kCfl, "--lamp", "cfl", "--lines", "435,x"}, "not '435,x'"},
        {{"calibrate", "--config", cfg, "--image", kCfl, "--lamp", "cfl", "--out", out}, "'out'"},
        {{"calibrate", "--config", cfg, "--image", kCfl, "--lamp", "cfl", "--save", "now"}, "'now'"},
        {{"colour"}, "--spectrum FILE, or --config FILE with --image FILE, is required"},
        {{"colour", "--spectrum", kCfl, "--config", cfg}, "give one or the other"},
    };
    const std::string cfgText = ReadAll(cfg);
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const Result r = Orvex(c.args);
        ExpectOneLine(r, 2, c.part);
        EXPECT_NE(r.err.find("(try \"orvex " + c.args[0] + " --help\")"), std::string::npos) << r.err;
        EXPECT_NE(::access(out.c_str(), F_OK), 0) << "nothing written";
        EXPECT_EQ(ReadAll(cfg), cfgText);
    }
}

TEST_F(Commands, FailuresExitOneAndLeaveTheOutputFileAsItWas) {
    const std::string cfg = CflConfig(), out = dir + "/kept.csv";
    WriteAll(out, "yesterday's spectrum\n");
    QImage dot(1, 1, QImage::Format_RGB32);
    dot.fill(Qt::white);
    ASSERT_TRUE(dot.save(QString::fromStdString(dir + "/dot.png")));
    WriteAll(dir + "/notes.png", "not a picture\n");
    ASSERT_EQ(::mkdir((dir + "/folder.csv").c_str(), 0755), 0);
    // A picture of another frame size (the strip itself fits), and a spectrum of another strip.
    QImage wide(900, 480, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    ASSERT_TRUE(wide.save(QString::fromStdString(dir + "/wide.png")));
    WriteAll(dir + "/short.csv", "pixel,nm,blue,green,red,mean,max,filtered\n0,400,9,9,9,9,9,9\n1,401,9,9,9,9,9,9\n");
    // One row per strip column, but counted from 1.
    std::string shifted = "pixel,nm,blue,green,red,mean,max,filtered\n";
    for (int c = 1; c <= 800; ++c) shifted += std::to_string(c) + ",400,9,9,9,9,9,9\n";
    WriteAll(dir + "/shifted.csv", shifted);
    // Nothing ever comes out of a FIFO without a writer: opened, it blocks for ever.
    const std::string fifoPng = dir + "/fifo.png", fifoCsv = dir + "/fifo.csv";
    ASSERT_EQ(::mkfifo(fifoPng.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoCsv.c_str(), 0600), 0);
    // The lamp picture as a JPEG cut to its first quarter: decoded, the rest would be grey.
    QImage lamp(QString::fromStdString(kCfl));
    ASSERT_TRUE(lamp.save(QString::fromStdString(dir + "/whole.jpg"), "JPEG"));
    const std::string jpeg = ReadAll(dir + "/whole.jpg");
    WriteAll(dir + "/cut.jpg", jpeg.substr(0, jpeg.size() / 4));
    WriteAll(dir + "/drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"480\"/>");
    std::string noise(4096, '\0');
    std::mt19937 random(28);
    for (char& ch : noise) ch = static_cast<char>(random() & 0xFF);
    WriteAll(dir + "/noise.cfg", noise);
    const auto absorbance = [&](const char* option, const std::string& file) {
        return std::vector<std::string>{"measure",     "--config", cfg,      "--image",    kCfl,   "--out", out,
                                        "--reference", kCfl,       "--mode", "absorbance", option, file};
    };
    struct Case {
        std::vector<std::string> args;
        std::string part;
    };
    const Case cases[] = {
        {{"measure", "--config", dir + "/missing.cfg", "--image", kCfl, "--out", out}, "cannot read the configuration"},
        {{"measure", "--config", dir, "--image", kCfl, "--out", out},
         "cannot read the configuration: " + dir + " is a folder, not a file"},
        {{"measure", "--config", fifoPng, "--image", kCfl, "--out", out},
         "cannot read the configuration: " + fifoPng + " is a FIFO (named pipe), not a file"},
        // Settings from neither: the built-in strip and scale would pass for a measurement.
        {{"measure", "--config", dir + "/noise.cfg", "--image", kCfl, "--out", out},
         "holds no configuration settings (no section [Strip]"},
        {{"measure", "--config", kCfl, "--image", kCfl, "--out", out}, "nothing was read from it"},
        {{"measure", "--config", cfg, "--image", fifoPng, "--out", out}, fifoPng + ": it is a FIFO (named pipe)"},
        {{"measure", "--config", cfg, "--image", "/dev/null", "--out", out}, "it is a device, not a file"},
        {{"measure", "--config", cfg, "--image", dir + "/cut.jpg", "--out", out},
         "it is damaged or incomplete: the JPEG data ends before the end of the picture (premature end of data "
         "segment)"},
        {{"measure", "--config", cfg, "--image", dir + "/drawing.svg", "--out", out}, "not one a camera saves"},
        {{"peaks", "--config", cfg, "--image", fifoPng}, "is a FIFO"},
        {{"calibrate", "--config", cfg, "--image", fifoPng, "--lamp", "cfl"}, "is a FIFO"},
        {{"measure", "--config", cfg, "--image", dir + "/missing.png", "--out", out}, "cannot be opened"},
        {{"measure", "--config", cfg, "--image", dir + "/notes.png", "--out", out}, "not a picture"},
        {{"measure", "--config", cfg, "--image", dir + "/dot.png", "--out", out}, "Strip outside the frame! Frame 1x1"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", dir + "/no/such/folder.csv"},
         "Error in file operation"},
        {{"measure", "--config", cfg, "--image", kCfl, "--out", dir + "/folder.csv"}, "Is a directory"},
        {{"measure", "--config",
          Config("flat.cfg", "[Strip]\nTop=120\nLeft=1\nWidth=800\nHeight=3\nLow_nm=500\nHigh_nm=500\n"), "--image",
          kCfl, "--out", out, "--grid", "1"},
         "no grid of 1 nm"},
        {{"peaks", "--config", cfg, "--image", dir + "/dot.png"}, "Strip outside the frame!"},
        {absorbance("--dark", dir + "/wide.png"), "dark was taken with another strip and has not been applied"},
        {absorbance("--reference", dir + "/wide.png"), "taken with another strip"},
        {absorbance("--dark", dir + "/short.csv"), "has 2 rows, not one per column of the strip (800)"},
        {absorbance("--dark", dir + "/shifted.csv"), "its pixel column does not run 0 to 799: row 1 has pixel 1"},
        {absorbance("--dark", dir + "/dot.png"), "--dark " + dir + "/dot.png: Strip outside the frame!"},
        {absorbance("--dark", dir + "/notes.png"), "not a picture"},
        {absorbance("--dark", dir + "/missing.csv"), "cannot be opened"},
        {absorbance("--dark", fifoCsv), "--dark " + fifoCsv + ": " + fifoCsv + " is a FIFO (named pipe), not a file"},
        {absorbance("--reference", fifoPng), "is a FIFO"},
        {absorbance("--dark", dir + "/cut.jpg"), "premature end of data segment"},
        {absorbance("--dark", dir + "/dark.jdx"), "a JCAMP-DX file cannot be read back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2] + " " + c.args[4] + " " + c.args.back());
        ExpectOneLine(Orvex(c.args), 1, c.part);
        EXPECT_EQ(ReadAll(out), "yesterday's spectrum\n");
    }
    // No temporary file is left beside the output.
    EXPECT_EQ(std::system(("test -z \"$(ls -A " + Quote(dir) + " | grep orvex-tmp)\"").c_str()), 0);
}

// The TXT file is the window's export: the same function writes it from the
// same pipeline state, and this checks the program gets that state from a
// picture exactly as the pipeline does.
TEST_F(Commands, TxtIsTheWindowsExportByteForByte) {
    const std::string cfg = CflConfig(), out = dir + "/cfl.txt";
    const Result r = Orvex({"measure", "--config", cfg, "--image", kCfl, "--out", out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, out + ": 800 points from picture " + kCfl + " (800x480), 1 frame\n");

    auto st = std::make_unique<kp::State>();
    storage::ConfigValues v;
    ASSERT_TRUE(storage::LoadConfiguration(cfg, v));
    const source::PictureResult p = source::LoadPicture(kCfl);
    ASSERT_TRUE(p.ok);
    source::PrepareMeasurement(*st, v, 800, 480);
    kp::ProcessFrame(*st, source::FrameOf(p.picture), source::MeasurementChecks(*st, false));
    EXPECT_EQ(ReadAll(out), storage::SpectrumText(*st, "Picture: pointsadded.png"));
}

TEST_F(Commands, CsvJdxAndGridOfARealLamp) {
    const std::string cfg = CflConfig();
    ASSERT_EQ(Orvex({"measure", "--config", cfg, "--image", kCfl, "--out", dir + "/a.csv"}).code, 0);
    const std::string csv = ReadAll(dir + "/a.csv");
    // One version string: the one "orvex --version" prints.
    const Result version = Orvex({"--version"});
    ASSERT_EQ(version.out.rfind("orvex ", 0), 0u) << version.out;
    EXPECT_EQ(csv.rfind("# program: ORVEX " + version.out.substr(6), 0), 0u) << csv.substr(0, 40);
    for (const char* fact : {"# program: ORVEX 1.", "# source: picture ", "# frame: 800x480",
                             "# strip: left 0; top 119; width 800; height 3", "# averaging: 1 frame"})
        EXPECT_NE(csv.find(fact), std::string::npos) << fact;
    const auto rows = CsvRows(csv);
    ASSERT_EQ(rows.size(), 801u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"pixel", "nm", "blue", "green", "red", "mean", "max", "filtered"}));
    // The brightest column of the mean is the mercury line at 435.8 nm (column 119).
    std::size_t best = 1;
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (std::stod(rows[i][5]) > std::stod(rows[best][5])) best = i;
    EXPECT_NEAR(std::stod(rows[best][0]), 119, 4);
    EXPECT_NEAR(std::stod(rows[best][1]), 435.8, 5);

    ASSERT_EQ(Orvex({"measure", "--config", cfg, "--image", kCfl, "--out", dir + "/a.jdx"}).code, 0);
    const std::string jdx = ReadAll(dir + "/a.jdx");
    EXPECT_EQ(jdx.rfind("##TITLE=pointsadded.png\n##JCAMP-DX=5.01\n", 0), 0u) << jdx.substr(0, 80);
    EXPECT_NE(jdx.find("##NPOINTS=800\n##XYDATA=(X++(Y..Y))\n"), std::string::npos);
    EXPECT_NE(jdx.find("##$ORVEX SOURCE=picture "), std::string::npos);

    ASSERT_EQ(Orvex({"measure", "--config", cfg, "--image", kCfl, "--out", dir + "/g.csv", "--grid", "1"}).code, 0);
    const auto grid = CsvRows(ReadAll(dir + "/g.csv"));
    // 395 nm at column 0 to 395 + 799 * 288 / 800 = 682.64 nm at the last.
    ASSERT_EQ(grid.size(), 1u + 288);
    EXPECT_EQ(grid[1][1], "395.0000");
    EXPECT_EQ(grid.back()[1], "682.0000");
    EXPECT_NE(ReadAll(dir + "/g.csv").find("# grid: 1 nm"), std::string::npos);
}

TEST_F(Commands, AveragingPassesShowTheRunningFilterSettle) {
    const std::string cfg = CflConfig();
    std::map<int, std::vector<std::vector<std::string>>> byK;
    for (int k : {1, 4, 40}) {
        const std::string out = dir + "/k" + std::to_string(k) + ".csv";
        const Result r =
            Orvex({"measure", "--config", cfg, "--image", kCfl, "--out", out, "--average", std::to_string(k)});
        ASSERT_EQ(r.code, 0) << r.err;
        byK[k] = CsvRows(ReadAll(out));
        EXPECT_NE(ReadAll(out).find("# averaging: " + std::to_string(k)), std::string::npos);
    }
    const std::size_t line = 1 + 429;
    // The raw levels are those of the picture whatever the passes; the
    // filtered wave climbs towards its settled value max + mean.
    EXPECT_EQ(byK[1][line][5], byK[40][line][5]);
    const double f1 = std::stod(byK[1][line][7]), f4 = std::stod(byK[4][line][7]), f40 = std::stod(byK[40][line][7]);
    const double settled = std::stod(byK[1][line][5]) + std::stod(byK[1][line][6]);
    EXPECT_NEAR(f1, 0.2 * settled / 2, 0.01);
    EXPECT_LT(f1, f4);
    EXPECT_LT(f4, f40);
    EXPECT_LT(f40, settled / 2 + 0.01);
}

TEST_F(Commands, PeaksOfRealLamps) {
    // Compact fluorescent lamp: Hg 435.8, Tb 487.7, Hg 546.1 (with Tb 543), Eu 611.6.
    const Result cfl = Orvex({"peaks", "--config", CflConfig(), "--image", kCfl});
    ASSERT_EQ(cfl.code, 0) << cfl.err;
    EXPECT_EQ(cfl.err, "");
    const auto rows = CsvRows(cfl.out);
    ASSERT_GE(rows.size(), 5u) << cfl.out;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"pixel", "nm", "fwhm_nm", "height", "saturated"}));
    for (double nm : {435.8, 487.7, 546.1, 611.6}) {
        bool found = false;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].size(), 5u);
            if (i > 1) {
                EXPECT_LT(std::stod(rows[i - 1][0]), std::stod(rows[i][0])) << "pixel order";
            }
            found = found || (std::fabs(std::stod(rows[i][1]) - nm) < 5 && std::stod(rows[i][3]) > 20);
        }
        EXPECT_TRUE(found) << nm << " nm missing in\n" << cfl.out;
    }
    // Each pixel is the line's centre to 0.01 column and nm the scale there
    // (395 nm + 0.36 nm per column), not at a whole column.
    int fractional = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const double pixel = std::stod(rows[i][0]);
        EXPECT_EQ(rows[i][0].size() - rows[i][0].find('.'), 3u) << rows[i][0];
        // Both columns are rounded to 0.01: 0.005 column is 0.0018 nm.
        EXPECT_NEAR(std::stod(rows[i][1]), 395 + pixel * 288 / 800, 0.0069) << rows[i][0];
        if (std::fabs(pixel - std::round(pixel)) > 0.05) ++fractional;
    }
    EXPECT_GE(fractional, 5) << cfl.out;
    // Hg 435.8 nm: clipped in the blue on rows 120-122 (strip column =
    // picture column - 1), several columns wide: flagged saturated and
    // centred between its half-height crossings.
    bool mercury = false;
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (std::fabs(std::stod(rows[i][0]) - 118.9) < 0.6) {
            mercury = true;
            EXPECT_GT(std::stod(rows[i][2]), 2);
            EXPECT_LT(std::stod(rows[i][2]), 8);
            EXPECT_GT(std::stod(rows[i][3]), 50);
            EXPECT_EQ(rows[i][4], "1");
        }
    EXPECT_TRUE(mercury) << cfl.out;
    // High-pressure sodium: the saturated sodium line near column 584.
    const Result hps =
        Orvex({"peaks", "--config", CflConfig(), "--image", std::string(TEST_DATA_DIR) + "/high-pressure-sodium.png"});
    ASSERT_EQ(hps.code, 0) << hps.err;
    bool sodium = false;
    for (const auto& r : CsvRows(hps.out)) {
        if (r[0] != "pixel" && std::fabs(std::stod(r[0]) - 584) < 8) sodium = true;
    }
    EXPECT_TRUE(sodium) << hps.out;
}

TEST_F(Commands, CalibrateARealLampAndSaveTheFitForMeasure) {
    const std::string cfg = CflConfig(), before = ReadAll(cfg);
    const Result r = Orvex({"calibrate", "--config", cfg, "--image", kCfl, "--lamp", "cfl"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadAll(cfg), before) << "no --save: the configuration stays as it was";
    const auto rows = CsvRows(r.out);
    ASSERT_GE(rows.size(), 8u) << r.out;
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"pixel", "nm_reference", "nm_fit", "residual_nm", "saturated", "kind"}));
    // The fit's RMS, then the leave-one-out figures, last.
    const std::size_t rmsRow = rows.size() - 3;
    EXPECT_EQ(rows[rmsRow], (std::vector<std::string>{"rms_nm", rows[rmsRow][1]}));
    ASSERT_EQ(rows[rmsRow + 1].size(), 2u);
    ASSERT_EQ(rows[rmsRow + 2].size(), 2u);
    EXPECT_EQ(rows[rmsRow + 1][0], "loo_rms_nm");
    EXPECT_EQ(rows[rmsRow + 2][0], "loo_worst_nm");
    const double looRms = std::stod(rows[rmsRow + 1][1]), looWorst = std::stod(rows[rmsRow + 2][1]);
    EXPECT_GE(looRms, std::stod(rows[rmsRow][1]));
    EXPECT_GE(looWorst, looRms);
    EXPECT_LT(looWorst, 1.0);
    double squares = 0;
    std::map<double, double> pairs;  // reference nm -> pixel
    int saturated = 0;
    for (std::size_t i = 1; i < rmsRow; ++i) {
        ASSERT_EQ(rows[i].size(), 6u);
        EXPECT_EQ(rows[i][0].size() - rows[i][0].find('.'), 3u) << rows[i][0];
        const double residual = std::stod(rows[i][3]);
        EXPECT_NEAR(std::stod(rows[i][2]) - std::stod(rows[i][1]), residual, 0.0011);
        EXPECT_LT(std::fabs(residual), 0.6) << rows[i][1];
        squares += residual * residual;
        pairs[std::stod(rows[i][1])] = std::stod(rows[i][0]);
        // Hg 435.8 nm is clipped in the blue, as orvex peaks says.
        EXPECT_EQ(rows[i][4], rows[i][1] == "435.8335" ? "1" : "0") << rows[i][1];
        saturated += rows[i][4] == "1";
    }
    EXPECT_EQ(saturated, 1);
    EXPECT_NEAR(std::stod(rows[rmsRow][1]), std::sqrt(squares / static_cast<double>(rmsRow - 1)), 0.002);
    // The mercury lines where the picture shows them (strip column = picture column - 1).
    for (auto [nm, column] : {std::pair{435.8335, 118.7}, std::pair{546.075, 429.0}}) {
        ASSERT_EQ(pairs.count(nm), 1u) << nm << " not identified in\n" << r.out;
        EXPECT_NEAR(pairs[nm], column, 1.5) << nm;
    }

    // --save: the same output, and the file holds the table, the fit and its curve.
    const Result saved = Orvex({"calibrate", "--config", cfg, "--image", kCfl, "--lamp", "cfl", "--save"});
    ASSERT_EQ(saved.code, 0) << saved.err;
    EXPECT_EQ(saved.out, r.out);
    storage::ConfigValues v;
    ASSERT_TRUE(storage::LoadConfiguration(cfg, v));
    EXPECT_TRUE(v.usecalcumn);
    EXPECT_EQ(v.topud, 120);
    EXPECT_EQ(v.nmMin, 395);
    ASSERT_EQ(v.calFit.pairs.size(), pairs.size());
    // The table as the window loads it: its pairs and an empty row to type into.
    ASSERT_EQ(v.nmsg.size(), pairs.size() + 2);
    EXPECT_EQ(v.nmsg[1][0], rows[1][0]);
    EXPECT_EQ(v.nmsg[1][1], rows[1][1]);
    std::vector<calibration::CalPair> fitPairs;
    for (const auto& p : v.calFit.pairs) fitPairs.push_back({p[0], p[1]});
    EXPECT_EQ(v.calFit.order, calibration::OrderByLeaveOneOut(fitPairs, 800)) << "the order leave-one-out chooses";
    const calibration::PolyFit fit =
        calibration::FitFromCoefficients(v.calFit.order, v.calFit.centre, v.calFit.scale, v.calFit.coef, fitPairs);
    ASSERT_TRUE(fit.ok);
    EXPECT_NEAR(fit.rms, std::stod(rows[rmsRow][1]), 0.0006);
    EXPECT_NEAR(fit.check.rms, looRms, 0.0006);
    EXPECT_EQ(
        std::system(("test -z \"$(ls -A " + Quote(dir) + " | grep -v -x -e cfl.cfg -e stdout -e stderr)\"").c_str()), 0)
        << "no temporary file left";

    // measure then reads wavelengths on the fit, column by column.
    ASSERT_EQ(Orvex({"measure", "--config", cfg, "--image", kCfl, "--out", dir + "/fit.csv"}).code, 0);
    const auto measured = CsvRows(ReadAll(dir + "/fit.csv"));
    ASSERT_EQ(measured.size(), 801u);
    for (std::size_t i = 1; i < measured.size(); ++i)
        ASSERT_NEAR(std::stod(measured[i][1]), fit.Evaluate(std::stod(measured[i][0])), 0.0001) << measured[i][0];
    EXPECT_NEAR(std::stod(measured[119][1]), 435.83 + 0.36 * (118 - pairs[435.8335]), 0.6);
}

// Each real picture with its own lamp passes the check that refuses a wrong
// lamp; lines named with --lines after a refused identification are refused
// too, and fitted only with --force, which the output then says.
TEST_F(Commands, CalibrateRightLampsPassAndOnlyForceOverridesALooseMatch) {
    struct Case {
        const char* picture;
        const char* strip;
        const char* lamp;
    };
    const Case cases[] = {
        {"pointsadded.png", "Top=120\nLeft=1\nWidth=800\nHeight=3\nLow_nm=395\nHigh_nm=683", "cfl"},
        {"pointsadded.png", "Top=82\nLeft=1\nWidth=800\nHeight=79\nLow_nm=395\nHigh_nm=683", "cfl"},
        {"high-pressure-sodium.png", "Top=120\nLeft=1\nWidth=800\nHeight=3\nLow_nm=369\nHigh_nm=670", "hps"},
        {"high-pressure-sodium.png", "Top=82\nLeft=1\nWidth=800\nHeight=79\nLow_nm=369\nHigh_nm=670", "hps"},
        {"henespectrum.png", "Top=130\nLeft=330\nWidth=316\nHeight=24\nLow_nm=375\nHigh_nm=676", "he,ne"},
        {"henespectrum.png", "Top=87\nLeft=330\nWidth=316\nHeight=127\nLow_nm=375\nHigh_nm=676", "he,ne"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " " + c.strip);
        const std::string cfg = Config("lamp.cfg", std::string("[Strip]\n") + c.strip + "\n");
        const Result r = Orvex(
            {"calibrate", "--config", cfg, "--image", std::string(TEST_DATA_DIR) + "/" + c.picture, "--lamp", c.lamp});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_GE(CsvRows(r.out).size(), 7u) << r.out;
    }
    // The helium lines that the loose match found, one --lines at a time
    // (a line it did not find is named in the refusal), then all of them.
    const std::string cfg = CflConfig();
    std::string found;
    int count = 0;
    for (const char* nm : {"388.8648", "447.1479", "471.3146", "492.1931", "501.5678", "587.5621", "667.8151"}) {
        const Result one =
            Orvex({"calibrate", "--config", cfg, "--image", kCfl, "--lamp", "he", "--lines", nm, "--force"});
        if (one.err.find("was not identified") != std::string::npos) continue;
        found += (count++ ? "," : "") + std::string(nm);
    }
    ASSERT_GE(count, 3) << found;
    const Result loose = Orvex({"calibrate", "--config", cfg, "--image", kCfl, "--lamp", "he"});
    EXPECT_NE(loose.err.find("only loosely"), std::string::npos) << loose.err;
    EXPECT_EQ(loose.code, 1);
    const Result named = Orvex({"calibrate", "--config", cfg, "--image", kCfl, "--lamp", "he", "--lines", found});
    EXPECT_EQ(named.code, 1) << named.out;
    EXPECT_EQ(named.out, "");
    EXPECT_NE(named.err.find("only loosely"), std::string::npos) << named.err;
    EXPECT_NE(named.err.find("--force"), std::string::npos) << named.err;
    for (bool lines : {true, false}) {
        std::vector<std::string> args{"calibrate", "--config", cfg, "--image", kCfl, "--lamp", "he", "--force"};
        if (lines) args.insert(args.end(), {"--lines", found});
        const Result forced = Orvex(args);
        EXPECT_EQ(forced.code, 0) << forced.err;
        const auto rows = CsvRows(forced.out);
        if (lines) {
            EXPECT_EQ(rows.size(), static_cast<std::size_t>(count) + 5) << forced.out;
        }
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back(), (std::vector<std::string>{"forced", "1"})) << forced.out;
        EXPECT_NE(forced.err.find("warning"), std::string::npos) << forced.err;
        EXPECT_NE(forced.err.find("forced"), std::string::npos) << forced.err;
    }
    // A right lamp's output says nothing of forcing, with --force or without.
    const Result right = Orvex({"calibrate", "--config", cfg, "--image", kCfl, "--lamp", "cfl", "--force"});
    EXPECT_EQ(right.code, 0) << right.err;
    EXPECT_EQ(right.err, "");
    EXPECT_EQ(right.out.find("forced"), std::string::npos) << right.out;
}

TEST_F(Commands, CalibrateFailuresLeaveTheConfigurationAsItWas) {
    const std::string cfg = CflConfig(), before = ReadAll(cfg);
    QImage grey(800, 480, QImage::Format_RGB32);
    grey.fill(QColor(90, 90, 90));
    ASSERT_TRUE(grey.save(QString::fromStdString(dir + "/grey.png")));
    struct Case {
        std::vector<std::string> args;
        const char* part;
    };
    const Case cases[] = {
        // No line at all, so nothing to identify.
        {{"--image", dir + "/grey.png", "--lamp", "cfl"}, "line"},
        {{"--image", kCfl, "--lamp", "cfl", "--lines", "404.66,435.83,700"}, "700 nm (--lines) was not identified"},
        // A cubic through three pairs is refused.
        {{"--image", kCfl, "--lamp", "cfl", "--lines", "404.66,435.83,546.07", "--order", "3"},
         "order 3 needs at least 4 lines"},
        {{"--image", dir + "/missing.png", "--lamp", "cfl"}, "cannot be opened"},
        // The argon list read into the fluorescent lamp: its dense lines match
        // the spacings somewhere, but only far off the current scale.
        {{"--image", kCfl, "--lamp", "ar"}, "likely another lamp"},
        // Helium and sodium lines read into the fluorescent lamp: a few
        // spacings match, but loosely; the message says what to try.
        {{"--image", kCfl, "--lamp", "he"}, "only loosely"},
        {{"--image", kCfl, "--lamp", "na"}, "likely another lamp. Try another --lamp, or --force"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"calibrate", "--config", cfg, "--save"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        ExpectOneLine(Orvex(args), 1, c.part);
        EXPECT_EQ(ReadAll(cfg), before);
    }
}

TEST_F(Commands, CameraFramesFromTheSimulatedLamp) {
    const std::string env =
        "ORVEX_SIMCAM_CONFIG=" + Quote(std::string(SIMCAM_DIR) + "/lamp.cfg") + " LD_LIBRARY_PATH=" + Quote(SIMCAM_DIR);
    // Frame column 220 at 400 nm, 450/1070 nm per column: the lamp's lines at their wavelengths.
    const std::string cfg = Config("lamp.cfg",
                                   "[Strip]\nTop=238\nLeft=221\nWidth=1060\nHeight=50\nLow_nm=400\nHigh_nm=846\n"
                                   "[Camera]\nResolution=BGR3 - 1280\xC3\x97"
                                   "720\nFramerate=30\nContrast=40\nExposureAuto=0\n");
    const Result r = Orvex(
        {"measure", "--config", cfg, "--camera", "0", "--frames", "3", "--average", "2", "--out", dir + "/cam.csv"},
        env);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("1060 points from camera /dev/video0"), std::string::npos) << r.out;
    const std::string csv = ReadAll(dir + "/cam.csv");
    EXPECT_NE(csv.find("# frame: 1280x720"), std::string::npos);
    EXPECT_NE(csv.find("# averaging: 2 frames"), std::string::npos);
    // The stored controls are written first, and the file names what the
    // camera then reads: Contrast as stored, and automatic exposure, whose
    // refusal of 0 is said on standard error, at the camera's own 3.
    EXPECT_NE(csv.find("Contrast=40"), std::string::npos) << "controls read from the camera";
    EXPECT_NE(csv.find("Exposure, Auto=3"), std::string::npos);
    EXPECT_NE(r.err.find("orvex measure: warning: camera /dev/video0 refused stored settings"), std::string::npos)
        << r.err;
    const auto rows = CsvRows(csv);
    std::size_t best = 1;
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (std::stod(rows[i][5]) > std::stod(rows[best][5])) best = i;
    EXPECT_NEAR(std::stod(rows[best][1]), 546.1, 1.0);

    // The same camera with rows padded to a longer stride (as some drivers
    // do; the padding bytes are 255): the rows are read at the stride the
    // driver names, so the spectrum is the one of the unpadded camera.
    const std::string padded = dir + "/padded.cfg";
    {
        std::ofstream out(padded);
        out << ReadAll(std::string(SIMCAM_DIR) + "/lamp.cfg") << "\npadding 20\n";
    }
    const std::string paddedEnv = "ORVEX_SIMCAM_CONFIG=" + Quote(padded) + " LD_LIBRARY_PATH=" + Quote(SIMCAM_DIR);
    const Result p = Orvex(
        {"measure", "--config", cfg, "--camera", "0", "--frames", "3", "--average", "2", "--out", dir + "/pad.csv"},
        paddedEnv);
    ASSERT_EQ(p.code, 0) << p.err;
    const auto paddedRows = CsvRows(ReadAll(dir + "/pad.csv"));
    ASSERT_EQ(paddedRows.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(paddedRows[i], rows[i]) << "row " << i;

    // A camera the system does not have, and one that stops sending frames.
    ExpectOneLine(Orvex({"measure", "--config", cfg, "--camera", "7", "--out", dir + "/x.csv"}, env), 1,
                  "camera /dev/video7");
    EXPECT_NE(::access((dir + "/x.csv").c_str(), F_OK), 0);
}

// A camera whose driver never returns from a dequeue: the command ends as a
// silent camera does (exit 1, its one line) and says that the device was left
// open, instead of waiting for ever to stop the capture. `timeout` bounds the
// run, so a hang fails the test with code 124.
TEST_F(Commands, CameraWhoseDriverNeverReturnsEndsTheCommandWithAMessage) {
    const std::string cams = dir + "/stuck.cfg";
    WriteAll(cams, ReadAll(std::string(SIMCAM_DIR) + "/lamp.cfg") + "\nhangafter 2 forever\n");
    const std::string env =
        "ORVEX_SIMCAM_CONFIG=" + Quote(cams) + " LD_LIBRARY_PATH=" + Quote(SIMCAM_DIR) + " timeout -k 10 120";
    const std::string cfg = Config("lamp.cfg", "[Camera]\nFramerate=30\n");
    const Result r = Orvex(
        {"measure", "--config", cfg, "--camera", "0", "--frames", "5", "--wait", "1", "--out", dir + "/x.csv"}, env);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("orvex measure: warning: camera /dev/video0: its driver does not return from a call"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("no frame from camera /dev/video0 for 1 second"), std::string::npos) << r.err;
    EXPECT_NE(::access((dir + "/x.csv").c_str(), F_OK), 0);
}

// Each way a camera fails, in the one line the command ends with: the device
// that cannot be opened, the step that refused it, the end of its stream.
TEST_F(Commands, CameraFailuresEndTheCommandWithTheirReason) {
    struct Case {
        const char* fault;
        const char* line;
    } cases[] = {
        {"fault open", "orvex measure: camera /dev/video0: could not open video device /dev/video0"},
        {"fault busy", "orvex measure: camera /dev/video0 cannot be started: Device or resource busy"},
        {"fault shortbuf", "camera /dev/video0 cannot be started: the driver's buffers are smaller than a frame"},
        {"unplugafter 2", "orvex measure: camera /dev/video0 stopped streaming: No such device"},
        {"failafter 2", "orvex measure: camera /dev/video0 stopped streaming: Input/output error"},
    };
    const std::string cfg = Config("lamp.cfg", "[Camera]\nFramerate=30\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string cams = dir + "/faulty.cfg";
        WriteAll(cams, ReadAll(std::string(SIMCAM_DIR) + "/lamp.cfg") + "\nflatout\n" + c.fault + "\n");
        const std::string env = "ORVEX_SIMCAM_CONFIG=" + Quote(cams) + " LD_LIBRARY_PATH=" + Quote(SIMCAM_DIR);
        ExpectOneLine(
            Orvex({"measure", "--config", cfg, "--camera", "0", "--frames", "5", "--out", dir + "/x.csv"}, env), 1,
            c.line);
        EXPECT_NE(::access((dir + "/x.csv").c_str(), F_OK), 0);
    }
}

// Public Lab's test spectrum: every row of the picture is the same, and its
// JSON twin gives r, g, b of every column, so the strip's channels are known
// exactly. GPL-3.0 data, not kept in this repository.
TEST_F(Commands, PublicLabPictureMatchesItsJsonColumnByColumn) {
    const char* env = std::getenv("ORVEX_REAL_SPECTRA");
    const std::string real = env && *env ? env : REAL_SPECTRA_DIR;
    const std::string png = real + "/test-spectrum-9.png", json = real + "/spectrum-9.json";
    if (::access(png.c_str(), R_OK) != 0 || ::access(json.c_str(), R_OK) != 0)
        GTEST_SKIP() << "the GPL-licensed Public Lab spectrum is not in " << real
                     << " (set ORVEX_REAL_SPECTRA to the folder holding test-spectrum-9.png and spectrum-9.json)";
#ifndef ORVEX_PYTHON
    GTEST_SKIP() << "no Python interpreter to read the JSON";
#else
    // Its scale: 269.089 + 0.8628686 * x; a range of whole nm lands close enough.
    const std::string cfg =
        Config("pl.cfg", "[Strip]\nTop=51\nLeft=1\nWidth=800\nHeight=50\nLow_nm=269\nHigh_nm=959\n");
    ASSERT_EQ(Orvex({"measure", "--config", cfg, "--image", png, "--out", dir + "/pl.csv"}).code, 0);
    const std::string script = dir + "/compare.py";
    WriteAll(script,
             "import csv, json, sys\n"
             "lines = json.load(open(sys.argv[1]))['data']['lines']\n"
             "rows = list(csv.DictReader(l for l in open(sys.argv[2]) if not l.startswith('#')))\n"
             "assert len(rows) == len(lines) == 800, (len(rows), len(lines))\n"
             "for x, (row, line) in enumerate(zip(rows, lines)):\n"
             "    for k in 'rgb':\n"
             "        want = line[k]\n"
             "        got = float(row[{'r': 'red', 'g': 'green', 'b': 'blue'}[k]])\n"
             "        assert abs(got - want) < 1e-6, (x, k, got, want)\n"
             "    assert abs(float(row['mean']) - line['average']) < 0.01, (x, row['mean'], line['average'])\n"
             "print('ok')\n");
    const Result py{std::system((std::string(ORVEX_PYTHON) + " " + Quote(script) + " " + Quote(json) + " " +
                                 Quote(dir + "/pl.csv") + " >" + Quote(dir + "/py.out") + " 2>&1")
                                    .c_str()),
                    ReadAll(dir + "/py.out"), ""};
    EXPECT_EQ(py.code, 0) << py.out;
    EXPECT_EQ(py.out, "ok\n");
#endif
}

// ---- Dark, reference, transmittance and absorbance ----

namespace {

// Pictures with known content, as an 8-bit camera gives them: a strip of
// AbsW columns and AbsH rows (the tallest strip there is: one picture is one
// frame, so the mean of the rows is all the averaging there is).
constexpr int AbsFW = 220, AbsFH = 60, AbsLeft = 10, AbsTop = 5, AbsW = 200, AbsH = kp::MaxStripHeight;
constexpr double AbsDark = 10.0;
const double kChannelScale[3] = {0.6, 1.0, 0.8};  // blue, green, red of the lamp

// The lamp's green light in column k (counts above the dark):
//   0..14     none (R - D under the noise threshold: undefined)
//   15..89    a slope from 60 to 220 counts
//   90..94    a line beyond full scale (saturated: undefined)
//   95..199   220 counts
double AbsLamp(int k) {
    if (k < 15) return 0.0;
    if (k >= 90 && k < 95) return 400.0;
    if (k < 90) return 60.0 + 160.0 * (k - 15) / 75.0;
    return 220.0;
}

// The sample: 100 % at column 15, a smooth fall to 8 % at 130, back to 100 %
// at 170, and an opaque band (180..189) where absorbance is undefined.
double AbsTransmittance(int k) {
    if (k >= 180 && k < 190) return 0.0;
    if (k < 15) return 1.0;
    const double x = k < 130 ? (k - 15) / 115.0 : (170 - std::min(k, 170)) / 40.0;
    return 1.0 - 0.92 * 0.5 * (1 - std::cos(3.14159265358979 * x));
}

// Read noise of 1.2 counts and shot noise of 8 electrons per count, rounded
// to whole counts and clipped to 0..255; saved as an 8-bit PNG.
template <typename Light>
void WriteAbsPicture(const std::string& path, Light light, unsigned seed, const char* format = "PNG") {
    std::mt19937 rng(seed);
    QImage image(AbsFW, AbsFH, QImage::Format_RGB888);
    for (int y = 0; y < AbsFH; ++y)
        for (int x = 0; x < AbsFW; ++x) {
            const int k = x - AbsLeft;
            const double l = k >= 0 && k < AbsW ? light(k) : 0.0;
            int rgb[3];  // red, green, blue
            for (int c = 0; c < 3; ++c) {
                const double signal = l * kChannelScale[2 - c];
                std::normal_distribution<double> n(0.0, std::sqrt(1.44 + std::max(signal, 0.0) / 8.0));
                rgb[c] = static_cast<int>(std::clamp(std::round(AbsDark + signal + n(rng)), 0.0, 255.0));
            }
            image.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
        }
    ASSERT_TRUE(image.save(QString::fromStdString(path), format));
}

// The lamp at a fraction `exposure` of the light WriteAbsPicture gives it,
// seen by a camera that encodes its light with a power of 1 / 2.2 (a webcam's
// gamma): the light (dark, lamp and noise) is encoded, then rounded.
void WriteGammaPicture(const std::string& path, double exposure, unsigned seed) {
    std::mt19937 rng(seed);
    QImage image(AbsFW, AbsFH, QImage::Format_RGB888);
    for (int y = 0; y < AbsFH; ++y)
        for (int x = 0; x < AbsFW; ++x) {
            const int k = x - AbsLeft;
            const double l = k >= 0 && k < AbsW ? AbsLamp(k) * exposure : 0.0;
            int rgb[3];
            for (int c = 0; c < 3; ++c) {
                std::normal_distribution<double> n(0.0, 1.2);
                const double light = std::clamp(2.0 + l * kChannelScale[2 - c] + n(rng), 0.0, 255.0);
                rgb[c] = static_cast<int>(std::round(255.0 * std::pow(light / 255.0, 1 / 2.2)));
            }
            image.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
        }
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PPM"));
}

}  // namespace

TEST_F(Commands, AbsorbanceOfKnownPicturesWithinOneHundredthAndEmptyWhereUndefined) {
    const std::string cfg =
        Config("abs.cfg", "[Strip]\nTop=" + std::to_string(AbsTop + 1) + "\nLeft=" + std::to_string(AbsLeft + 1) +
                              "\nWidth=" + std::to_string(AbsW) + "\nHeight=" + std::to_string(AbsH) +
                              "\nLow_nm=400\nHigh_nm=700\n");
    const std::string dark = dir + "/dark.png", lamp = dir + "/lamp.png", sample = dir + "/sample.png";
    WriteAbsPicture(
        dark, [](int) { return 0.0; }, 1);
    WriteAbsPicture(lamp, AbsLamp, 2);
    WriteAbsPicture(
        sample, [](int k) { return AbsLamp(k) * AbsTransmittance(k); }, 3);
    // The dark also as a spectrum ORVEX wrote: the same numbers as the picture.
    ASSERT_EQ(Orvex({"measure", "--config", cfg, "--image", dark, "--out", dir + "/dark.csv"}).code, 0);

    struct Case {
        std::string mode, column, darkFile, boxcar;
    };
    const Case cases[] = {
        {"absorbance", "absorbance", dark, "0"},
        {"absorbance", "absorbance", dir + "/dark.csv", "0"},
        {"transmittance", "transmittance_percent", dark, "0"},
        {"absorbance", "absorbance", dark, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + " dark " + c.darkFile + " boxcar " + c.boxcar);
        const std::string out = dir + "/" + c.mode + ".csv";
        const Result r = Orvex({"measure", "--config", cfg, "--image", sample, "--out", out, "--dark", c.darkFile,
                                "--reference", lamp, "--mode", c.mode, "--scans", "2", "--boxcar", c.boxcar});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(c.column + " from 2 scans"), std::string::npos) << r.out;
        const std::string csv = ReadAll(out);
        for (const std::string& fact :
             {"# mode: " + c.mode, std::string("# scans: 2"),
              "# boxcar: " + (c.boxcar == "0" ? std::string("off") : c.boxcar + " columns"),
              "# dark: " + std::string(c.darkFile == dark ? "picture " : "spectrum ") + c.darkFile,
              "# reference: picture " + lamp})
            EXPECT_NE(csv.find(fact), std::string::npos) << fact;
        EXPECT_EQ(csv.find("inf"), std::string::npos);
        EXPECT_EQ(csv.find("nan"), std::string::npos);
        const auto rows = CsvRows(csv);
        ASSERT_EQ(rows.size(), 1u + AbsW);
        ASSERT_EQ(rows[0].size(), 9u);
        EXPECT_EQ(rows[0][8], c.column);

        const bool absorbance = c.mode == "absorbance";
        const int half = std::stoi(c.boxcar);
        int compared = 0;
        for (int k = 0; k < AbsW; ++k) {
            SCOPED_TRACE("column " + std::to_string(k));
            const auto& row = rows[static_cast<std::size_t>(k) + 1];
            // getline drops a last empty field: an undefined value leaves eight fields.
            const std::string cell = row.size() > 8 ? row[8] : "";
            // The boxcar spreads a saturated column over its window, and the
            // noise threshold applies to the window's mean light.
            bool saturated = false;
            double reference = 0, light = 0;
            const int from = std::max(k - half, 0), to = std::min(k + half, AbsW - 1);
            for (int j = from; j <= to; ++j) {
                saturated = saturated || (j >= 90 && j < 95);
                reference += AbsLamp(j) / (to - from + 1);
                light += AbsLamp(j) * AbsTransmittance(j) / (to - from + 1);
            }
            const bool noLight = reference == 0, opaque = light == 0;
            const bool undefined = saturated || noLight || (absorbance && opaque);
            ASSERT_EQ(cell.empty(), undefined) << cell;
            if (undefined || half > 0) continue;  // a boxcar blurs the curve: only the undefined columns count
            const double T = AbsTransmittance(k);
            const double meanScale = (kChannelScale[0] + kChannelScale[1] + kChannelScale[2]) / 3;
            if (T < 0.1 || AbsLamp(k) * meanScale < 0.2 * 255) continue;
            const double v = std::stod(cell);
            if (absorbance) {
                EXPECT_NEAR(v, -std::log10(T), 0.01);
            } else {
                EXPECT_NEAR(v, 100 * T, 100 * T * (std::pow(10.0, 0.01) - 1));
            }
            ++compared;
        }
        if (half == 0) {
            EXPECT_GT(compared, 150);
        }
    }

    // The JCAMP-DX file names the processing in its labels.
    ASSERT_EQ(Orvex({"measure", "--config", cfg, "--image", sample, "--out", dir + "/a.jdx", "--reference", lamp,
                     "--mode", "absorbance", "--boxcar", "1"})
                  .code,
              0);
    const std::string jdx = ReadAll(dir + "/a.jdx");
    for (const char* label :
         {"##$ORVEX MODE=absorbance\n", "##$ORVEX SCANS=1\n", "##$ORVEX BOXCAR=1 column on either side\n",
          "##$ORVEX DARK=none\n", "##$ORVEX REFERENCE=picture ", "##YUNITS=ABSORBANCE\n"})
        EXPECT_NE(jdx.find(label), std::string::npos) << label;
}

// A dark and reference stored with the configuration (the window's
// Measurement menu) serve when the options do not name one; one of another
// strip is refused like a file.
TEST_F(Commands, MeasureUsesTheDarkAndReferenceStoredInTheConfiguration) {
    const std::string cfg = CflConfig(), lampCsv = dir + "/lamp.csv";
    ASSERT_EQ(Orvex({"measure", "--config", cfg, "--image", kCfl, "--out", lampCsv}).code, 0);
    const auto transmittance = [&](const std::string& config, const std::string& out,
                                   std::vector<std::string> more = {}) {
        std::vector<std::string> args{"measure", "--config", config,   "--image",      kCfl,
                                      "--out",   out,        "--mode", "transmittance"};
        args.insert(args.end(), more.begin(), more.end());
        return Orvex(args);
    };
    // Neither an option nor a stored one: the message says where to get one.
    const std::string out = dir + "/t.csv";
    ExpectOneLine(transmittance(cfg, out), 1, "needs --reference FILE, or a reference stored in " + cfg);
    // A stored reference that cannot be used is named on standard error before the failure it causes.
    const std::string damaged = Config("damaged.cfg", ReadAll(cfg) + "[Reference]\nWidth=800\n");
    const Result noRef = transmittance(damaged, out);
    EXPECT_EQ(noRef.code, 1);
    EXPECT_EQ(noRef.err.find("orvex measure: warning: The stored reference ([Reference] in " + damaged +
                             ") cannot be used: Height is missing"),
              0u)
        << noRef.err;
    EXPECT_NE(noRef.err.find("\norvex measure: --mode transmittance needs --reference FILE"), std::string::npos)
        << noRef.err;
    ExpectOneLine(Orvex({"measure", "--config", cfg, "--image", kCfl, "--out", out, "--mode", "dark-corrected"}), 1,
                  "Measurement > Store Dark");

    // The picture's own spectrum as the stored reference, as the window keeps it.
    auto st = std::make_unique<kp::State>();
    storage::ConfigValues v;
    ASSERT_TRUE(storage::LoadConfiguration(cfg, v));
    source::PrepareMeasurement(*st, v, 800, 480);
    const spectrumio::ReadResult lamp = spectrumio::ReadSpectrumFile(lampCsv);
    ASSERT_TRUE(lamp.ok) << lamp.message;
    measurement::StoredSpectrum& ref = v.measurement.reference;
    ref.present = true;
    ref.frames = 10;
    ref.geometry = measurement::CurrentGeometry(*st, 800, 480);
    for (const spectrumio::Row& row : lamp.rows) {
        ref.columns.push_back({row.blue, row.green, row.red, row.mean});
        ref.saturated.push_back(std::max({row.blue, row.green, row.red, row.max}) >= measurement::FullScale);
    }
    const std::string stored = dir + "/stored.cfg";
    ASSERT_TRUE(storage::SaveConfiguration(stored, v).ok);

    const Result fromConfig = transmittance(stored, dir + "/config.csv");
    ASSERT_EQ(fromConfig.code, 0) << fromConfig.err;
    ASSERT_EQ(transmittance(cfg, dir + "/option.csv", {"--reference", lampCsv}).code, 0);
    const std::string a = ReadAll(dir + "/config.csv"), b = ReadAll(dir + "/option.csv");
    EXPECT_NE(a.find("# reference: stored in the configuration, 10 frames\n"), std::string::npos);
    const auto rowsA = CsvRows(a), rowsB = CsvRows(b);
    ASSERT_EQ(rowsA.size(), 801u);
    ASSERT_EQ(rowsB.size(), rowsA.size());
    // The same values as with the reference given as a file, up to the
    // configuration's four decimals.
    for (std::size_t i = 1; i < rowsA.size(); ++i) {
        ASSERT_EQ(rowsA[i].size(), rowsB[i].size()) << "undefined in the same rows: " << i;
        if (rowsA[i].size() == 9) {
            EXPECT_NEAR(std::stod(rowsA[i][8]), std::stod(rowsB[i][8]), 0.01) << i;
        }
    }

    // Taken with another strip: refused, nothing written.
    ref.geometry.top += 5;
    ASSERT_TRUE(storage::SaveConfiguration(stored, v).ok);
    ExpectOneLine(transmittance(stored, dir + "/moved.csv"), 1, "the reference stored in " + stored + ": ");
    EXPECT_NE(::access((dir + "/moved.csv").c_str(), F_OK), 0);
}

namespace {

// What the cheminfo JCAMP-DX reader (node, jcampconverter) makes of a file.
QJsonObject ReadWithJcampconverter(const std::string& file, const std::string& dir) {
#ifdef ORVEX_NODE
    const std::string out = dir + "/node.json", err = dir + "/node.err";
    const int status = std::system((Quote(ORVEX_NODE) + " " + Quote(std::string(NODE_TOOLS_DIR) + "/read_jcamp.mjs") +
                                    " " + Quote(file) + " >" + Quote(out) + " 2>" + Quote(err))
                                       .c_str());
    EXPECT_EQ(status, 0) << ReadAll(err);
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(ReadAll(out)), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << ReadAll(out).substr(0, 200);
    return doc.object();
#else
    (void)file;
    (void)dir;
    return {};
#endif
}

// The picture measured with this strip: 200 columns on a 220x60 frame.
std::string AbsConfigText() {
    return "[Strip]\nTop=" + std::to_string(AbsTop + 1) + "\nLeft=" + std::to_string(AbsLeft + 1) +
           "\nWidth=" + std::to_string(AbsW) + "\nHeight=" + std::to_string(AbsH) + "\nLow_nm=400\nHigh_nm=700\n";
}

}  // namespace

// Every JCAMP-DX file the command writes is read by the reader of the
// cheminfo tools with each point at its wavelength, a gap ("?", read as a
// missing value) where the mode's value is undefined, its units and its
// title: each mode, on a linear range and on a calibration curve.
TEST_F(Commands, JcampOfEveryModeIsReadByTheCheminfoReader) {
#ifndef ORVEX_NODE
    GTEST_SKIP() << "node was not found when the build was configured (./scripts/deps installs it)";
#else
    ASSERT_EQ(::access(NODE_TOOLS_DIR "/node_modules/jcampconverter/package.json", R_OK), 0)
        << "jcampconverter is missing in " NODE_TOOLS_DIR ": run ./scripts/deps";
    const std::string linear = Config("abs.cfg", AbsConfigText());
    // The same strip on a calibration curve, which spaces the wavelengths unevenly.
    storage::ConfigValues v;
    ASSERT_TRUE(storage::LoadConfiguration(linear, v));
    for (int k = 0; k < kp::TableSize; ++k)
        v.calibratedNm[static_cast<std::size_t>(k)] = 398.5 + 1.4 * k + 0.0012 * k * k;
    v.usecalcumn = true;
    v.stripWidth = AbsW;  // the curve's entries are written for the strip's columns
    const std::string curve = dir + "/curve.cfg";
    ASSERT_TRUE(storage::SaveConfiguration(curve, v).ok);

    const std::string dark = dir + "/dark.png", lamp = dir + "/lamp.png", sample = dir + "/sample.png";
    WriteAbsPicture(
        dark, [](int) { return 0.0; }, 1);
    WriteAbsPicture(lamp, AbsLamp, 2);
    WriteAbsPicture(
        sample, [](int k) { return AbsLamp(k) * AbsTransmittance(k); }, 3);

    struct Case {
        const char* mode;
        std::vector<std::string> more;
        bool gaps;
    };
    const Case cases[] = {
        {"intensity", {}, false},
        {"dark-corrected", {"--dark", dark}, false},
        {"transmittance", {"--dark", dark, "--reference", lamp}, true},
        {"absorbance", {"--reference", lamp}, true},  // no dark: the lamp's dark edge is undefined all the same
        {"irradiance", {"--dark", dark}, true},       // the response stored below: undefined at the lamp's dark edge
    };
    for (const std::string& cfg : {linear, curve}) {
        const Result stored = Orvex({"response", "--config", cfg, "--image", lamp, "--blackbody", "2856", "--save"});
        ASSERT_EQ(stored.code, 0) << cfg << ": " << stored.err;
    }
    for (const std::string& cfg : {linear, curve}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.mode) + (cfg == curve ? " on a curve" : " on a range"));
            std::vector<std::string> args{"measure", "--config", cfg, "--image", sample, "--mode", c.mode};
            args.insert(args.end(), c.more.begin(), c.more.end());
            for (const char* ext : {".csv", ".jdx"}) {
                std::vector<std::string> a = args;
                a.insert(a.end(), {"--out", dir + "/m" + ext});
                const Result r = Orvex(a);
                ASSERT_EQ(r.code, 0) << r.err;
            }
            const auto rows = CsvRows(ReadAll(dir + "/m.csv"));
            ASSERT_EQ(rows.size(), 1u + AbsW);
            const std::string jdx = ReadAll(dir + "/m.jdx");
            std::istringstream lines(jdx);
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("##$", 0) != 0 && line.rfind("##TITLE", 0) != 0) {
                    EXPECT_LE(line.size(), 80u) << line;
                }
            }

            const QJsonObject read = ReadWithJcampconverter(dir + "/m.jdx", dir);
            const QJsonArray spectra = read.value(QStringLiteral("spectra")).toArray();
            ASSERT_EQ(spectra.size(), 1) << jdx.substr(0, 2000);
            const QJsonObject s = spectra.at(0).toObject();
            EXPECT_EQ(s.value(QStringLiteral("title")).toString(), QStringLiteral("sample.png"));
            EXPECT_EQ(s.value(QStringLiteral("xUnits")).toString(), QStringLiteral("NANOMETERS"));
            const bool intensity = std::string(c.mode) == "intensity";
            measurement::DisplayMode mode = measurement::DisplayMode::Intensity;
            for (int m = 0; m < measurement::DisplayModeCount; ++m)
                if (measurement::NamesOf(measurement::DisplayModeFrom(m)).word == std::string(c.mode))
                    mode = measurement::DisplayModeFrom(m);
            const measurement::DisplayModeNames& names = measurement::NamesOf(mode);
            EXPECT_EQ(s.value(QStringLiteral("yUnits")).toString().toStdString(),
                      intensity ? std::string("ARBITRARY UNITS") : std::string(names.jcampUnits));
            const QJsonObject info = read.value(QStringLiteral("info")).toObject();
            EXPECT_FALSE(info.value(QStringLiteral("OWNER")).toString().isEmpty());
            EXPECT_TRUE(info.contains(QStringLiteral("LONGDATE")));
            EXPECT_TRUE(
                info.value(QStringLiteral("SPECTROMETER/DATASYSTEM")).toString().contains(QStringLiteral("ORVEX")))
                << QJsonDocument(info).toJson().toStdString();

            const QJsonArray x = s.value(QStringLiteral("x")).toArray(), y = s.value(QStringLiteral("y")).toArray();
            ASSERT_EQ(x.size(), AbsW) << "every column a point";
            ASSERT_EQ(y.size(), AbsW);
            int gaps = 0;
            for (int k = 0; k < AbsW; ++k) {
                const auto& row = rows[static_cast<std::size_t>(k) + 1];
                EXPECT_NEAR(x.at(k).toDouble(), std::stod(row[1]), 6e-5) << "column " << k;
                const std::string cell = intensity ? row[5] : row.size() > 8 ? row[8] : "";
                if (cell.empty()) {
                    EXPECT_TRUE(y.at(k).isNull()) << "column " << k;
                    ++gaps;
                } else {
                    EXPECT_NEAR(y.at(k).toDouble(), std::stod(cell) * (intensity ? 1 : names.jcampScale), 2e-6)
                        << "column " << k;
                }
            }
            EXPECT_EQ(gaps > 0, c.gaps) << gaps;
        }
    }
#endif
}

// orvex response prints a lamp's response and stores it; --mode irradiance
// divides by it: a sample under the lamp comes out as the lamp's known
// spectrum times the sample's transmittance. A response of another strip or
// calibration is refused, and so are arguments that do not name one lamp.
TEST_F(Commands, ResponseIsStoredAndIrradianceUsesIt) {
    const std::string cfg = Config("abs.cfg", AbsConfigText());
    const std::string lamp = dir + "/lamp.png", sample = dir + "/sample.png", out = dir + "/irr.csv";
    const std::string dark = dir + "/dark.png";
    WriteAbsPicture(
        dark, [](int) { return 0.0; }, 1);
    WriteAbsPicture(lamp, AbsLamp, 2);
    WriteAbsPicture(
        sample, [](int k) { return AbsLamp(k) * AbsTransmittance(k); }, 3);
    const auto irradiance = [&](const std::string& config) {
        return Orvex(
            {"measure", "--config", config, "--image", sample, "--mode", "irradiance", "--dark", dark, "--out", out});
    };
    ExpectOneLine(irradiance(cfg), 1, "--mode irradiance needs a response stored in " + cfg);
    // orvex colour measures the picture as orvex measure --mode irradiance does.
    ExpectOneLine(Orvex({"colour", "--config", cfg, "--image", sample}), 1,
                  "orvex colour: --mode irradiance needs a response stored in " + cfg);

    EXPECT_NE(Orvex({"response", "--config", cfg, "--image", lamp, "--blackbody", "2856"}).err.find("warning: no dark"),
              std::string::npos);
    const Result printed = Orvex({"response", "--config", cfg, "--image", lamp, "--dark", dark, "--blackbody", "2856"});
    ASSERT_EQ(printed.code, 0) << printed.err;
    EXPECT_EQ(printed.err, "");
    const auto lines = CsvRows(printed.out);
    ASSERT_GT(lines.size(), 150u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{"nm", "response"}));
    EXPECT_EQ(lines.size(), 1u + AbsW - 15 - 5) << "the dark edge and the saturated line are left out";
    double top = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) top = std::max(top, std::stod(lines[i][1]));
    EXPECT_EQ(top, 1.0);
    EXPECT_EQ(ReadAll(cfg), AbsConfigText()) << "written only with --save";

    ASSERT_EQ(
        Orvex({"response", "--config", cfg, "--image", lamp, "--dark", dark, "--blackbody", "2856", "--save"}).code, 0);
    const Result r = irradiance(cfg);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string csv = ReadAll(out);
    EXPECT_NE(csv.find("# response: stored in the configuration, from blackbody 2856 K\n"), std::string::npos);
    const auto rows = CsvRows(csv);
    ASSERT_EQ(rows.size(), 1u + AbsW);
    EXPECT_EQ(rows[0].back(), "irradiance");
    // Where the sample lets at least 30 % through, value / (Planck x T) is
    // one number to within 5 %.
    double lo = 1e300, hi = 0;
    for (int k = 20; k < AbsW; ++k) {
        const auto& row = rows[static_cast<std::size_t>(k) + 1];
        if (AbsTransmittance(k) < 0.3 || (k >= 85 && k < 100)) continue;
        ASSERT_EQ(row.size(), 9u) << "column " << k << " defined";
        const double ratio = std::stod(row[8]) / (response::Planck(std::stod(row[1]), 2856) * AbsTransmittance(k));
        lo = std::min(lo, ratio);
        hi = std::max(hi, ratio);
    }
    EXPECT_LT(hi / lo, 1.05);
    const Result light = Orvex({"colour", "--config", cfg, "--image", sample});
    ASSERT_EQ(light.code, 0) << light.err;
    EXPECT_NE(light.out.find("peak_nm,"), std::string::npos) << light.out;
    EXPECT_EQ(light.err.find("orvex measure"), std::string::npos) << light.err;
    EXPECT_EQ(Orvex({"colour", "--config", cfg}).code, 2);
    EXPECT_EQ(Orvex({"colour", "--spectrum", out, "--image", sample}).code, 2);

    // Another strip, another calibration: refused, nothing written.
    std::remove(out.c_str());
    const std::string saved = ReadAll(cfg);
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string text = saved;
        text.replace(text.find(from), from.size(), to);
        return Config("edited.cfg", text);
    };
    ExpectOneLine(irradiance(edited("Top=" + std::to_string(AbsTop + 1), "Top=" + std::to_string(AbsTop + 2))), 1,
                  "measured with another strip");
    ExpectOneLine(irradiance(edited("Low_nm=400", "Low_nm=401")), 1, "another wavelength calibration");
    EXPECT_NE(::access(out.c_str(), F_OK), 0);

    const struct {
        std::vector<std::string> more;
        int code;
        const char* part;
    } bad[] = {
        {{}, 2, "give either --blackbody K or --spectrum FILE"},
        {{"--blackbody", "2856", "--spectrum", lamp}, 2, "give either"},
        {{"--blackbody", "100"}, 2, "from 500 to 20000 K, not '100'"},
        {{"--spectrum", dir + "/lamp.csv", "--tungsten"}, 2, "--tungsten applies to --blackbody"},
        {{"--spectrum", dir + "/none.csv"}, 1, "none.csv"},
    };
    for (const auto& b : bad) {
        std::vector<std::string> args{"response", "--config", cfg, "--image", lamp};
        args.insert(args.end(), b.more.begin(), b.more.end());
        SCOPED_TRACE(b.part);
        ExpectOneLine(Orvex(args), b.code, b.part);
    }
}

// A mode that divides by a reference without a dark takes the black level
// as 0: the command says so on standard error and in the file's facts.
TEST_F(Commands, AModeWithoutADarkWarnsThatTheBlackLevelIsTakenAsZero) {
    const std::string cfg = Config("abs.cfg", AbsConfigText());
    const std::string dark = dir + "/dark.png", lamp = dir + "/lamp.png", sample = dir + "/sample.png";
    WriteAbsPicture(
        dark, [](int) { return 0.0; }, 1);
    WriteAbsPicture(lamp, AbsLamp, 2);
    WriteAbsPicture(
        sample, [](int k) { return AbsLamp(k) * AbsTransmittance(k); }, 3);
    for (const char* ext : {".csv", ".jdx"}) {
        const std::string out = dir + "/a" + ext;
        const Result r = Orvex(
            {"measure", "--config", cfg, "--image", sample, "--reference", lamp, "--mode", "absorbance", "--out", out});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err,
                  "orvex measure: warning: no dark: the black level is taken as 0, so the camera's black level biases "
                  "the values; give --dark FILE (a picture or spectrum with the light blocked) for true values\n");
        EXPECT_NE(
            ReadAll(out).find(std::string(ext) == ".csv" ? "\n# black level: no dark: the black level is taken as 0"
                                                         : "\n##$ORVEX BLACK LEVEL=no dark: the black level"),
            std::string::npos);
    }
    const Result withDark = Orvex({"measure", "--config", cfg, "--image", sample, "--reference", lamp, "--dark", dark,
                                   "--mode", "absorbance", "--out", dir + "/d.csv"});
    ASSERT_EQ(withDark.code, 0) << withDark.err;
    EXPECT_EQ(withDark.err, "");
    EXPECT_EQ(ReadAll(dir + "/d.csv").find("black level"), std::string::npos);
}

namespace {

// The indented blocks of the README, each as its lines without the indent.
std::vector<std::vector<std::string>> ReadmeBlocks() {
    std::vector<std::vector<std::string>> blocks;
    std::ifstream in(README_PATH);
    bool open = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("    ", 0) != 0) {
            open = false;
            continue;
        }
        if (!open) blocks.emplace_back();
        open = true;
        blocks.back().push_back(line.substr(4));
    }
    return blocks;
}

// The README block whose first line is `first`.
std::vector<std::string> ReadmeBlock(const std::string& first) {
    for (const auto& b : ReadmeBlocks())
        if (b.front() == first) return b;
    ADD_FAILURE() << "no README block starts with " << first;
    return {};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# time: ", 0) != 0) lines.push_back(line);  // the time of the run differs
    return lines;
}

}  // namespace

// The README's command-line examples, run as written in a folder that holds
// what they name: each "$ command" prints the lines shown after it; a
// "$ cat FILE" shows the file the next commands use, and makes it.
TEST_F(Commands, ReadmeCommandLineExamplesPrintWhatTheReadmeShows) {
    ASSERT_EQ(::mkdir((dir + "/bin").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(ORVEX_PROGRAM, (dir + "/bin/orvex").c_str()), 0);
    ASSERT_EQ(::symlink(kCfl.c_str(), (dir + "/pointsadded.png").c_str()), 0);
    // The absorbance example's pictures: a lamp, its dark and a dye with a known curve.
    WriteAll(dir + "/cuvette.cfg", AbsConfigText());
    WriteAbsPicture(
        dir + "/dark.ppm", [](int) { return 0.0; }, 1, "PPM");
    WriteAbsPicture(dir + "/lamp.ppm", AbsLamp, 2, "PPM");
    WriteAbsPicture(
        dir + "/dye.ppm", [](int k) { return AbsLamp(k) * AbsTransmittance(k); }, 3, "PPM");

    // The linearity example's exposure series.
    for (int e : {1, 2, 4, 8}) WriteGammaPicture(dir + "/lamp-" + std::to_string(e) + ".ppm", e / 8.0, e);

    int commands = 0;
    for (const auto& block : ReadmeBlocks()) {
        if (block.front().rfind("$ ", 0) != 0) continue;
        for (std::size_t i = 0; i < block.size();) {
            std::string command = block[i].substr(2);
            ++i;
            while (!command.empty() && command.back() == '\\' && i < block.size()) command += "\n" + block[i++];
            std::vector<std::string> shown;
            for (; i < block.size() && block[i].rfind("$ ", 0) != 0; ++i) shown.push_back(block[i]);
            SCOPED_TRACE(command);
            if (command.rfind("cat ", 0) == 0) {
                std::string text;
                for (const std::string& l : shown) text += l + "\n";
                WriteAll(dir + "/" + command.substr(4), text);
                continue;
            }
            const int status =
                std::system(("cd " + Quote(dir) + " && PATH=" + Quote(dir + "/bin") + ":\"$PATH\" bash -c " +
                             Quote(command) + " >" + Quote(dir + "/shown") + " 2>&1 </dev/null")
                                .c_str());
            EXPECT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(Lines(ReadAll(dir + "/shown")), Lines([&] {
                          std::string t;
                          for (const std::string& l : shown) t += l + "\n";
                          return t;
                      }()));
            ++commands;
        }
    }
    EXPECT_GE(commands, 7);
    // The lines the README shows from the absorbance file are lines of it.
    const std::vector<std::string> dye = Lines(ReadAll(dir + "/dye.csv"));
    for (const std::string& line : ReadmeBlock("# mode: absorbance"))
        if (line != "...") {
            EXPECT_NE(std::find(dye.begin(), dye.end(), line), dye.end()) << line;
        }
}

// The README's lines that read the exports into pandas and numpy (and
// Python's csv module), run as written on real exports: an intensity CSV and
// TXT, then a CSV with a mode's column with empty cells.
TEST_F(Commands, ReadmeLinesReadTheExportsIntoPandasAndNumpy) {
#ifndef ORVEX_DEBIAN_PYTHON
    GTEST_SKIP() << "no /usr/bin/python3 (./scripts/deps installs it with pandas and numpy)";
#else
    const std::vector<std::string> pandas = ReadmeBlock("import pandas as pd, numpy as np");
    const std::vector<std::string> csvModule = ReadmeBlock("import csv");
    std::string script;
    for (const std::string& l : pandas) script += l + "\n";
    for (const std::string& l : csvModule) script += l + "\n";
    script += R"(
import json
def values(v):
    return None if v != v else float(v)
def frame(df):
    return {"columns": [str(c) for c in df.columns], "rows": [[values(v) for v in r] for r in df.itertuples(index=False)]}
def array(a):
    return {"columns": list(a.dtype.names), "rows": [[values(v) for v in r] for r in a.tolist()]}
print(json.dumps({"csv": frame(csv_frame), "txt": frame(txt_frame), "csv_array": array(csv_array), "txt_array": array(txt_array),
                  "csv_module": {"columns": list(rows[0].keys()), "rows": [[values(float(v)) if v else None for v in r.values()] for r in rows]}}))
)";
    WriteAll(dir + "/read.py", script);

    const std::string cfg = CflConfig();
    ASSERT_EQ(Orvex({"measure", "--config", cfg, "--image", kCfl, "--out", dir + "/cfl.txt"}).code, 0);
    const std::string absCfg = Config("abs.cfg", AbsConfigText()), lamp = dir + "/lamp.png", dye = dir + "/dye.png";
    WriteAbsPicture(lamp, AbsLamp, 2);
    WriteAbsPicture(
        dye, [](int k) { return AbsLamp(k) * AbsTransmittance(k); }, 3);
    const std::vector<std::string> eight{"pixel", "nm", "blue", "green", "red", "mean", "max", "filtered"};
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> columns;
    };
    std::vector<std::string> nine = eight;
    nine.push_back("absorbance");
    const Case cases[] = {
        {{"measure", "--config", cfg, "--image", kCfl, "--out", dir + "/cfl.csv", "--average", "3"}, eight},
        {{"measure", "--config", absCfg, "--image", dye, "--reference", lamp, "--mode", "absorbance", "--out",
          dir + "/cfl.csv"},
         nine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns.back());
        ASSERT_EQ(Orvex(c.args).code, 0);
        const std::string json = dir + "/read.json";
        ASSERT_EQ(std::system(("cd " + Quote(dir) + " && " + Quote(ORVEX_DEBIAN_PYTHON) + " read.py >" + Quote(json) +
                               " 2>" + Quote(dir + "/read.err"))
                                  .c_str()),
                  0)
            << ReadAll(dir + "/read.err");
        QJsonParseError e{};
        const QJsonObject got = QJsonDocument::fromJson(QByteArray::fromStdString(ReadAll(json)), &e).object();
        ASSERT_EQ(e.error, QJsonParseError::NoError);

        // What the program's own reader and the plain text of the file say.
        const auto csvRows = CsvRows(ReadAll(dir + "/cfl.csv"));
        const spectrumio::ReadResult txt = spectrumio::ReadSpectrumFile(dir + "/cfl.txt");
        ASSERT_TRUE(txt.ok);
        const auto check = [&](const char* key, const std::vector<std::string>& columns, bool fromTxt) {
            SCOPED_TRACE(key);
            const QJsonObject t = got.value(QLatin1String(key)).toObject();
            std::vector<std::string> names;
            for (const QJsonValue n : t.value(QStringLiteral("columns")).toArray())
                names.push_back(n.toString().toStdString());
            EXPECT_EQ(names, columns);
            const QJsonArray rows = t.value(QStringLiteral("rows")).toArray();
            ASSERT_EQ(static_cast<std::size_t>(rows.size()), fromTxt ? txt.rows.size() : csvRows.size() - 1);
            for (int i = 0; i < rows.size(); ++i) {
                const QJsonArray r = rows.at(i).toArray();
                ASSERT_EQ(static_cast<std::size_t>(r.size()), columns.size());
                for (std::size_t f = 0; f < columns.size(); ++f) {
                    const QJsonValue v = r.at(static_cast<int>(f));
                    if (fromTxt) {
                        const spectrumio::Row& w = txt.rows[static_cast<std::size_t>(i)];
                        const double want[8] = {w.pixel, w.nm, w.blue, w.green, w.red, w.mean, w.max, w.filtered};
                        EXPECT_NEAR(v.toDouble(), want[f], 1e-9) << i << " " << f;
                        continue;
                    }
                    const auto& cells = csvRows[static_cast<std::size_t>(i) + 1];
                    if (f >= cells.size() || cells[f].empty()) {
                        EXPECT_TRUE(v.isNull()) << "an empty cell is missing: " << i << " " << f;
                    } else {
                        EXPECT_NEAR(v.toDouble(), std::stod(cells[f]), 1e-9) << i << " " << f;
                    }
                }
            }
        };
        check("csv", c.columns, false);
        check("csv_array", c.columns, false);
        check("csv_module", c.columns, false);
        check("txt", {"px", "nm", "B", "G", "R", "mean", "Max", "Filtered"}, true);
        check("txt_array", {"px", "nm", "B", "G", "R", "mean", "Max", "Filtered"}, true);
    }
#endif
}

// A strip wider than the picture reaches beyond its right edge: the columns
// there were read as black. Refused unless --partial-strip, which writes them
// as undefined (empty fields, "?" in JCAMP-DX) and warns; the readers the
// README names take those as missing values.
TEST_F(Commands, StripLeavingThePictureIsRefusedOrWrittenUndefined) {
    // 640 columns of a green ramp; the strip starts at column 100 and is 1000
    // wide: columns 540..999 lie beyond the picture.
    QImage picture(640, 60, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(50, 100 + x % 100, 30));
    const std::string png = dir + "/narrow.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(png)));
    const std::string cfg =
        Config("wide.cfg", "[Strip]\nTop=20\nLeft=101\nWidth=1000\nHeight=3\nLow_nm=400\nHigh_nm=700\n");
    const std::string what =
        "the strip leaves the frame: 460 of its 1000 columns lie outside the 640x60 frame "
        "(columns 540 to 999 beyond the right edge";

    // Refused by default, with what to do; nothing written.
    struct Refusal {
        std::vector<std::string> args;
        const char* advice;
    };
    const Refusal refusals[] = {
        {{"measure", "--config", cfg, "--image", png, "--out", dir + "/r.csv"}, "or give --partial-strip"},
        {{"measure", "--config", cfg, "--image", png, "--out", dir + "/r.txt"}, "move or narrow the strip"},
        {{"peaks", "--config", cfg, "--image", png}, "move or narrow the strip"},
        {{"calibrate", "--config", cfg, "--image", png, "--lamp", "cfl"}, "move or narrow the strip"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.args.back());
        const Result r = Orvex(c.args);
        ExpectOneLine(r, 1, what);
        EXPECT_NE(r.err.find(c.advice), std::string::npos) << r.err;
        EXPECT_NE(::access((dir + "/r.csv").c_str(), F_OK), 0);
        EXPECT_NE(::access((dir + "/r.txt").c_str(), F_OK), 0);
    }
    EXPECT_NE(Orvex({"measure", "--help"}).out.find("--partial-strip"), std::string::npos);

    // With the option: every format has the 540 measured columns and 460 undefined ones.
    for (const char* ext : {".txt", ".csv", ".jdx"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir + "/cfl" + ext;
        const Result r = Orvex({"measure", "--config", cfg, "--image", png, "--out", out, "--partial-strip"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("1000 points"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("460 columns outside the frame undefined"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("orvex measure: warning: " + what), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("written as undefined"), std::string::npos) << r.err;
        const std::string text = ReadAll(out);
        if (std::string(ext) == ".jdx") {
            EXPECT_EQ(std::count(text.begin(), text.end(), '?'), 460 + 1) << "and the note on ?";
            continue;
        }
        const char sep = std::string(ext) == ".txt" ? '\t' : ',';
        std::istringstream in(text);
        int measured = 0, undefined = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == 'p') continue;
            const std::string empty6 = std::string(1, sep) + std::string(5, sep);
            if (line.size() > empty6.size() && line.compare(line.size() - empty6.size(), empty6.size(), empty6) == 0) {
                ++undefined;
                EXPECT_GE(std::stoi(line), 540) << line;
            } else {
                ++measured;
                EXPECT_LT(std::stoi(line), 540) << line;
            }
        }
        EXPECT_EQ(measured, 540);
        EXPECT_EQ(undefined, 460);
    }
    // The program's reader does not take such a file as a dark or reference.
    ExpectOneLine(Orvex({"measure", "--config", cfg, "--image", png, "--out", dir + "/d.csv", "--partial-strip",
                         "--mode", "dark-corrected", "--dark", dir + "/cfl.txt"}),
                  1, "a spectrum with undefined columns cannot be used");
    // A grid spans the measured columns only.
    const Result grid =
        Orvex({"measure", "--config", cfg, "--image", png, "--out", dir + "/g.csv", "--grid", "1", "--partial-strip"});
    ASSERT_EQ(grid.code, 0) << grid.err;
    const auto gridRows = CsvRows(ReadAll(dir + "/g.csv"));
    ASSERT_GT(gridRows.size(), 100u);
    EXPECT_EQ(gridRows.back()[1], "561.0000");  // column 539 lies at 561.7 nm
    for (std::size_t i = 1; i < gridRows.size(); ++i) EXPECT_EQ(gridRows[i].size(), 8u) << i;

#ifdef ORVEX_NODE
    const QJsonObject jdx = ReadWithJcampconverter(dir + "/cfl.jdx", dir);
    const QJsonArray spectra = jdx.value(QStringLiteral("spectra")).toArray();
    ASSERT_EQ(spectra.size(), 1);
    const QJsonArray y = spectra.at(0).toObject().value(QStringLiteral("y")).toArray();
    ASSERT_EQ(y.size(), 1000);
    for (int i = 0; i < y.size(); ++i) EXPECT_EQ(y.at(i).isNull(), i >= 540) << i;
#endif
#ifdef ORVEX_DEBIAN_PYTHON
    // The README's pandas and numpy lines, as written, on these files.
    std::string script;
    for (const std::string& l : ReadmeBlock("import pandas as pd, numpy as np")) script += l + "\n";
    script +=
        "print(int(csv_frame['mean'].isna().sum()), int(txt_frame['mean'].isna().sum()), "
        "int(np.isnan(csv_array['mean']).sum()), int(np.isnan(txt_array['mean']).sum()), len(csv_frame), "
        "len(txt_frame), int(csv_frame['mean'].notna().sum()))\n";
    WriteAll(dir + "/nan.py", script);
    ASSERT_EQ(std::system(("cd " + Quote(dir) + " && " + Quote(ORVEX_DEBIAN_PYTHON) + " nan.py >" +
                           Quote(dir + "/nan.out") + " 2>&1")
                              .c_str()),
              0)
        << ReadAll(dir + "/nan.out");
    EXPECT_EQ(ReadAll(dir + "/nan.out"), "460 460 460 460 1000 1000 540\n");
#endif
}

// A strip inside the picture: the option changes nothing in the file.
TEST_F(Commands, PartialStripOptionLeavesAFittingStripsFileAsItWas) {
    const std::string cfg = CflConfig();
    ASSERT_EQ(Orvex({"measure", "--config", cfg, "--image", kCfl, "--out", dir + "/a.txt"}).code, 0);
    const Result r = Orvex({"measure", "--config", cfg, "--image", kCfl, "--out", dir + "/b.txt", "--partial-strip"});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadAll(dir + "/a.txt"), ReadAll(dir + "/b.txt"));
}

// ---- The camera's transfer curve ----

// An exposure series of pictures from a camera with a gamma of 2.2, and the
// simulated camera stepped through exposures with known transfer curves: the
// curve is recovered, and with it the signal is proportional to the exposure
// within 2 %.
TEST_F(Commands, LinearityRecoversTheTransferCurveOfAnExposureSeries) {
    const std::string cfg = Config("abs.cfg", AbsConfigText());
    std::vector<std::string> args = {"linearity", "--config", cfg};
    for (int e : {1, 2, 4, 8}) {
        const std::string picture = dir + "/lamp-" + std::to_string(e) + ".ppm";
        WriteGammaPicture(picture, e / 8.0, e);
        args.insert(args.end(), {"--image", picture + "@" + std::to_string(e)});
    }
    const auto value = [](const std::string& out, const std::string& key) {
        for (const auto& row : CsvRows(out))
            if (row.size() == 2 && row[0] == key) return row[1];
        return std::string("missing");
    };
    const std::string before = ReadAll(cfg);
    Result r = Orvex(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(value(r.out, "curve"), "gamma") << r.out;
    EXPECT_NEAR(std::stod(value(r.out, "gamma")), 2.2, 0.044) << r.out;
    EXPECT_LT(std::stod(value(r.out, "residual")), 0.02) << r.out;
    EXPECT_GT(std::stod(value(r.out, "residual_none")), 0.05) << r.out;
    EXPECT_EQ(ReadAll(cfg), before);  // stored only with --save

    args.push_back("--save");
    r = Orvex(args);
    ASSERT_EQ(r.code, 0) << r.err;
    storage::ConfigValues v;
    ASSERT_TRUE(storage::LoadConfiguration(cfg, v));
    EXPECT_EQ(v.linearity.curve, kp::TransferCurve::Gamma);
    EXPECT_NEAR(v.linearity.gamma, 2.2, 0.044);
    EXPECT_EQ(v.topud, AbsTop + 1);  // the rest of the file as it was

    // The simulated lamp through its exposure control (the default 250 is
    // the lamp's own brightness; the lines saturate above it).
    const std::string camCfg = Config("lamp.cfg",
                                      "[Strip]\nTop=238\nLeft=221\nWidth=1060\nHeight=50\nLow_nm=400\nHigh_nm=846\n"
                                      "[Camera]\nResolution=BGR3 - 1280\xC3\x97"
                                      "720\nFramerate=30\n");
    struct Case {
        const char* transfer;
        const char* curve;
        double gamma;  // 0: a named curve
    };
    const Case cases[] = {{"gamma 2.2", "gamma", 2.2}, {"srgb", "srgb", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transfer);
        const std::string cams = Config(
            "cams.cfg", ReadAll(std::string(SIMCAM_DIR) + "/lamp.cfg") + "\nflatout\ntransfer " + c.transfer + "\n");
        const std::string env = "ORVEX_SIMCAM_CONFIG=" + Quote(cams) + " LD_LIBRARY_PATH=" + Quote(SIMCAM_DIR);
        r = Orvex({"linearity", "--config", camCfg, "--camera", "0", "--exposure", "60,100,160,250,400"}, env);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(value(r.out, "curve"), c.curve) << r.out;
        if (c.gamma > 0) {
            EXPECT_NEAR(std::stod(value(r.out, "gamma")), c.gamma, 0.02 * c.gamma) << r.out;
        }
        EXPECT_LT(std::stod(value(r.out, "residual")), 0.02) << r.out;
    }
}

TEST_F(Commands, LinearityArgumentsAndSeriesThatCannotBeFitted) {
    const std::string cfg = Config("abs.cfg", AbsConfigText());
    const std::string p1 = dir + "/a.ppm", p2 = dir + "/b.ppm";
    WriteGammaPicture(p1, 0.5, 1);
    WriteGammaPicture(p2, 0.55, 2);
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* part;
    };
    const Case cases[] = {
        {{"--image", p1 + "@1", "--image", p2 + "@2"}, 2, "three exposures at least"},
        {{"--image", p1, "--image", p2 + "@2", "--image", p1 + "@3"}, 2, "FILE@EXPOSURE"},
        {{"--image", p1 + "@0", "--image", p2 + "@2", "--image", p1 + "@3"}, 2, "above 0"},
        {{"--image", p1 + "@x", "--image", p2 + "@2", "--image", p1 + "@3"}, 2, "above 0"},
        {{"--image", p1 + "@1", "--image", p2 + "@2", "--image", p1 + "@3", "--exposure", "1,2,3"},
         2,
         "--exposure applies to --camera"},
        {{"--camera", "0"}, 2, "--exposure E,E,..."},
        {{"--camera", "0", "--exposure", "10,20,abc"}, 2, "whole exposure values"},
        {{}, 2, "either --image"},
        // Three pictures whose light hardly changes: no line to fit.
        {{"--image", p1 + "@1", "--image", p2 + "@1.1", "--image", p1 + "@1.2"}, 1, "twice the smallest"},
        {{"--image", dir + "/none.ppm@1", "--image", p2 + "@2", "--image", p1 + "@4"}, 1, "none.ppm"},
    };
    const std::string before = ReadAll(cfg);
    for (const Case& c : cases) {
        std::vector<std::string> args = {"linearity", "--config", cfg, "--save"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.part);
        ExpectOneLine(Orvex(args), c.code, c.part);
        EXPECT_EQ(ReadAll(cfg), before);
    }
}
