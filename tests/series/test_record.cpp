// orvex record and orvex stream as a user or a script runs them: the real
// program, pictures made here, the simulated camera with a spectrum that
// changes on its own frame clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Outcome of one run of the program: its exit status (left at -1 until Orvex sets it) and
// everything it wrote to stdout and stderr.
struct Result {
    int code = -1;
    std::string out, err;
};

// Wraps a string in single quotes for /bin/sh and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s' and reaches the program as one unchanged
// argument.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Returns the whole file as bytes; a file that does not exist yet gives an empty string, which the
// polling loop in the signal test relies on.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next command reads it.
void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Splits text into rows of comma-separated fields, skipping empty lines and lines starting with
// '#', so the header comments of a series file never count as rows.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream l(line);
        for (std::string x; std::getline(l, x, ',');) f.push_back(x);
        // getline drops a trailing empty field, so "1,2," would give two fields; adding one back
        // keeps an undefined last value (written as an empty field) in its column.
        if (!line.empty() && line.back() == ',') f.emplace_back();
        rows.push_back(f);
    }
    return rows;
}

// The simulated lamp at 30 frames per second, a strip that reads its lines
// at their wavelengths (frame column 220 at 400 nm, 450/1070 nm per column).
const char* kLampConfig =
    "[Strip]\nTop=238\nLeft=221\nWidth=1060\nHeight=50\nLow_nm=400\nHigh_nm=846\n"
    "[Camera]\nResolution=BGR3 - 1280\xC3\x97"
    "720\nFramerate=30\n";

// Each test gets its own fresh temporary directory; every run writes its stdout and stderr into
// files there, which are overwritten on the next run.
class Record : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/orvex_record_XXXXXX";
        // mkdtemp fills in the XXXXXX in place; a failed assertion here stops the test before it
        // uses dir.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + Quote(dir)).c_str()); }

    // Builds one shell command line. The env assignments come first, so they hold only for this
    // one command. Every argument is quoted. Output is redirected into files, and stdin comes from
    // /dev/null so the program never waits on the terminal.
    Result Orvex(const std::vector<std::string>& args, const std::string& env = "") const {
        std::string cmd = env + " " + Quote(ORVEX_PROGRAM);
        for (const std::string& a : args) cmd += " " + Quote(a);
        cmd += " >" + Quote(dir + "/stdout") + " 2>" + Quote(dir + "/stderr") + " </dev/null";
        Result r;
        const int status = std::system(cmd.c_str());
        // Mirrors the shell's convention: a program killed by a signal is reported as 128 plus the
        // signal number, e.g. 139 for signal 11.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = ReadAll(dir + "/stdout");
        r.err = ReadAll(dir + "/stderr");
        return r;
    }

    // The simulated lamp with extra lines appended to its description.
    std::string CameraEnv(const std::string& extra) const {
        // The extra keyword lines are appended after the simulated cameras' own description, so
        // they apply to the last camera declared in lamp.cfg. For example, "step 3 5.0 0.2" sets
        // that camera's third line to 0.2 from 5 s on. Each call overwrites the same cams.cfg.
        const std::string cams = dir + "/cams.cfg";
        WriteAll(cams, ReadAll(std::string(SIMCAM_DIR) + "/lamp.cfg") + extra);
        // Returned as a prefix for Orvex's env argument; both paths are quoted.
        return "ORVEX_SIMCAM_CONFIG=" + Quote(cams) + " LD_LIBRARY_PATH=" + Quote(SIMCAM_DIR);
    }

    std::string Write(const std::string& name, const std::string& text) const {
        WriteAll(dir + "/" + name, text);
        return dir + "/" + name;
    }

    std::string dir;
};

}  // namespace

