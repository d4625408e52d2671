// The configuration file: defaults, key rules, the calibration sections,
// updating an existing file, failures, and damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <vector>

#include "core/konstatyapremenne.h"
#include "platform/inifile.h"
#include "storage/config.h"
#include "tests/storage/tempdir.h"

using namespace storage;

namespace {

ConfigValues LoadText(const std::string& text, ConfigValues v = {}) {
    TempDir dir;
    WriteFile(dir.path + "/c.cfg", text);
    LoadConfiguration(dir.path + "/c.cfg", v);
    return v;
}

std::string SaveText(const ConfigValues& v, const std::string& existing = "") {
    TempDir dir;
    const std::string path = dir.path + "/c.cfg";
    if (!existing.empty()) WriteFile(path, existing);
    const SaveResult r = SaveConfiguration(path, v);
    EXPECT_TRUE(r.ok) << r.message;
    return ReadFile(path);
}

// A state that differs from every default.
ConfigValues Changed() {
    ConfigValues v;
    v.topud = 1;
    v.leftud = 2;
    v.widthud = 640;
    v.heightud = 4;
    v.nmMin = 380;
    v.nmMax = 780;
    v.stripType = 2;
    v.detectNoise = v.flipStrip = true;
    v.previewstripmn = false;
    v.autoconnectmn = true;
    v.verticalZoom = 2.5;
    v.resolution = "640x480";
    v.name = "0 USB Camera";
    v.usecalcumn = true;
    v.levelCut = 20;
    v.frameRateSetting = 30;
    v.exposure = 156;
    v.hFlip = 1;
    v.whiteTemperature = 4600;
    v.nmsg = {{"pixel", "nm"}, {"10", "400"}, {"24", "424.5"}, {"", ""}};
    v.calibratedNm.fill(0);
    for (int j = 0; j <= 640; ++j) v.calibratedNm[j] = 380 + j * 0.625;
    v.stripWidth = 640;
    return v;
}

}  // namespace

TEST(Configuration, MissingFileGivesDefaults) {
    ConfigValues v = Changed();
    const auto curve = v.calibratedNm;
    const auto grid = v.nmsg;
    EXPECT_FALSE(LoadConfiguration("/nonexistent/orvex/none.cfg", v));
    EXPECT_EQ(v.topud, 236);
    EXPECT_EQ(v.leftud, 219);
    EXPECT_EQ(v.widthud, 717);
    EXPECT_EQ(v.heightud, 5);
    EXPECT_EQ(v.nmMin, 401);
    EXPECT_EQ(v.nmMax, 851);
    EXPECT_EQ(v.stripType, 0);
    EXPECT_FALSE(v.detectNoise);
    EXPECT_FALSE(v.flipStrip);
    EXPECT_TRUE(v.previewstripmn);
    EXPECT_FALSE(v.autoconnectmn);
    EXPECT_EQ(v.verticalZoom, 1.0);
    EXPECT_EQ(v.resolution, "");
    EXPECT_EQ(v.name, "");
    EXPECT_FALSE(v.usecalcumn);
    EXPECT_EQ(v.levelCut, -1);
    EXPECT_EQ(v.frameRateSetting, 30);  // kept
    for (int c :
         {v.exposureAuto, v.gainAuto, v.whiteAuto, v.exposurePriority, v.exposure, v.gain, v.brightness, v.contrast,
          v.saturation, v.hue, v.gamma, v.whiteTemperature, v.sharpness, v.backLight, v.powerLineFrequency, v.hFlip})
        EXPECT_EQ(c, -1000000000);
    EXPECT_EQ(v.calibratedNm, curve);  // kept
    EXPECT_EQ(v.nmsg, grid);           // kept
}

TEST(Configuration, KeyRules) {
    struct Case {
        const char* text;
        std::function<bool(const ConfigValues&)> check;
    } cases[] = {
        {"[Program]\nVerticalZoom=1500", [](const ConfigValues& v) { return v.verticalZoom == 1.5; }},
        {"[Strip]\nDetectNoise=yes", [](const ConfigValues& v) { return !v.detectNoise; }},
        {"[Strip]\nDetectNoise=1x", [](const ConfigValues& v) { return v.detectNoise; }},
        {"[Strip]\nDetectNoise=", [](const ConfigValues& v) { return !v.detectNoise; }},
        {"[Strip]\nVisible=", [](const ConfigValues& v) { return v.previewstripmn; }},
        {"[Strip]\nVisible=0", [](const ConfigValues& v) { return !v.previewstripmn; }},
        {"[Strip]\nWidth=abc", [](const ConfigValues& v) { return v.widthud == 717; }},
        {"[Strip]\nWidth=5000000000", [](const ConfigValues& v) { return v.widthud == 717; }},
        {"[Strip]\nTop=70000", [](const ConfigValues& v) { return v.topud == 70000 - 65536; }},  // 16-bit position
        {"[Strip]\nLeft=-40000", [](const ConfigValues& v) { return v.leftud == -40000 + 65536; }},
        {"[Strip]\nType=2", [](const ConfigValues& v) { return v.stripType == 2; }},
        {"[Strip]\nType=7", [](const ConfigValues& v) { return v.stripType == 0; }},
        {"[Camera]\nFramerate=x", [](const ConfigValues& v) { return v.frameRateSetting == 10; }},
        {"[Camera]\nFramerate=25", [](const ConfigValues& v) { return v.frameRateSetting == 25; }},
        {"[camera]\nname='0 Cam'\nRESOLUTION=\"1280x720\"",
         [](const ConfigValues& v) { return v.name == "0 Cam" && v.resolution == "1280x720"; }},
        {"[Camera]\nWhite=4600\nHFlip=1\nPowerLineFrequency=-999999",
         [](const ConfigValues& v) {
             return v.whiteTemperature == 4600 && v.hFlip == 1 && v.powerLineFrequency == -999999;
         }},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.check(LoadText(c.text))) << c.text;
}