// The lamp's 546.1 nm line drops to a fifth at t = 5 s on the camera's frame
// clock (frame 150 at 30 fps). The trigger fires on that frame or the next,
// the 30 frames before it are in the file, and the frames follow each other
// without a gap, their times rising.
TEST_F(Record, TriggerAtAStepOfTheSimulatedCameraKeepsTheFramesBeforeIt) {
    // The trigger waits for the green band (the peak within 540..552 nm) to fall below 80. It
    // keeps the 30 samples before the crossing and records 0.5 s after it.
    const std::string cfg = Write("lamp.cfg", kLampConfig), out = dir + "/step.csv";
    const Result r = Orvex({"record", "--config", cfg, "--camera", "0", "--band", "green=540:552:peak", "--band",
                            "red=605:618:mean", "--trigger", "green<80", "--pre", "30", "--duration", "0.5", "--out",
                            out, "--waterfall", dir + "/step-waterfall.csv"},
                           CameraEnv("step 3 5.0 0.2\n"));
    ASSERT_EQ(r.code, 0) << r.err;
    // The program's summary on stdout reports how many samples were kept before the trigger.
    EXPECT_NE(r.out.find(", 30 before it"), std::string::npos) << r.out;
    const std::string text = ReadAll(out);
    EXPECT_NE(text.find("# trigger: green<80 with 30 samples before the crossing"), std::string::npos);
    EXPECT_NE(text.find("# source: camera /dev/video0"), std::string::npos);
    const auto rows = CsvRows(text);
    // A header, 30 samples before the crossing, the crossing itself and at least one row after it
    // make at least 33 rows.
    ASSERT_GT(rows.size(), 32u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"time_s", "frame", "green", "red"}));
    // The first row below the level is the 31st: the crossing.
    const long fired = std::stol(rows[31][1]);
    // The step is at frame 150 on the camera's clock; either that frame or the next is accepted.
    EXPECT_TRUE(fired == 150 || fired == 151) << fired;
    EXPECT_LT(std::stod(rows[31][2]), 80);
    for (std::size_t i = 1; i < 31; ++i) EXPECT_GT(std::stod(rows[i][2]), 80) << "row " << i;
    // Frame numbers rise by exactly one from row to row and times strictly increase, across the
    // seam between the held samples and the live ones.
    for (std::size_t i = 2; i < rows.size(); ++i) {
        EXPECT_EQ(std::stol(rows[i][1]), std::stol(rows[i - 1][1]) + 1) << "row " << i;
        EXPECT_GT(std::stod(rows[i][0]), std::stod(rows[i - 1][0])) << "row " << i;
    }
    // The other line did not change.
    EXPECT_NEAR(std::stod(rows.back()[3]), std::stod(rows[1][3]), 1.0);
    // The waterfall has the same samples, a whole spectrum each.
    const auto waterfall = CsvRows(ReadAll(dir + "/step-waterfall.csv"));
    // The waterfall has one row per series row, header included.
    ASSERT_EQ(waterfall.size(), rows.size());
    // Two leading columns (time_s, frame) plus one per strip column: Width=1060 gives 1062.
    EXPECT_EQ(waterfall[0].size(), 2u + 1060u);
    // The crossing is the same frame in both files.
    EXPECT_EQ(waterfall[31][1], rows[31][1]);
    // Frames dropped (the frame clock ran ahead of the frames received), said, not checked.
    const double span = std::stod(rows.back()[0]) - std::stod(rows[1][0]);
    const long frames = std::stol(rows.back()[1]) - std::stol(rows[1][1]);
    std::printf("30 fps: %ld frames in %.3f s (%.1f frame periods)\n", frames, span, span * 30);
}

namespace {

// Pictures of a cuvette as an 8-bit camera sees it: a lamp of 200 counts
// (green; blue and red less) over columns 0..199 of a 220x60 frame, rows
// 5..54, with a dye absorbing between columns 80 and 120.
constexpr int kW = 220, kH = 60, kLeft = 10, kTop = 5, kStripW = 200, kStripH = 50;

// A fixed seed gives each picture reproducible noise, and a different seed per picture makes the
// noise independent between pictures.
void WriteCuvette(const std::string& path, double absorbance, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    QImage image(kW, kH, QImage::Format_RGB888);
    // Lamp levels per channel are 160, 200 and 140 counts.
    const double scale[3] = {0.8, 1.0, 0.7};  // red, green, blue
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // k is the column counted from kLeft, the strip's left edge in the frame.
            const int k = x - kLeft;
            // Transmittance is 10^-A inside strip columns 80..119. For example, A = 0.9 gives t ≈
            // 0.126, so green is about 25 counts there.
            const double t = k >= 80 && k < 120 ? std::pow(10.0, -absorbance) : 1.0;
            int rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = static_cast<int>(std::clamp(std::round(200.0 * scale[c] * t + noise(rng)), 0.0, 255.0));
            image.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
        }
    // A failed ASSERT in a helper returns only from the helper; the test goes on and then fails on
    // the missing picture.
    ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
}

}  // namespace