TEST(Configuration, CalTableRows) {
    ConfigValues three = LoadText("[CalTable]\nPX1=1\nNM1=401\nPX2=2\nNM2=402\nPX3=3\nNM3=403\n");
    const CalGrid expected3 = {{"pixel", "nm"}, {"1", "401"}, {"2", "402"}, {"3", "403"}, {"", ""}};
    EXPECT_EQ(three.nmsg, expected3);

    ConfigValues partial = LoadText("[CalTable]\nPX1=1\nNM1=401\nPX2=2\n");
    const CalGrid expectedPartial = {{"pixel", "nm"}, {"1", "401"}, {"2", "424"}};  // row 2 column 1 as it was
    EXPECT_EQ(partial.nmsg, expectedPartial);

    ConfigValues none = LoadText("[Strip]\nTop=3\n");
    EXPECT_EQ(none.nmsg, DesignCalGrid());

    // Far more rows than the grid holds: only the first 49 pairs are read.
    std::string many = "[CalTable]\n";
    for (int i = 1; i <= 3000; ++i)
        many += "PX" + std::to_string(i) + "=" + std::to_string(i) + "\nNM" + std::to_string(i) + "=" +
                std::to_string(400 + i) + "\n";
    ConfigValues big = LoadText(many);
    EXPECT_EQ(big.nmsg.size(), static_cast<std::size_t>(MaxCalPairs) + 2);
    EXPECT_EQ(big.nmsg[49][0], "49");
}

// The grid holds 49 pairs; a file may hold more (typed by hand, or written by
// another program). Loading and saving keeps every one of them, and an edit in
// the grid still reaches the file.
TEST(Configuration, PairsBeyondTheGridSurviveLoadAndSave) {
    std::string table = "[CalTable]\n";
    for (int i = 1; i <= 55; ++i)
        table += "PX" + std::to_string(i) + "=" + std::to_string(i) + "\nNM" + std::to_string(i) + "=" +
                 std::to_string(400 + i) + "\n";
    TempDir dir;
    const std::string path = dir.path + "/c.cfg";
    WriteFile(path, table + "nm60=x\n");
    ConfigValues v;
    LoadConfiguration(path, v);
    ASSERT_EQ(v.nmsg.size(), static_cast<std::size_t>(MaxCalPairs) + 2);
    v.nmsg[3] = {"7", "777"};
    ASSERT_TRUE(SaveConfiguration(path, v).ok);

    const platform::IniFile ini = platform::IniFile::FromFile(path);
    std::vector<std::string> expectedKeys;
    for (int i = 1; i <= 55; ++i) {
        expectedKeys.push_back("PX" + std::to_string(i));
        expectedKeys.push_back("NM" + std::to_string(i));
        if (i == 3) continue;
        EXPECT_EQ(ini.ReadString("CalTable", "PX" + std::to_string(i), "-"), std::to_string(i)) << i;
        EXPECT_EQ(ini.ReadString("CalTable", "NM" + std::to_string(i), "-"), std::to_string(400 + i)) << i;
    }
    expectedKeys.push_back("nm60");
    EXPECT_EQ(ini.Keys("CalTable"), expectedKeys);  // the grid's empty last row left pair 50 alone
    EXPECT_EQ(ini.ReadString("CalTable", "PX3", ""), "7");
    EXPECT_EQ(ini.ReadString("CalTable", "NM3", ""), "777");

    // A second round changes nothing.
    const std::string once = ReadFile(path);
    ConfigValues again;
    LoadConfiguration(path, again);
    EXPECT_EQ(again.nmsg, v.nmsg);
    ASSERT_TRUE(SaveConfiguration(path, again).ok);
    EXPECT_EQ(ReadFile(path), once);

    // Rows deleted from the grid are deleted from the file; the pairs the
    // grid never held stay.
    again.nmsg.resize(3);
    ASSERT_TRUE(SaveConfiguration(path, again).ok);
    const platform::IniFile shorter = platform::IniFile::FromFile(path);
    EXPECT_FALSE(shorter.ValueExists("CalTable", "PX3"));
    EXPECT_FALSE(shorter.ValueExists("CalTable", "NM49"));
    EXPECT_EQ(shorter.ReadString("CalTable", "PX2", ""), "2");
    EXPECT_EQ(shorter.ReadString("CalTable", "NM50", ""), "450");
    EXPECT_EQ(shorter.ReadString("CalTable", "PX55", ""), "55");
}

// A byte-order mark in front (an editor on another system) is no part of the
// first section's name, and saving drops it.
TEST(Configuration, ByteOrderMarkIsReadAndNotWritten) {
    const std::string bom = "\xEF\xBB\xBF";
    const ConfigValues v = LoadText(bom + "[Strip]\nTop=3\nWidth=640\n");
    EXPECT_EQ(v.topud, 3);
    EXPECT_EQ(v.widthud, 640);

    const std::string text = SaveText(Changed(), bom + "[Strip]\r\nTop=3\r\n\r\n[Mine]\r\nk=1\r\n");
    EXPECT_EQ(text.rfind("[Strip]\nTop=1\n", 0), 0u) << text.substr(0, 20);
    EXPECT_EQ(text.find("[Strip]", 1), std::string::npos);
    EXPECT_EQ(platform::IniFile::FromText(text).ReadString("Mine", "k", ""), "1");
}

TEST(Configuration, CurveIsLoadedOnlyWithItsMarker) {
    const std::string table = "[CalTable]\nPX1=1\nNM1=401\nPX2=2\nNM2=402\nPX3=3\nNM3=403\n";
    ConfigValues v;
    v.calibratedNm.fill(1.0);
    ConfigValues without = LoadText(table + "[Calibration]\nPX0=400000000\nPX5=999999\n", v);
    EXPECT_EQ(without.calibratedNm[0], 1.0);

    v.widthud = 0;  // Width below is what counts
    ConfigValues with =
        LoadText(table + "[Strip]\nWidth=6\n[Calibration]\nPX0=400000000\nPX1=532123457\nPX5=1000000\nPX7=9\n", v);
    EXPECT_EQ(with.calibratedNm[0], 400.0);
    EXPECT_DOUBLE_EQ(with.calibratedNm[1], 532.123457);
    EXPECT_EQ(with.calibratedNm[2], 0.0);  // missing key: 0
    EXPECT_DOUBLE_EQ(with.calibratedNm[5], 1.0);
    EXPECT_EQ(with.calibratedNm[6], 0.0);
    EXPECT_EQ(with.calibratedNm[7], 1.0);  // beyond Width: kept

    // A width beyond the table reads no further than its end.
    ConfigValues wide = LoadText(table + "[Strip]\nWidth=32767\n[Calibration]\nPX5=1000000\nPX3002=850000000\n", v);
    EXPECT_EQ(wide.calibratedNm[3002], 850.0);
}

// The curve's strip edge: written beside the curve in its own key (the old
// keys unchanged), read back; a file in the old form (no key) takes the
// strip's Left, so it reads as it always did; without a curve nothing is
// said and the state keeps its own.
TEST(Configuration, CalibrationStripLeftRoundTrip) {
    ConfigValues v;
    v.leftud = 219;
    v.stripWidth = 8;
    for (int j = 0; j <= 8; ++j) v.calibratedNm[static_cast<std::size_t>(j)] = 400 + j;
    v.calibrationLeft = 200;
    const std::string text = SaveText(v);
    const platform::IniFile ini = platform::IniFile::FromText(text);
    EXPECT_EQ(ini.ReadInt64("Calibration", "StripLeft", 0), 200);
    EXPECT_EQ(ini.ReadInt64("Calibration", "PX4", 0), 404000000);
    EXPECT_EQ(ini.ReadInt64("Strip", "Left", 0), 219);
    EXPECT_EQ(LoadText(text).calibrationLeft, 200);

    v.calibrationLeft = kp::NotSet;  // made for the strip as it lies
    EXPECT_EQ(platform::IniFile::FromText(SaveText(v)).ReadInt64("Calibration", "StripLeft", 0), 219);

    const std::string old =
        "[Strip]\nLeft=231\nWidth=4\n[CalTable]\nPX1=1\nNM1=401\n[Calibration]\nPX0=400000000\n"
        "PX1=401000000\nPX2=402000000\nPX3=403000000\nPX4=404000000\n";
    const ConfigValues loaded = LoadText(old);
    EXPECT_EQ(loaded.calibrationLeft, 231);
    EXPECT_EQ(loaded.calibratedNm[3], 403.0);
    EXPECT_EQ(LoadText(old + "StripLeft=nonsense\n").calibrationLeft, 231);
    EXPECT_EQ(LoadText(old + "StripLeft=99999999\n").calibrationLeft, 231);

    const ConfigValues none = LoadText("[Strip]\nLeft=231\n");
    EXPECT_EQ(none.calibrationLeft, kp::NotSet);
    kp::State st;
    st.calibrationLeft = 180;
    ApplyStateValues(st, none);
    EXPECT_EQ(st.calibrationLeft, 180);
    ApplyStateValues(st, loaded);
    EXPECT_EQ(st.calibrationLeft, 231);
    ConfigValues back;
    GatherStateValues(st, back);
    EXPECT_EQ(back.calibrationLeft, 231);
}

TEST(Configuration, NewFileInTableOrder) {
    ConfigValues v = Changed();
    v.calibratedNm.fill(0);
    v.nmsg = {{"pixel", "nm"}, {"10", "400"}, {"24", "424"}, {"", ""}};
    EXPECT_EQ(SaveText(v),
              "[Strip]\nTop=1\nLeft=2\nWidth=640\nHeight=4\nLow_nm=380\nHigh_nm=780\nType=2\nDetectNoise=1\nFlip=1\n"
              "Visible=0\n\n"
              "[Program]\nAutoConnect=1\nVerticalZoom=2500\n\n"
              "[Camera]\nResolution=640x480\nName=0 USB Camera\nUseCalCurve=1\nLevelCut=20\nFramerate=30\n"
              "ExposureAuto=-1000000000\nGainAuto=-1000000000\nWhiteAuto=-1000000000\n"
              "ExposurePriority=-1000000000\nExposure=156\nGain=-1000000000\nBrightness=-1000000000\n"
              "Contrast=-1000000000\nSaturation=-1000000000\nHue=-1000000000\nGamma=-1000000000\nWhite=4600\n"
              "Sharpness=-1000000000\nBackLight=-1000000000\nPowerLineFrequency=-1000000000\nHFlip=1\n\n"
              "[CalTable]\nPX1=10\nNM1=400\nPX2=24\nNM2=424\nPX3=\nNM3=\n");
}