// A dye fading by first order, A(t) = 0.9 exp(-k t), photographed every 2 s;
// the rate constant fitted to the absorbance series orvex record writes is
// within 2 % of the true one.
TEST_F(Record, FadingDyeGivesItsRateConstantFromTheAbsorbanceSeries) {
    const std::string cfg =
        Write("cuvette.cfg", "[Strip]\nTop=" + std::to_string(kTop + 1) + "\nLeft=" + std::to_string(kLeft + 1) +
                                 "\nWidth=" + std::to_string(kStripW) + "\nHeight=" + std::to_string(kStripH) +
                                 "\nLow_nm=400\nHigh_nm=700\n");
    // Columns 80..119 lie at 520.6..580.9 nm.
    constexpr double k = 0.04, a0 = 0.9, interval = 2;
    constexpr int pictures = 20;
    // The reference is the lamp with no dye (A = 0).
    WriteCuvette(dir + "/lamp.png", 0, 1);
    // Pictures are at t = 0, 2, ..., 38 s, so A falls from 0.9 to 0.9·e^-1.52 ≈ 0.197.
    for (int i = 0; i < pictures; ++i) {
        char name[32];
        // Zero padding keeps the glob's lexical order equal to the numeric one: without it fade-10
        // would sort before fade-2, and the frame checks below would fail.
        std::snprintf(name, sizeof name, "/fade-%02d.png", i);
        WriteCuvette(dir + name, a0 * std::exp(-k * i * interval), 100 + i);
    }
    const std::string out = dir + "/fade.csv";
    // --interval 2 gives picture i the time 2i. The edge band at 410..420 nm lies outside the
    // dye's columns, so its absorbance should stay near 0.
    const Result r = Orvex({"record", "--config", cfg, "--images", dir + "/fade-*.png", "--interval", "2",
                            "--reference", dir + "/lamp.png", "--mode", "absorbance", "--band", "dye=530:570", "--band",
                            "edge=410:420:peak", "--out", out});
    ASSERT_EQ(r.code, 0) << r.err;
    // The whole summary line must match exactly: 20 pictures, each taken, and 2 bands.
    EXPECT_EQ(r.out, out + ": 20 samples of 2 bands from 20 frames of 20 pictures\n");
    const std::string text = ReadAll(out);
    EXPECT_NE(text.find("# mode: absorbance"), std::string::npos);
    EXPECT_NE(text.find("# reference: picture " + dir + "/lamp.png"), std::string::npos);
    const auto rows = CsvRows(text);
    // One header plus one row per picture.
    ASSERT_EQ(rows.size(), pictures + 1u);
    // Least squares of ln A over t.
    double st = 0, sy = 0, stt = 0, sty = 0;
    for (int i = 0; i < pictures; ++i) {
        const auto& row = rows[static_cast<std::size_t>(i) + 1];
        // Exact equality holds because 2i is exactly representable and survives the six-decimal
        // text.
        EXPECT_EQ(std::stod(row[0]), i * interval);
        EXPECT_EQ(std::stol(row[1]), i);
        EXPECT_NEAR(std::stod(row[3]), 0, 0.02) << "no dye at the edge";
        // ln A = ln 0.9 − k t, so the fitted slope of ln A over t is −k.
        const double t = std::stod(row[0]), y = std::log(std::stod(row[2]));
        st += t;
        sy += y;
        stt += t * t;
        sty += t * y;
    }
    // Ordinary least-squares slope: (nΣty − ΣtΣy) / (nΣt² − (Σt)²).
    const double slope = (pictures * sty - st * sy) / (pictures * stt - st * st);
    // A 2 % tolerance on k = 0.04 means ±0.0008.
    EXPECT_NEAR(-slope, k, 0.02 * k);
    std::printf("fitted k = %.5f /s (true %.5f)\n", -slope, k);
}