TEST(Configuration, RoundTripAndNumberForms) {
    ConfigValues v = Changed();
    v.calibratedNm[1] = 532.1234567;
    v.verticalZoom = 1.25;
    const std::string text = SaveText(v);
    EXPECT_NE(text.find("\nVerticalZoom=1250\n"), std::string::npos);
    EXPECT_NE(text.find("\nPX1=532123457\n"), std::string::npos);
    EXPECT_NE(text.find("\nPX640=780000000\n"), std::string::npos);
    EXPECT_EQ(text.find("PX641="), std::string::npos);

    ConfigValues back = LoadText(text);
    EXPECT_DOUBLE_EQ(back.calibratedNm[1], 532.123457);
    EXPECT_EQ(back.verticalZoom, 1.25);
    // The grid had 4 rows (an empty last one); it comes back with 5.
    const CalGrid grid = {{"pixel", "nm"}, {"10", "400"}, {"24", "424.5"}, {"", ""}, {"", ""}};
    EXPECT_EQ(back.nmsg, grid);
    back.nmsg = v.nmsg;
    back.calibratedNm[1] = v.calibratedNm[1];
    back.verticalZoom = v.verticalZoom;
    back.stripWidth = v.stripWidth;
    EXPECT_EQ(SaveText(back), text);
}

// A fitted calibration has a section of its own; the curve it gives is
// still written as the Calibration values, so a reader that knows no fit
// finds the same wavelengths. A file without the section loads as before.
TEST(Configuration, FittedCalibrationRoundTripsInItsOwnSection) {
    ConfigValues v = Changed();
    v.stripWidth = 640;
    for (int c = 0; c <= 640; ++c) v.calibratedNm[static_cast<std::size_t>(c)] = 380.123456 + 0.7 * c;
    v.calFit.order = 3;
    v.calFit.centre = 319.5;
    v.calFit.scale = 319.5;
    v.calFit.coef = {601.3456789012345, 223.65, -0.1234567890123, 1.0 / 3.0};
    v.calFit.pairs = {{20.25, 404.6565}, {118.5, 435.8335}, {430.75, 546.075}, {608.1, 611.6}};
    const std::string text = SaveText(v);
    EXPECT_NE(text.find("[CalFit]\nModel=polynomial\nOrder=3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPX1=380823456\n"), std::string::npos);  // the curve as ever
    ConfigValues back = LoadText(text);
    EXPECT_EQ(back.calFit, v.calFit);  // every digit of every number
    EXPECT_DOUBLE_EQ(back.calibratedNm[640], 380.123456 + 0.7 * 640);
    back.nmsg = v.nmsg;  // loading adds an empty row to type into
    back.stripWidth = v.stripWidth;
    EXPECT_EQ(SaveText(back), text);

    // Back to the curve through the pairs: the section goes.
    back.calFit = {};
    const std::string pieces = SaveText(back, text);
    EXPECT_EQ(pieces.find("CalFit"), std::string::npos);

    // Files without the section, or with a damaged one, load as the curve through the pairs.
    ConfigValues stale;
    stale.calFit = v.calFit;
    const std::string damaged[] = {
        "",
        "[CalFit]\nModel=polynomial\nOrder=4\nCentre=1\nScale=1\nC0=1\nC1=1\nC2=1\nC3=1\nC4=1\n",
        "[CalFit]\nModel=polynomial\nOrder=1\nCentre=1\nScale=0\nC0=1\nC1=1\n",
        "[CalFit]\nModel=polynomial\nOrder=1\nCentre=1\nScale=1\nC0=1\nC1=nan\n",
        "[CalFit]\nModel=polynomial\nOrder=2\nCentre=1\nScale=1\nC0=1\nC1=2\n",
        "[CalFit]\nModel=polynomial\nOrder=1\nCentre=1\nScale=1\nC0=1\nC1=2\nPairs=2\nPX1=3\nNM1=4\n",
        "[CalFit]\nModel=spline\nOrder=1\nCentre=1\nScale=1\nC0=1\nC1=2\n",
    };
    for (const std::string& file : damaged) EXPECT_EQ(LoadText(file, stale).calFit, CalFitValues{}) << file;
    const CalFitValues one =
        LoadText("[CalFit]\nModel=polynomial\nOrder=1\nCentre=1\nScale=2\nC0=400\nC1=1.5\n").calFit;
    EXPECT_EQ(one.order, 1);
    EXPECT_EQ(one.coef, (std::vector<double>{400, 1.5}));
}

TEST(Configuration, SavingUpdatesAnExistingFile) {
    const std::string existing =
        "[Mine]\nkeep=1\n\n"
        "[camera]\nname=old\nExtra=x\n\n"
        "[CalTable]\nPX1=9\nNM1=9\nPX9=old\n\n"
        "[Calibration]\nPX0=1\nPX700=123\n\n"
        "[Tail]\nz=1\n";
    ConfigValues v = Changed();
    const std::string text = SaveText(v, existing);
    platform::IniFile ini = platform::IniFile::FromText(text);
    const std::vector<std::string> sections = {"Mine", "camera", "Calibration", "Tail", "Strip", "Program", "CalTable"};
    EXPECT_EQ(ini.Sections(), sections);
    EXPECT_EQ(ini.ReadString("Mine", "keep", ""), "1");
    EXPECT_EQ(ini.Keys("Camera").front(), "name");  // existing key keeps its place and spelling
    EXPECT_EQ(ini.ReadString("Camera", "Name", ""), "0 USB Camera");
    EXPECT_EQ(ini.Keys("Camera")[1], "Extra");
    EXPECT_FALSE(ini.ValueExists("CalTable", "PX9"));  // the table is written anew
    EXPECT_EQ(ini.ReadInteger("Calibration", "PX0", 0), 380000000);
    EXPECT_EQ(ini.ReadInteger("Calibration", "PX700", 0), 123);  // beyond stripWidth: left alone

    // Without a curve (element 0 is 0) the Calibration section stays as it was.
    v.calibratedNm.fill(0);
    ini = platform::IniFile::FromText(SaveText(v, existing));
    EXPECT_EQ(ini.ReadInteger("Calibration", "PX0", 0), 1);
}

TEST(Configuration, FailedSaveReportsAndKeepsTheOldFile) {
    TempDir dir;
    SaveResult r = SaveConfiguration(dir.path + "/no/such/folder.cfg", ConfigValues{});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Cannot write the configuration file\n" + dir.path +
                             "/no/such/folder.cfg\nNo such file or directory\nThe settings have not been saved.");

    const std::string path = dir.path + "/c.cfg";
    WriteFile(path, "[Strip]\nTop=3\n");
    {
        FileSizeLimit limit(100);  // the disk fills up half-way
        r = SaveConfiguration(path, Changed());
    }
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("\nFile too large\n"), std::string::npos) << r.message;
    EXPECT_EQ(ReadFile(path), "[Strip]\nTop=3\n");
    EXPECT_EQ(DirEntries(dir.path), std::vector<std::string>{"c.cfg"});
}

TEST(Configuration, ReadOnlyFolderOrUnreadableFile) {
    AsUnprivilegedUser([] {
        TempDir dir;
        const std::string path = dir.path + "/c.cfg";
        WriteFile(path, "[Strip]\nTop=3\n");
        ::chmod(dir.path.c_str(), 0555);
        SaveResult r = SaveConfiguration(path, Changed());
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("Permission denied"), std::string::npos);
        ::chmod(dir.path.c_str(), 0755);
        EXPECT_EQ(ReadFile(path), "[Strip]\nTop=3\n");

        // An existing file that cannot be read is not overwritten with less.
        ::chmod(path.c_str(), 0);
        r = SaveConfiguration(path, Changed());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message,
                  "Cannot read the configuration file\n" + path + "\nto update it. The settings have not been saved.");
        ::chmod(path.c_str(), 0644);
        EXPECT_EQ(ReadFile(path), "[Strip]\nTop=3\n");
    });
}

TEST(Configuration, Paths) {
    kp::State st;
    EXPECT_EQ(ConfigDirFor("/home/ann"), "/home/ann/.config/fernwick/orvex");
    EXPECT_EQ(ConfigDirFor("/home/ann/"), "/home/ann/.config/fernwick/orvex");
    TempDir dir;
    InitialiseConfigPaths(st, dir.path + "/home");
    EXPECT_EQ(st.configDir, dir.path + "/home/.config/fernwick/orvex");
    EXPECT_EQ(st.defaultConfigFile, st.configDir + "/Default.orvex");
    EXPECT_EQ(st.currentConfigFile, st.defaultConfigFile);
    EXPECT_TRUE(std::filesystem::is_directory(st.configDir));
    InitialiseConfigPaths(st, "/proc/no-such-home");  // cannot be created: ignored
    EXPECT_EQ(st.configDir, "/proc/no-such-home/.config/fernwick/orvex");
}

TEST(Configuration, StateValuesRoundTrip) {
    kp::State st;
    ConfigValues v = Changed();
    ApplyStateValues(st, v);
    EXPECT_EQ(st.nmMin, 380);
    EXPECT_TRUE(st.menuChecks.usecalcumn);
    EXPECT_FALSE(st.menuChecks.previewstripmn);
    EXPECT_EQ(st.whiteTemperature, 4600);
    st.stripWidth = 640;
    ConfigValues g;
    GatherStateValues(st, g);
    EXPECT_EQ(g.nmMin, v.nmMin);
    EXPECT_EQ(g.verticalZoom, v.verticalZoom);
    EXPECT_EQ(g.hFlip, v.hFlip);
    EXPECT_EQ(g.frameRateSetting, v.frameRateSetting);
    EXPECT_EQ(g.calibratedNm, v.calibratedNm);
    EXPECT_EQ(g.stripWidth, 640);
    EXPECT_EQ(g.usecalcumn, true);
}

// Damaged files load with defaults where they are damaged, and saving over
// them gives a file that loads back to the saved values.
TEST(Configuration, RandomDamagedFiles) {
    std::mt19937 rng(99);
    const std::string pieces[] = {"[Strip]\n",
                                  "[Camera]\n",
                                  "[CalTable]\n",
                                  "[Calibration]\n",
                                  "Width=",
                                  "Top=",
                                  "PX1=",
                                  "NM1=",
                                  "PX5=",
                                  "99999999999999",
                                  "-3",
                                  "1000001",
                                  std::string("\xff\x00\x01", 3),
                                  "=",
                                  "\n",
                                  "[",
                                  "]",
                                  "abc",
                                  "'",
                                  "\"",
                                  "Framerate=",
                                  "Type="};
    TempDir dir;
    const std::string path = dir.path + "/d.cfg";
    for (int iter = 0; iter < 200; ++iter) {
        std::string text;
        const int n = static_cast<int>(rng() % 120);
        for (int i = 0; i < n; ++i) text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        if (iter % 40 == 0) text += "[Strip]\nWidth=32767\n[Calibration]\nPX2=2000000\n";
        WriteFile(path, text);
        ConfigValues v;
        LoadConfiguration(path, v);
        EXPECT_GE(v.stripType, 0);
        EXPECT_LE(v.stripType, 2);
        EXPECT_LE(v.nmsg.size(), static_cast<std::size_t>(MaxCalPairs) + 2);
        v.stripWidth = static_cast<int>(rng() % 3200);
        ASSERT_TRUE(SaveConfiguration(path, v).ok);
        ConfigValues back;
        back.frameRateSetting = v.frameRateSetting + 1;
        LoadConfiguration(path, back);
        EXPECT_EQ(back.topud, v.topud);
        EXPECT_EQ(back.widthud, v.widthud);
        EXPECT_EQ(back.frameRateSetting, v.frameRateSetting);
        EXPECT_EQ(back.name, v.name);
    }
}