// orvex stream | head -n 100: head closes the pipe after 100 lines, and
// orvex ends at its next write, with exit status 0 and no message.
TEST_F(Record, StreamEndsCleanlyWhenItsReaderCloses) {
    const std::string cfg = Write("lamp.cfg", kLampConfig);
    // The script needs bash for PIPESTATUS. Element 0 is orvex's exit status, whereas $? would be
    // head's.
    const std::string script = CameraEnv("flatout\n") + " " + Quote(ORVEX_PROGRAM) + " stream --config " + Quote(cfg) +
                               " --camera 0 --mode intensity 2>" + Quote(dir + "/err") + " | head -n 100 >" +
                               Quote(dir + "/out") + "; echo ${PIPESTATUS[0]} >" + Quote(dir + "/code");
    // The script's own status is that of the final echo, so 0 only says the pipeline ran; orvex's
    // status is read from the code file below.
    ASSERT_EQ(std::system(("bash -c " + Quote(script)).c_str()), 0);
    EXPECT_EQ(ReadAll(dir + "/code"), "0\n");
    // Ending on a closed pipe must print nothing, not even a broken-pipe message.
    EXPECT_EQ(ReadAll(dir + "/err"), "");
    const std::string out = ReadAll(dir + "/out");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 100);
    std::istringstream lines(out);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    // Only the first JSON line carries the mode and the wavelength axis; later lines carry frame
    // and values only.
    const QJsonObject a = QJsonDocument::fromJson(QByteArray::fromStdString(first)).object();
    const QJsonObject b = QJsonDocument::fromJson(QByteArray::fromStdString(second)).object();
    EXPECT_EQ(a.value("mode").toString(), "intensity");
    // There is one wavelength and one value per strip column: Width=1060.
    EXPECT_EQ(a.value("nm").toArray().size(), 1060);
    EXPECT_EQ(a.value("values").toArray().size(), 1060);
    // Frames are numbered from 0.
    EXPECT_EQ(a.value("frame").toInt(), 0);
    EXPECT_FALSE(b.contains("nm"));
    EXPECT_EQ(b.value("frame").toInt(), 1);

    // --frames ends it by itself.
    const Result r = Orvex({"stream", "--config", cfg, "--camera", "0", "--frames", "3"}, CameraEnv("flatout\n"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
}

// A ramp and a drift of the simulated camera, streamed: at 30 fps the
// 611.6 nm line fades from 0.9 to 0 between 1 s and 3 s (frames 30 to 90),
// and the 546.1 nm line moves 100 columns right (about 42 nm) in that time.
TEST_F(Record, SimulatedCameraRampsAndDriftsItsLinesOnItsFrameClock) {
    const std::string cfg = Write("lamp.cfg", kLampConfig);
    const Result r = Orvex({"stream", "--config", cfg, "--camera", "0", "--frames", "100"},
                           CameraEnv("flatout\nramp 5 1 3 0\ndrift 3 1 3 667\n"));
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::vector<QJsonObject> frames;
    for (std::string line; std::getline(lines, line);)
        frames.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    // 100 frames at 30 fps span 0..3.3 s, so both changes have finished by frame 90.
    ASSERT_EQ(frames.size(), 100u);
    // The wavelength axis arrives only in the first line and is reused for every frame.
    const QJsonArray nm = frames[0].value("nm").toArray();
    // The strongest column within `from`..`to` nm, and the value at 611.6 nm.
    const auto peakNm = [&](const QJsonObject& f, double from, double to) {
        const QJsonArray v = f.value("values").toArray();
        int best = -1;
        for (int i = 0; i < v.size(); ++i)
            if (nm[i].toDouble() >= from && nm[i].toDouble() <= to &&
                (best < 0 || v[i].toDouble() > v[best].toDouble()))
                best = i;
        return nm[best].toDouble();
    };
    // Takes the highest value among columns within 1 nm of the wanted wavelength, or 0 if none is
    // that close.
    const auto at = [&](const QJsonObject& f, double wanted) {
        const QJsonArray v = f.value("values").toArray();
        double level = 0;
        for (int i = 0; i < v.size(); ++i)
            if (std::abs(nm[i].toDouble() - wanted) < 1.0) level = std::max(level, v[i].toDouble());
        return level;
    };
    // Frame 60 is 2 s, halfway through the ramp; frame 95 is after it ends.
    const double red0 = at(frames[0], 611.6), redHalf = at(frames[60], 611.6), redEnd = at(frames[95], 611.6);
    // At exactly 1 s the ramp's fraction is 0, and the simulated noise repeats identically every
    // frame, so the value matches frame 0 exactly.
    EXPECT_EQ(at(frames[30], 611.6), red0) << "the ramp starts at 1 s";
    EXPECT_GT(redHalf, 0.3 * red0);
    // Halfway through, the intensity is 0.45, about half of 0.9; 0.3..0.7 leaves room for the
    // continuum and the noise.
    EXPECT_LT(redHalf, 0.7 * red0);
    EXPECT_LT(redEnd, 0.15 * red0);
    // Frame 10 (0.33 s) is before the drift starts.
    EXPECT_NEAR(peakNm(frames[10], 530, 600), 546.1, 1.0);
    // Half the drift is 50 columns × 450/1070 nm per column ≈ 21.0 nm, giving 567.1 nm.
    EXPECT_NEAR(peakNm(frames[60], 530, 600), 546.1 + 50 * 450.0 / 1070, 1.0);
    // The full 100 columns put the line near 588.2 nm; the search starts at 560 nm.
    EXPECT_NEAR(peakNm(frames[95], 560, 600), 546.1 + 100 * 450.0 / 1070, 1.0);
}

// A camera's recording ended by Ctrl+C or SIGTERM: the program finishes the
// file (every row whole, the frames without a gap) under its name and exits 0.
TEST_F(Record, CameraRecordingEndedBySignalLeavesAFinishedFile) {
    const std::string cfg = Write("lamp.cfg", kLampConfig), out = dir + "/rec.csv";
    const std::string cams = dir + "/cams.cfg";
    // The file is written here rather than through CameraEnv because the child sets its
    // environment with setenv, not through a shell.
    WriteAll(cams, ReadAll(std::string(SIMCAM_DIR) + "/lamp.cfg") + "flatout\n");
    // The test runs once per signal, deleting the output first so the second pass cannot see the
    // first pass's file.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ::unlink(out.c_str());
        // fork and exec rather than std::system, so pid is orvex itself and the signal reaches it
        // rather than a shell.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("ORVEX_SIMCAM_CONFIG", cams.c_str(), 1);
            ::setenv("LD_LIBRARY_PATH", SIMCAM_DIR, 1);
            // The child's stdout and stderr go to files, so they can be checked after it exits.
            const int o = ::open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::execl(ORVEX_PROGRAM, ORVEX_PROGRAM, "record", "--config", cfg.c_str(), "--camera", "0", "--band",
                    "green=540:552:peak", "--out", out.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Until the temporary file holds some rows (at most a minute).
        const std::string temporary = dir + "/.rec.csv.orvex-tmp";
        // One deadline bounds both waits: for rows to appear and for the child to exit.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto rowsIn = [](const std::string& text) { return CsvRows(text).size(); };
        // CsvRows counts the header too, so 50 rows means 49 samples. A file that does not exist
        // yet reads as empty and counts 0.
        while (rowsIn(ReadAll(temporary)) < 50 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // While recording, only the temporary file exists.
        EXPECT_NE(::access(out.c_str(), F_OK), 0) << "the name is taken only at the end";
        ::kill(pid, signal);
        int status = 0;
        // WNOHANG polls, so a child that never exits cannot block the test past the deadline.
        while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Kills a child still running at the deadline.
        if (std::chrono::steady_clock::now() >= deadline) ::kill(pid, SIGKILL);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(dir + "/stderr");
        EXPECT_EQ(ReadAll(dir + "/stderr"), "");
        // The summary line on stdout starts with the output file's name.
        EXPECT_EQ(ReadAll(dir + "/stdout").rfind(out + ": ", 0), 0u);
        EXPECT_NE(::access(temporary.c_str(), F_OK), 0) << "no temporary file left";
        const std::string text = ReadAll(out);
        ASSERT_FALSE(text.empty());
        // The last byte is a newline, so no row is cut off.
        EXPECT_EQ(text.back(), '\n');
        const auto rows = CsvRows(text);
        ASSERT_GE(rows.size(), 51u);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            // Each row has time, frame and the one band.
            ASSERT_EQ(rows[i].size(), 3u) << "row " << i;
            // Frame numbers run 0, 1, 2, ... in row order: recording started at the first frame
            // and skipped none.
            EXPECT_EQ(std::stol(rows[i][1]), static_cast<long>(i) - 1);
        }
    }
}

// A camera unplugged during a recording: the samples before are kept in a
// finished file, and the command fails saying so.
TEST_F(Record, CameraLostDuringARecordingKeepsTheSamplesBefore) {
    const std::string cfg = Write("lamp.cfg", kLampConfig), out = dir + "/lost.csv";
    // unplugafter 40 sets the simulated camera's fault to stop after 40 frames; the test expects
    // exactly 40 samples.
    const Result r = Orvex({"record", "--config", cfg, "--camera", "0", "--band", "green=540:552:peak", "--out", out},
                           CameraEnv("flatout\nunplugafter 40\n"));
    // Status 1 is a failure while running, as opposed to status 2 for a usage error.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("orvex record: camera /dev/video0 stopped streaming"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(" + out + " holds the samples before)"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.rfind(out + ": 40 samples of 1 band from 40 frames of camera /dev/video0", 0), 0u) << r.out;
    // The header plus the 40 samples.
    EXPECT_EQ(CsvRows(ReadAll(out)).size(), 41u);
    // The temporary file is named "." + name + ".orvex-tmp" in the same directory.
    EXPECT_NE(::access((dir + "/.lost.csv.orvex-tmp").c_str(), F_OK), 0);
}

// A trigger on pictures that stops when the band crosses back: the dye
// appears in pictures 2 to 4 and is gone in 5.
TEST_F(Record, TriggerUntilTheBandCrossesBack) {
    const std::string cfg =
        Write("cuvette.cfg", "[Strip]\nTop=6\nLeft=11\nWidth=200\nHeight=50\nLow_nm=400\nHigh_nm=700\n");
    // The dye is above the 0.3 trigger level in pictures 2..4, below it again in picture 5, and
    // above it again in picture 7.
    const double absorbance[] = {0, 0, 0.5, 0.6, 0.5, 0, 0, 0.5};
    WriteCuvette(dir + "/lamp.png", 0, 1);
    for (int i = 0; i < 8; ++i) WriteCuvette(dir + "/s-" + std::to_string(i) + ".png", absorbance[i], 10 + i);
    const std::string out = dir + "/t.csv";
    const Result r = Orvex({"record", "--config", cfg, "--images", dir + "/s-*.png", "--reference", dir + "/lamp.png",
                            "--mode", "absorbance", "--band", "dye=530:570", "--trigger", "dye>0.3", "--pre", "1",
                            "--until-return", "--out", out});
    ASSERT_EQ(r.code, 0) << r.err;
    // With no --interval, the expected message puts picture 2 at 2.000000 s.
    EXPECT_NE(r.out.find("trigger dye>0.3 at 2.000000 s (frame 2), 1 before it"), std::string::npos) << r.out;
    const auto rows = CsvRows(ReadAll(out));
    std::vector<std::string> frames;
    for (std::size_t i = 1; i < rows.size(); ++i) frames.push_back(rows[i][1]);
    // Picture 1 is the single pre-trigger sample, 2..4 are the trigger, and the crossing back at 5
    // stops the recording, so picture 7 is never written.
    EXPECT_EQ(frames, (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(Record, HelpDescribesBothCommands) {
    const Result top = Orvex({"--help"});
    EXPECT_NE(top.out.find("orvex record --config FILE (--camera N | --images GLOB [--interval T])"), std::string::npos)
        << top.out;
    EXPECT_NE(top.out.find("orvex stream --config FILE --camera N [--mode MODE] [--frames N]"), std::string::npos);
    for (const char* command : {"record", "stream"}) {
        const Result r = Orvex({command, "--help"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        // rfind(prefix, 0) == 0 checks that the output starts with the prefix.
        EXPECT_EQ(r.out.rfind(std::string("Usage: orvex ") + command, 0), 0u) << r.out;
    }
    // -h gives the same text as --help.
    EXPECT_NE(Orvex({"record", "-h"}).out.find("--band NAME=LO:HI[:KIND]"), std::string::npos);
}

TEST_F(Record, BadInputIsAUsageErrorOrAFailureWithOneLine) {
    const std::string cfg = Write("cuvette.cfg", "[Strip]\nTop=6\nLeft=11\nWidth=200\nHeight=50\n");
    // Only one picture matches p-*.png; the none-*.png case relies on matching nothing.
    WriteCuvette(dir + "/p-1.png", 0, 1);
    const std::string out = dir + "/out.csv", pics = dir + "/p-*.png";
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* part;
    };
    // Status 2 marks usage errors found from the arguments. Status 1 marks failures found while
    // running: no picture matches the glob, or absorbance is asked for without a reference.
    const Case cases[] = {
        {{"record", "--config", cfg, "--images", pics, "--band", "a=500:600:median", "--out", out},
         2,
         "unknown kind 'median'"},
        {{"record", "--config", cfg, "--images", pics, "--band", "a=600:500", "--out", out}, 2, "LO must be below HI"},
        {{"record", "--config", cfg, "--images", pics, "--band", "a=500:500", "--out", out}, 2, "LO must be below HI"},
        {{"record", "--config", cfg, "--images", pics, "--band", "a=500:600", "--trigger", "b>1", "--out", out},
         2,
         "--trigger names the band 'b', which no --band defines"},
        {{"record", "--config", cfg, "--images", pics, "--band", "a=500:600", "--trigger", "a>x", "--out", out},
         2,
         "is a number"},
        {{"record", "--config", cfg, "--images", pics, "--out", out}, 2, "at least one --band"},
        {{"record", "--config", cfg, "--images", pics, "--band", "a=500:600", "--mode", "ratio", "--out", out},
         2,
         "--mode takes intensity, dark-corrected, transmittance, absorbance or irradiance, not 'ratio'"},
        {{"record", "--config", cfg, "--images", pics, "--band", "a=500:600"}, 2, "--out FILE is required"},
        {{"record", "--config", cfg, "--band", "a=500:600", "--out", out}, 2, "either --images GLOB or --camera N"},
        {{"record", "--config", cfg, "--images", pics, "--band", "a=500:600", "--band", "a=510:520", "--out", out},
         2,
         "two bands are named 'a'"},
        {{"record", "--config", cfg, "--images", pics, "--band", "a=500:600", "--every-frames", "2", "--every-seconds",
          "1", "--out", out},
         2,
         "not both"},
        {{"record", "--config", cfg, "--images", pics, "--band", "a=500:600", "--interval", "0", "--out", out},
         2,
         "--interval takes a number of seconds above 0"},
        {{"record", "--config", cfg, "--images", dir + "/none-*.png", "--band", "a=500:600", "--out", out},
         1,
         "no picture matches"},
        {{"record", "--config", cfg, "--images", pics, "--band", "a=500:600", "--mode", "absorbance", "--out", out},
         1,
         "--mode absorbance needs --reference FILE"},
        {{"stream", "--config", cfg}, 2, "--camera N is required"},
        {{"record", "--config", cfg, "--images", pics, "--band", "a=500:600", "--until-return", "--out", out},
         2,
         "--until-return applies to --trigger"},
    };
    for (const Case& c : cases) {
        std::string line;
        // Traces the arguments of each case, so a failure shows which one broke.
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const Result r = Orvex(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.part), std::string::npos) << r.err;
        // Exactly one line of explanation on stderr.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // No case may create the output file.
        EXPECT_NE(::access(out.c_str(), F_OK), 0) << "nothing written";
    }
}