namespace {

// The text the close question compares: equal for the settings a file was
// saved with and the settings loaded back from it, whatever the strip width;
// different as soon as one saved value differs.
TEST(Configuration, SettingsTextTellsWhetherSavingWouldWriteOtherValues) {
    const ConfigValues saved = Changed();
    TempDir dir;
    const std::string path = dir.path + "/c.cfg";
    ASSERT_TRUE(SaveConfiguration(path, saved).ok);
    // Loaded as the program loads: the table from the file's rows alone, the
    // curve in memory beyond the file's entries.
    ConfigValues loaded;
    loaded.nmsg = {{"pixel", "nm"}};
    loaded.calibratedNm = saved.calibratedNm;
    LoadConfiguration(path, loaded);
    // Loading adds a row to type into after the pairs read; the grid the
    // calibration window then shows is what the settings are taken from.
    ASSERT_EQ(loaded.nmsg.size(), saved.nmsg.size() + 1);
    loaded.nmsg.pop_back();
    // (The texts hold the whole curve: compared without printing them.)
    EXPECT_TRUE(SettingsText(loaded) == SettingsText(saved)) << "loading gives the settings saved";
    ConfigValues wider = saved;
    wider.stripWidth = 1000;
    EXPECT_TRUE(SettingsText(wider) == SettingsText(saved)) << "the strip width is no setting";

    const std::vector<std::pair<const char*, std::function<void(ConfigValues&)>>> changes = {
        {"Top", [](ConfigValues& v) { v.topud += 1; }},
        {"Width", [](ConfigValues& v) { v.widthud -= 1; }},
        {"VerticalZoom", [](ConfigValues& v) { v.verticalZoom = 2.6; }},
        {"Name", [](ConfigValues& v) { v.name = "1 Other"; }},
        {"Exposure", [](ConfigValues& v) { v.exposure = kp::NotSet; }},
        {"CalTable", [](ConfigValues& v) { v.nmsg[2][1] = "425"; }},
        {"Calibration", [](ConfigValues& v) { v.calibratedNm[700] = 1.0; }},
    };
    for (const auto& [what, change] : changes) {
        ConfigValues v = saved;
        change(v);
        EXPECT_FALSE(SettingsText(v) == SettingsText(saved)) << what;
    }
    EXPECT_EQ(SettingsText(saved).rfind("[Strip]\nTop=1\n", 0), 0u) << SettingsText(saved).substr(0, 80);
}

TEST(Configuration, DarkAndReferenceSections) {
    // A file of before these sections: nothing stored, the defaults.
    const ConfigValues plain = LoadText("[Strip]\nTop=5\n");
    EXPECT_FALSE(plain.measurement.dark.present);
    EXPECT_FALSE(plain.measurement.reference.present);
    EXPECT_EQ(plain.measurement.processing.mode, measurement::DisplayMode::Intensity);
    EXPECT_EQ(plain.measurement.processing.scans, 1);
    EXPECT_EQ(plain.measurement.processing.boxcar, 0);
    EXPECT_EQ(plain.measurement.storeFrames, 10);

    ConfigValues v;
    v.measurement.processing = {measurement::DisplayMode::Absorbance, 16, 3};
    v.measurement.storeFrames = 25;
    measurement::StoredSpectrum& d = v.measurement.dark;
    d.present = true;
    d.geometry = measurement::StripGeometry{1280, 720, 219, 236, 3, 5, kp::stLineDown, true};
    d.exposure = 156;
    d.frames = 10;
    d.columns = {{1.25, 2.5, 3.125, 2.291667}, {0, 255, 17.00004, -0.5}, {9.9999, 0.0001, 100, 42}};
    d.saturated = {0, 1, 1};
    const std::string text = SaveText(v, "[Dark]\nStale=1\n[Other]\nKept=yes\n");
    EXPECT_NE(text.find("[Measurement]\nMode=3\nScans=16\nBoxcar=3\nStoreFrames=25\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Blue=1.2500,0.0000,9.9999\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Saturated=1,2\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Stale"), std::string::npos) << text;
    EXPECT_NE(text.find("Kept=yes"), std::string::npos) << text;
    EXPECT_EQ(text.find("[Reference]"), std::string::npos) << "none stored, none written";

    const ConfigValues back = LoadText(text);
    const measurement::StoredSpectrum& b = back.measurement.dark;
    ASSERT_TRUE(b.present);
    EXPECT_TRUE(b.geometry == d.geometry);
    EXPECT_EQ(b.exposure, 156);
    EXPECT_EQ(b.frames, 10);
    EXPECT_EQ(b.saturated, d.saturated);
    ASSERT_EQ(b.Width(), 3);
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(b.columns[k][c], d.columns[k][c], 0.00005) << k << " " << c;
    EXPECT_FALSE(back.measurement.reference.present);
    EXPECT_EQ(back.measurement.processing.mode, measurement::DisplayMode::Absorbance);
    EXPECT_EQ(back.measurement.processing.scans, 16);
    EXPECT_EQ(back.measurement.processing.boxcar, 3);
    EXPECT_EQ(back.measurement.storeFrames, 25);
    EXPECT_FALSE(SettingsText(back) == SettingsText(plain)) << "a stored dark is a setting";

    // A cleared dark leaves the file.
    ConfigValues cleared = back;
    cleared.measurement.dark = {};
    EXPECT_EQ(SaveText(cleared, text).find("[Dark]"), std::string::npos);

    // Damaged sections read as nothing stored; settings out of range are brought in.
    auto swap = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        const std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    for (const auto& damaged :
         {swap("Blue=1.2500,0.0000,9.9999", "Blue=1.2500,0.0000"),
          swap("Blue=1.2500,0.0000,9.9999", "Blue=1.2500,x,9.9999"),
          swap("Blue=1.2500,0.0000,9.9999", "Blue=1.2500,,9.9999"),
          swap("Blue=1.2500,0.0000,9.9999", "Blue=1.2500,nan,9.9999"), swap("Saturated=1,2", "Saturated=1,3"),
          swap("Width=3", "Width=4"), swap("Width=3", "Width=0"), swap("Type=2", "Type=7"),
          swap("Frames=10", "Frames=0"), swap("Mean=", "Mea=")}) {
        SCOPED_TRACE(damaged.substr(damaged.find("[Dark]"), 400));
        EXPECT_FALSE(LoadText(damaged).measurement.dark.present);
    }
    const ConfigValues odd = LoadText("[Measurement]\nMode=9\nScans=0\nBoxcar=99\nStoreFrames=-3\n");
    EXPECT_EQ(odd.measurement.processing.mode, measurement::DisplayMode::Intensity);
    EXPECT_EQ(odd.measurement.processing.scans, 1);
    EXPECT_EQ(odd.measurement.processing.boxcar, 25);
    EXPECT_EQ(odd.measurement.storeFrames, 1);
}

}  // namespace

namespace {

// The text of section name in a file's text: its header line to the next section.
std::string SectionText(const std::string& text, const std::string& name) {
    const std::size_t at = text.find("[" + name + "]\n");
    if (at == std::string::npos) return std::string();
    std::string section = text.substr(at, text.find("\n[", at) + 1 - at);
    while (section.size() > 1 && section.compare(section.size() - 2, 2, "\n\n") == 0) section.pop_back();
    return section;  // without the blank line between sections
}

measurement::StoredSpectrum Thousand(double level) {
    measurement::StoredSpectrum s;
    s.present = true;
    s.geometry = measurement::StripGeometry{1280, 720, 100, 200, 1000, 5, kp::stStrip, false};
    s.exposure = 156;
    s.frames = 10;
    for (int k = 0; k < 1000; ++k) s.columns.push_back({level + k, level + 1, level + 2, level + 0.5 * k});
    s.saturated.assign(1000, 0);
    return s;
}

}  // namespace

// One bad value among a thousand: loading names the section and the value,
// and the file keeps the section, byte for byte, until the user replaces it.
TEST(Configuration, UnusableStoredSectionsAreNamedAndKept) {
    ConfigValues good;
    good.measurement.dark = Thousand(3);
    good.measurement.reference = Thousand(200);
    good.calFit.order = 2;
    good.calFit.centre = 499.5;
    good.calFit.scale = 499.5;
    good.calFit.coef = {600.5, 200.25, -1.5};
    for (int i = 1; i <= 5; ++i) good.calFit.pairs.push_back({i * 150.5, 400 + i * 50.25});
    const std::string original = SaveText(good);
    {
        const ConfigValues sound = LoadText(original);
        ASSERT_TRUE(sound.measurement.dark.present && sound.measurement.reference.present);
        ASSERT_EQ(sound.calFit.order, 2);
        EXPECT_TRUE(sound.unusable.empty());
    }
    struct Damage {
        const char* name;
        const char* value;  // in place of the 500th value (a CalFit number)
        bool trailingComma;
        const char* why;
    };
    const Damage kinds[] = {
        {"not a number", "nan", false, "\"nan\" is not a finite number"},
        {"out of range", "1e6", false, "\"1e6\" is out of range"},
        {"plus sign", "+1", false, "\"+1\" is not a number as the program writes them"},
        {"trailing comma", nullptr, true, "is empty"},
    };
    struct Where {
        const char* section;
        const char* what;  // as the message names it
    };
    const Where sections[] = {{"Dark", "dark"}, {"Reference", "reference"}, {"CalFit", "fitted calibration"}};
    TempDir dir;
    for (const Where& w : sections) {
        for (const Damage& d : kinds) {
            SCOPED_TRACE(std::string(w.section) + ", " + d.name);
            std::string text = original;
            const std::string section = SectionText(text, w.section);
            std::string damaged = section;
            const bool fit = std::string(w.section) == "CalFit";
            // In a spectrum, the 500th Mean value; in the fit, C1 (a finite 1e6 is a
            // sound coefficient, so there "out of range" is beyond a double).
            const std::size_t line = damaged.find(fit ? "\nC1=" : "\nMean=") + 1;
            const std::size_t lineEnd = damaged.find('\n', line);
            if (d.trailingComma) {
                damaged.insert(lineEnd, ",");
            } else {
                std::size_t from = damaged.find('=', line) + 1, to = lineEnd;
                if (!fit) {
                    for (int i = 0; i < 499; ++i) from = damaged.find(',', from) + 1;
                    to = damaged.find(',', from);
                }
                const std::string value = fit && std::string(d.value) == "1e6" ? "1e999" : d.value;
                damaged.replace(from, to - from, value);
            }
            text.replace(text.find(section), section.size(), damaged);
            const std::string path = dir.path + "/damaged.cfg";
            WriteFile(path, text);

            ConfigValues v;
            ASSERT_TRUE(LoadConfiguration(path, v));
            ASSERT_EQ(v.unusable.size(), 1u);
            EXPECT_EQ(v.unusable[0].section, w.section);
            const std::vector<std::string> messages = UnusableSectionMessages(v.unusable, path);
            ASSERT_EQ(messages.size(), 1u);
            const std::string& m = messages[0];
            EXPECT_NE(m.find(std::string("The stored ") + w.what + " ([" + w.section + "] in " + path + ")"),
                      std::string::npos)
                << m;
            const std::string at = fit ? "C1: \"" : d.trailingComma ? "Mean, item 1001 is empty" : "Mean, item 500: ";
            EXPECT_NE(m.find(at), std::string::npos) << m;
            // (In the fit a stray comma spoils the number itself; 1e6 became 1e999, beyond a double.)
            const std::string why = !fit                            ? d.why
                                    : d.trailingComma               ? "is not a number as the program writes them"
                                    : std::string(d.value) == "1e6" ? "\"1e999\" is not a number"
                                                                    : d.why;
            EXPECT_NE(m.find(why), std::string::npos) << m;
            // The others load as ever.
            EXPECT_EQ(v.measurement.dark.present, std::string(w.section) != "Dark");
            EXPECT_EQ(v.measurement.reference.present, std::string(w.section) != "Reference");
            EXPECT_EQ(v.calFit.order, fit ? 0 : 2);

            // Saved over itself, and into a new file: the section as it was.
            ASSERT_TRUE(SaveConfiguration(path, v).ok);
            EXPECT_EQ(SectionText(ReadFile(path), w.section), damaged);
            EXPECT_EQ(SectionText(SaveText(v), w.section), damaged);
            ConfigValues again;
            LoadConfiguration(path, again);
            EXPECT_EQ(UnusableSectionMessages(again.unusable, path), messages);

            // Replaced by the user: the new value is written.
            ConfigValues replaced = v;
            if (fit)
                replaced.calFit = good.calFit;
            else
                (std::string(w.section) == "Dark" ? replaced.measurement.dark : replaced.measurement.reference) =
                    Thousand(7);
            DropReplaced(replaced.unusable, replaced);
            EXPECT_TRUE(replaced.unusable.empty());
            ASSERT_TRUE(SaveConfiguration(path, replaced).ok);
            const ConfigValues back = LoadText(ReadFile(path));
            EXPECT_TRUE(back.unusable.empty());
            const std::string now = SectionText(ReadFile(path), w.section);
            if (fit) {
                EXPECT_EQ(now, SectionText(original, w.section));
            } else {
                EXPECT_NE(now.find("Mean=7.0000,7.5000,"), std::string::npos) << now.substr(0, 300);
            }
        }
    }
    // A section that is absent is no problem; an empty one is named.
    EXPECT_TRUE(LoadText("[Strip]\nTop=5\n").unusable.empty());
    const ConfigValues empty = LoadText("[Dark]\n[Other]\nx=1\n");
    ASSERT_EQ(empty.unusable.size(), 1u);
    EXPECT_NE(empty.unusable[0].why.find("Width is missing"), std::string::npos);
}

// The camera's transfer curve has a section of its own: a file without it
// loads as none and is saved without it; odd values load as their defaults.
TEST(Configuration, LinearitySection) {
    struct Case {
        const char* text;
        kp::TransferCurve curve;
        double gamma;
    };
    const Case cases[] = {
        {"[Strip]\nTop=5\n", kp::TransferCurve::None, 2.2},
        {"[Linearity]\nCurve=srgb\n", kp::TransferCurve::Srgb, 2.2},
        {"[Linearity]\nCurve=Rec709\nGamma=1.5\n", kp::TransferCurve::Rec709, 1.5},
        {"[Linearity]\nCurve=gamma\nGamma=1.8\n", kp::TransferCurve::Gamma, 1.8},
        {"[Linearity]\nCurve=gamma\nGamma=1,8\n", kp::TransferCurve::Gamma, 2.2},
        {"[Linearity]\nCurve=gamma\nGamma=-3\n", kp::TransferCurve::Gamma, 2.2},
        {"[Linearity]\nCurve=gamma\nGamma=nan\n", kp::TransferCurve::Gamma, 2.2},
        {"[Linearity]\nCurve=gamma\nGamma=1e308\n", kp::TransferCurve::Gamma, 2.2},
        {"[Linearity]\nCurve=log\nGamma=1.8\n", kp::TransferCurve::None, 1.8},
        {"[Linearity]\nCurve=\n", kp::TransferCurve::None, 2.2},
    };
    for (const Case& c : cases) {
        const ConfigValues v = LoadText(c.text);
        EXPECT_EQ(v.linearity.curve, c.curve) << c.text;
        EXPECT_EQ(v.linearity.gamma, c.gamma) << c.text;
    }
    // An old file stays without the section; a curve is written and read back.
    ConfigValues v = LoadText("[Strip]\nTop=5\n");
    EXPECT_EQ(SaveText(v).find("Linearity"), std::string::npos);
    v.linearity = {kp::TransferCurve::Gamma, 2.35};
    const std::string text = SaveText(v);
    EXPECT_NE(text.find("[Linearity]\nCurve=gamma\nGamma=2.35\n"), std::string::npos) << text;
    EXPECT_EQ(LoadText(text).linearity, v.linearity);
    // The state takes it, and its pipeline the table with it.
    kp::State st;
    ApplyStateValues(st, v);
    EXPECT_EQ(st.linearity, v.linearity);
    EXPECT_TRUE(st.pipeline.linear);
    ConfigValues gathered;
    GatherStateValues(st, gathered);
    EXPECT_EQ(gathered.linearity, v.linearity);
}
