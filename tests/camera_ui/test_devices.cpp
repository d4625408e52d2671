// Device list, frame sizes, the stored camera and the device texts.
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <iterator>

#include "app/appstate.h"
#include "app/configuration.h"
#include "calibration/calibration.h"
#include "camui_fixture.h"
#include "platform/inifile.h"
#include "platform/updown.h"
#include "storage/config.h"

namespace camuitest {
namespace {

const char* const kX = "\xC3\x97";  // ×

// Four cameras: two with BGR24 sizes, one without, one that cannot be opened.
std::string FourCameras() {
    // Replacing the line with itself leaves LampConfig unchanged. The appended blocks add slot 2
    // with only YUYV, slots 12 and 25 with BGR3 640x480, and slot 5, whose "fault open" line makes
    // opening fail.
    return Replace(LampConfig(), "camera /dev/video0", "camera /dev/video0") +
           "\ncamera /dev/video2\nformat YUYV \"YUYV 4:2:2\"\nsize 640x480\n"
           "\ncamera /dev/video12\nformat BGR3 \"BGR3\"\nsize 640x480\n"
           "\ncamera /dev/video25\nformat BGR3 \"BGR3\"\nsize 640x480\n"
           "\ncamera /dev/video5\nfault open\nformat BGR3 \"BGR3\"\nsize 640x480\n";
}

// Collects a combo's item texts in order, so a whole list can be compared in one EXPECT_EQ.
QStringList Items(const QComboBox* cb) {
    QStringList l;
    for (int i = 0; i < cb->count(); ++i) l << cb->itemText(i);
    return l;
}

// One device-folder scenario. names are slot/name pairs given to AddDevice, allowWithoutSize sets
// allownoresmn, and entries is the expected DevCB list. cameraCaption is the main window's camera
// name and connectEnabled the connect item's state.
struct ListCase {
    const char* what;
    std::vector<std::pair<int, std::string>> names;
    bool allowWithoutSize;
    QStringList entries;
    QString cameraCaption;
    bool connectEnabled;
};

TEST_F(CameraUi, DeviceListFollowsTheNamesAndTheBgrSizes) {
    // The first case lists neither slot 2 nor slot 25. Allowing devices without a size brings slot
    // 2 back. Both an empty folder and an unopenable device leave the list empty with connecting
    // disabled.
    const ListCase cases[] = {
        {"slots 0, 2, 12 and 25",
         {{0, "Lamp"}, {2, "Yuyv Only"}, {12, "Twelve"}, {25, "Far"}},
         false,
         {"0 Lamp", "12 Twelve"},
         "0 Lamp",
         true},
        {"devices without a size allowed",
         {{0, "Lamp"}, {2, "Yuyv Only"}, {12, "Twelve"}},
         true,
         {"0 Lamp", "2 Yuyv Only", "12 Twelve"},
         "0 Lamp",
         true},
        {"no device folder", {}, false, {}, "No camera found!", false},
        {"a device that cannot be opened", {{5, "Broken"}}, false, {}, "No camera found!", false},
    };
    UseCameras(FourCameras());
    WriteConfig(NoAutoConnect());
    Start();
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the fake device folder so each case sees only its own devices.
        QDir(QString::fromStdString(sysfs_)).removeRecursively();
        for (const auto& n : c.names) AddDevice(n.first, n.second);
        k->allownoresmn->setChecked(c.allowWithoutSize);
        k->refreshdevicesmnClick();
        EXPECT_EQ(Items(k->DevCB), c.entries);
        EXPECT_EQ(main->camnamemn->text(), c.cameraCaption);
        EXPECT_EQ(main->connectcammn->isEnabled(), c.connectEnabled);
    }
    // The status keeps the last case's error: opening slot 5 failed, and it is reported as a
    // resolution failure.
    EXPECT_EQ(k->StatusText(), QStringLiteral("Error: /dev/video5 get resolution failed."));
}

TEST_F(CameraUi, SelectingADeviceProbesItsSizes) {
    UseCameras(FourCameras());
    AddDevice(0, "Lamp");
    AddDevice(12, "Twelve");
    WriteConfig(NoAutoConnect());
    Start();
    // The lamp offers three BGR3 sizes and the first is selected, so the video size becomes
    // 1280×720.
    EXPECT_EQ(Items(k->ResolCB),
              (QStringList{QStringLiteral("BGR3 - 1280") + kX + "720", QStringLiteral("BGR3 - 640") + kX + "480",
                           QStringLiteral("BGR3 - 320") + kX + "240"}));
    EXPECT_EQ(k->SelectedDevicePath(), QStringLiteral("/dev/video0"));
    EXPECT_EQ(std::make_pair(kp::videoWidth, kp::videoHeight), std::make_pair(1280, 720));

    k->DevCB->setCurrentIndex(1);
    // Selecting slot 12 probes it again: it offers only 640×480, and the video size and the main
    // caption follow.
    k->DevCBSelect();
    EXPECT_EQ(k->SelectedDevicePath(), QStringLiteral("/dev/video12"));
    EXPECT_EQ(Items(k->ResolCB), QStringList{QStringLiteral("BGR3 - 640") + kX + "480"});
    EXPECT_EQ(std::make_pair(kp::videoWidth, kp::videoHeight), std::make_pair(640, 480));
    EXPECT_EQ(main->camnamemn->text(), QStringLiteral("12 Twelve"));
}

TEST_F(CameraUi, ListingAllDevicesTwiceAppendsTwoFramedBlocks) {
    UseCameras(LampConfig());
    AddDevice(0, "Lamp");
    WriteConfig(NoAutoConnect());
    Start();
    // Each call appends a block framed by the two marker lines, so every line is counted twice
    // below.
    k->MenuItem7Click();
    k->MenuItem7Click();
    const QStringList lines = k->devinfom->toPlainText().split('\n');
    EXPECT_EQ(lines.count(QStringLiteral("-v4l-devices-")), 2);
    EXPECT_EQ(lines.count(QStringLiteral("_v4l_devices_____")), 2);
    EXPECT_EQ(lines.count(QStringLiteral("0 Lamp")), 2);
    EXPECT_EQ(lines.count(QStringLiteral("BGR3 - 640") + kX + "480"), 2);
    // Showing the info group widens the window to 1140; closing hides it and brings the width back
    // to 656.
    EXPECT_TRUE(k->DevInfoGB->isVisibleTo(k));
    EXPECT_EQ(k->width(), 1140);

    k->close();
    EXPECT_FALSE(k->DevInfoGB->isVisibleTo(k));
    EXPECT_EQ(k->width(), 656);

    k->getdeviceinfomnClick();
    // The device-info call replaces the earlier text, so it starts with the device header.
    EXPECT_TRUE(k->devinfom->toPlainText().startsWith(QStringLiteral("Device: /dev/video0\n\n")));
    EXPECT_TRUE(k->devinfom->toPlainText().contains(QStringLiteral("Brightness\t")));
    EXPECT_EQ(k->width(), 1140);
}

// One scenario for the camera stored in the configuration. box is the expected warning, and size
// is the expected kp::videoWidth/kp::videoHeight.
struct StoredCase {
    const char* what;
    std::string name;
    std::string resolution;
    bool autoConnect;
    bool connects;
    QString box;  // the warning's text, empty when none
    std::pair<int, int> size;
};

TEST_F(CameraUi, StoredCameraIsSelectedAndConnectedOnlyWithAutoConnect) {
    const std::string r640 = std::string("BGR3 - 640") + kX + "480";
    // A stored size the camera lacks still connects but keeps the first size, 1280×720. An empty
    // or unknown name gives a box and no connection; the box shows the unknown name without its
    // slot number.
    const StoredCase cases[] = {
        {"found", "0 ORVEX Lamp Camera", r640, true, true, "", {640, 480}},
        {"two-digit slot keeps its second digit", "12 Twelve", r640, true, true, "", {640, 480}},
        {"size not offered", "0 ORVEX Lamp Camera", "BGR3 - 800x600", true, true, "", {1280, 720}},
        {"empty name", "", r640, true, false, "Device: \n\nNot found!", {1280, 720}},
        {"missing camera", "3 Missing Cam", r640, true, false, "Device: \n Missing Cam\nNot found!", {1280, 720}},
        {"auto-connect off", "12 Twelve", r640, false, false, "", {1280, 720}},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.what);
        UseCameras(FourCameras());
        AddDevice(0, "ORVEX Lamp Camera");
        AddDevice(12, "Twelve");
        Settings s;
        s.autoConnect = c.autoConnect;
        s.name = c.name;
        s.resolution = c.resolution;
        // Window position and size written to the file; these tests do not check them.
        s.top = 20;
        s.left = 10;
        s.width = 300;
        s.height = 10;
        WriteConfig(s);
        boxes.clear();
        Start();
        // A connection or a box is waited for; where neither comes, a while
        // shows that none does.
        if (c.connects) {
            EXPECT_TRUE(RunUntil([this] { return k->MVid1 != nullptr; }));
        } else if (!c.box.isEmpty()) {
            EXPECT_TRUE(RunUntil([this] { return !boxes.empty(); }));
        }
        // Fifty more units of spinning give late connections or boxes a chance to appear, so the
        // absence checks below mean something.
        Spin(50);
        EXPECT_EQ(k->MVid1 != nullptr, c.connects);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].first, QStringLiteral("ORVEX"));
            EXPECT_EQ(boxes[0].second, c.box);
        }
        // The video size changes only when the stored resolution is applied; otherwise it stays at
        // the lamp's first size.
        EXPECT_EQ(std::make_pair(kp::videoWidth, kp::videoHeight), c.size);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace camuitest

namespace camuitest {
namespace {

// What the user does before saving: nothing, activate DevCB entry 0, or use the connect item.
enum class Choice { None, SelectEntry, Connect };

struct KeptCase {
    const char* what;
    std::string name;
    bool autoConnect;
    bool lampPlugged;
    Choice choice;
    std::string savedName;
    std::string savedResolution;
};

// Saving while the stored camera is unplugged keeps it in the file, until the
// user chooses a camera.
TEST_F(CameraUi, SavingKeepsAStoredCameraThatIsMissingUntilTheUserChoosesOne) {
    // The stored camera is never plugged in, and its 800×600 is not a size the lamp offers.
    const std::string stored = "3 Spectro Cam", storedSize = std::string("BGR3 - 800") + kX + "600";
    const std::string lamp = "0 ORVEX Lamp Camera", lampSize = std::string("BGR3 - 1280") + kX + "720";
    const std::string lamp640 = std::string("BGR3 - 640") + kX + "480";
    // With no user choice, the stored name and size survive a save, whether the lamp is plugged or
    // no camera is there at all. Selecting or connecting the lamp replaces both with the lamp and
    // its first size. With no stored name, the listed lamp is saved.
    const KeptCase cases[] = {
        {"missing, auto-connect on", stored, true, true, Choice::None, stored, storedSize},
        {"missing, auto-connect off", stored, false, true, Choice::None, stored, storedSize},
        {"missing and no camera at all", stored, true, false, Choice::None, stored, storedSize},
        {"missing, the user selects the listed camera", stored, true, true, Choice::SelectEntry, lamp, lampSize},
        {"missing, the user connects the listed camera", stored, false, true, Choice::Connect, lamp, lampSize},
        {"present", lamp, true, true, Choice::None, lamp, lamp640},
        {"no stored camera", "", false, true, Choice::None, lamp, lampSize},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.what);
        UseCameras(LampConfig());
        if (c.lampPlugged) AddDevice(0, "ORVEX Lamp Camera");
        Settings s;
        s.autoConnect = c.autoConnect;
        s.name = c.name;
        // Only the case that stores the lamp gets 640×480; every other case stores the 800×600
        // size.
        s.resolution = c.name == lamp ? lamp640 : storedSize;
        WriteConfig(s);
        Start();
        // Emitting activated acts like a user's pick; setCurrentIndex would not emit it.
        if (c.choice == Choice::SelectEntry) emit k->DevCB->activated(0);
        if (c.choice == Choice::Connect) k->connectmnClick();
        k->savecurconfigClick();

        storage::ConfigValues v;
        // Reads the saved file back through the storage layer, not through the windows.
        ASSERT_TRUE(storage::LoadConfiguration(kp::currentConfigFile, v));
        EXPECT_EQ(v.name, c.savedName);
        EXPECT_EQ(v.resolution, c.savedResolution);
        TearDown();
        SetUp();
    }
}

TEST_F(CameraUi, SavedSettingsComeBackFromEveryWindow) {
    Settings s = NoAutoConnect();
    s.cameraKeys = "Gain=33\n";
    UseCameras(LampConfig());
    AddDevice(0, "ORVEX Lamp Camera");
    WriteConfig(s);
    Start();
    EXPECT_EQ(k->topud->StoredPosition(), 237);
    EXPECT_EQ(kp::gain, 33);
    EXPECT_EQ(kp::levelCut, 0);

    k->topud->SetPosition(300);
    k->autoconnectmn->setChecked(true);
    k->FlipStripCB->setChecked(true);
    main->previewstripmn->setChecked(false);
    // Row 0 is not a pair (CalibrationRows starts at row 1); column 0 holds pixels and column 1
    // nanometres, as the PX and NM keys later show.
    kp::calokno->nmsg->SetRowCount(3);
    kp::calokno->nmsg->SetCells(0, 1, QStringLiteral("120"));
    kp::calokno->nmsg->SetCells(1, 1, QStringLiteral("436.0"));
    k->savecurconfigClick();

    storage::ConfigValues v;
    ASSERT_TRUE(storage::LoadConfiguration(kp::currentConfigFile, v));
    // One value from each window reached the file: panel, main window menu and calibration table.
    EXPECT_EQ(v.topud, 300);
    EXPECT_TRUE(v.autoconnectmn);
    EXPECT_TRUE(v.flipStrip);
    EXPECT_FALSE(v.previewstripmn);
    EXPECT_EQ(v.gain, 33);
    EXPECT_EQ(v.name, "0 ORVEX Lamp Camera");
    EXPECT_EQ(v.resolution,
              "BGR3 - 1280\xC3\x97"
              "720");
    // nmsg keeps row 0, so index 1 is the first pair.
    ASSERT_GE(v.nmsg.size(), 2u);
    EXPECT_EQ(v.nmsg[1][0], "120");
    EXPECT_EQ(v.nmsg[1][1], "436.0");

    // Reloading puts them back into the windows.
    k->topud->SetPosition(2);
    main->previewstripmn->setChecked(true);
    app::Config().Load(kp::currentConfigFile);
    EXPECT_EQ(k->topud->StoredPosition(), 300);
    EXPECT_FALSE(main->previewstripmn->isChecked());
    // Loading updates kp::menuChecks as well as the menu item.
    EXPECT_FALSE(kp::menuChecks.previewstripmn);
    EXPECT_EQ(kp::calokno->nmsg->Cells(1, 1), QStringLiteral("436.0"));
}

using Table = std::vector<std::pair<std::string, std::string>>;

// The calibration grid's pairs from row 1 on, as column-0 and column-1 text.
Table CalibrationRows() {
    Table t;
    const TStringGrid* g = kp::calokno->nmsg;
    for (int r = 1; r < g->RowCount(); ++r) t.emplace_back(g->Cells(0, r).toStdString(), g->Cells(1, r).toStdString());
    return t;
}

// After a restart the calibration table holds the stored pairs and one empty
// row, and nothing of the window's initial pairs; saving again stores just
// those. A file without a table leaves the window's table alone.
TEST_F(CameraUi, RestartShowsExactlyTheStoredCalibrationTable) {
    UseCameras(LampConfig());
    AddDevice(0, "ORVEX Lamp Camera");
    WriteConfig(NoAutoConnect());
    Start();
    // At start the window has two pairs plus one empty row.
    EXPECT_EQ(CalibrationRows(), (Table{{"10", "400"}, {"24", "424"}, {"", ""}}));

    TStringGrid* g = kp::calokno->nmsg;
    g->SetRowCount(3);
    g->SetCells(0, 1, QStringLiteral("120"));
    g->SetCells(1, 1, QStringLiteral("436.0"));
    g->SetCells(0, 2, QString());
    g->SetCells(1, 2, QString());
    kp::calokno->generateBT->click();
    EXPECT_EQ(CalibrationRows(), (Table{{"120", "436.0"}}));  // the clean-up took the empty row
    k->savecurconfigClick();

    // A restart: windows destroyed, kp released, and Start reads the saved file again.
    DestroyWindows();
    kp::Release();
    Start();
    // The restart adds one empty row after the stored pair, and the window's starting pairs 10/400
    // and 24/424 are gone.
    EXPECT_EQ(CalibrationRows(), (Table{{"120", "436.0"}, {"", ""}}));
    k->savecurconfigClick();
    // Keys are numbered from 1. The "&" default tells an empty stored value apart from a missing
    // key, so the empty row is seen to be saved as empty PX2 and NM2.
    const platform::IniFile ini = platform::IniFile::FromFile(kp::currentConfigFile);
    EXPECT_EQ(ini.ReadString("CalTable", "PX1", "&"), "120");
    EXPECT_EQ(ini.ReadString("CalTable", "NM1", "&"), "436.0");
    EXPECT_EQ(ini.ReadString("CalTable", "PX2", "&"), "");
    EXPECT_EQ(ini.ReadString("CalTable", "NM2", "&"), "");
    EXPECT_FALSE(ini.ValueExists("CalTable", "PX3"));

    // An incomplete last row is read as far as the file has it.
    Settings s = NoAutoConnect();
    // PX2 has no NM2, so the last row's nanometre value is missing.
    s.cameraKeys = "[CalTable]\nPX1=5\nNM1=410\nPX2=77\n";
    WriteConfig(s);
    g = kp::calokno->nmsg;
    g->SetRowCount(5);
    // Fills four rows with 999 so that anything left over from before the load would show.
    for (int r = 1; r < 5; ++r) g->SetCells(1, r, QStringLiteral("999"));
    app::Config().Load(kp::currentConfigFile);
    // The load replaces the grid: two rows, the second nanometre empty, no 999 left and no empty
    // row added.
    EXPECT_EQ(CalibrationRows(), (Table{{"5", "410"}, {"77", ""}}));
}

// A proposed pair the user unticked is not saved with the table; the table
// that comes back from the file carries no boxes, every row in use.
TEST_F(CameraUi, UntickedPairIsNotSavedAndALoadedTableIsAllInUse) {
    UseCameras(LampConfig());
    AddDevice(0, "ORVEX Lamp Camera");
    WriteConfig(NoAutoConnect());
    Start();
    TStringGrid* g = kp::calokno->nmsg;
    const Table rows = {{"30.5", "404.6565"}, {"118.25", "435.8335"}, {"430.75", "546.075"}};
    g->SetRowCount(static_cast<int>(rows.size()) + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        g->SetCells(0, static_cast<int>(i) + 1, QString::fromStdString(rows[i].first));
        g->SetCells(1, static_cast<int>(i) + 1, QString::fromStdString(rows[i].second));
        // Every row is marked in use except the middle pair, 118.25 / 435.8335.
        g->SetUseMark(static_cast<int>(i) + 1, i != 1);
    }
    k->savecurconfigClick();
    storage::ConfigValues v;
    ASSERT_TRUE(storage::LoadConfiguration(kp::currentConfigFile, v));
    ASSERT_GE(v.nmsg.size(), 3u);
    // The unticked pair is left out, so the third pair moves up to index 2.
    EXPECT_EQ(v.nmsg[1], (storage::CalGridRow{"30.5", "404.6565"}));
    EXPECT_EQ(v.nmsg[2], (storage::CalGridRow{"430.75", "546.075"}));
    for (const storage::CalGridRow& r : v.nmsg) EXPECT_NE(r[0], "118.25");

    // Unticks row 1 first to show that the load marks every row in use again.
    g->SetUseMark(1, false);
    app::Config().Load(kp::currentConfigFile);
    EXPECT_EQ(CalibrationRows().front(), rows.front());
    for (int r = 1; r < g->RowCount(); ++r) EXPECT_TRUE(g->RowUsed(r)) << r;
}

// A fitted calibration comes back after a restart: the model chosen, its
// coefficients and pairs, and the summary of the fit.
TEST_F(CameraUi, FittedCalibrationComesBackAfterARestart) {
    UseCameras(LampConfig());
    AddDevice(0, "ORVEX Lamp Camera");
    WriteConfig(NoAutoConnect());
    Start();
    TStringGrid* g = kp::calokno->nmsg;
    const Table rows = {{"30.5", "405.63"}, {"118.25", "436.44"}, {"430.75", "545.42"}, {"608.1", "606.74"}};
    g->SetRowCount(static_cast<int>(rows.size()) + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        g->SetCells(0, static_cast<int>(i) + 1, QString::fromStdString(rows[i].first));
        g->SetCells(1, static_cast<int>(i) + 1, QString::fromStdString(rows[i].second));
    }
    kp::calokno->modelCB->setCurrentIndex(2);
    kp::calokno->generateBT->click();
    ASSERT_TRUE(kp::calokno->fit.ok);
    // Coefficients, summary, width and curve are copied before the restart so they can be compared
    // afterwards.
    const std::vector<double> coef = kp::calokno->fit.coef;
    const QString summary = kp::calokno->fitlab->text();
    const int width = kp::stripWidth;
    const auto curve = kp::calibratedNm;
    // The summary ends with the last column, stripWidth - 1.
    ASSERT_TRUE(summary.endsWith(QStringLiteral("at column %1").arg(width - 1))) << summary.toStdString();
    k->savecurconfigClick();

    DestroyWindows();
    kp::Release();
    Start();
    EXPECT_EQ(kp::calokno->modelCB->currentIndex(), 2);
    ASSERT_TRUE(kp::calokno->fit.ok);
    // The coefficients must match exactly; the curve is compared per column to within 1e-6.
    EXPECT_EQ(kp::calokno->fit.coef, coef);
    EXPECT_EQ(kp::calokno->fitPairs.size(), rows.size());
    // The summary names the same wavelengths at the same columns, and the
    // curve is the one saved (stored to a millionth of a nanometre).
    EXPECT_EQ(kp::calokno->fitlab->text().toStdString(), summary.toStdString());
    ASSERT_EQ(kp::stripWidth, width);
    for (int c = 0; c < width; ++c)
        ASSERT_NEAR(kp::calibratedNm[static_cast<std::size_t>(c)], curve[static_cast<std::size_t>(c)], 1e-6) << c;
    EXPECT_EQ(CalibrationRows().front(), rows.front());
}

}  // namespace
}  // namespace camuitest

namespace camuitest {
namespace {

// A resolution that is none of the camera's sizes keeps the camera's first
// size (never an empty list, never "Resolution=" in the file), and a stored
// dark that cannot be used is named and left in the file by a save.
TEST_F(CameraUi, DamagedStoredResolutionAndDarkAreNamedAndKept) {
    // A dark section whose Mean list has "nan" as item 2, the item the loader names in its
    // message.
    const std::string dark =
        "[Dark]\nFrameWidth=1280\nFrameHeight=720\nLeft=220\nTop=237\nWidth=3\nHeight=50\nType=0\nFlip=0\n"
        "Exposure=0\nFrames=1\nBlue=1,2,3\nGreen=1,2,3\nRed=1,2,3\nMean=1,nan,3\nSaturated=\n";
    const std::string lampSize = std::string("BGR3 - 1280") + kX + "720";
    // Both auto-connect settings are run; each pass ends with TearDown and SetUp.
    for (const bool autoConnect : {true, false}) {
        SCOPED_TRACE(autoConnect ? "auto-connect on" : "auto-connect off");
        AddDevice(0, "ORVEX Lamp Camera");
        UseCameras(LampConfig());
        Settings s;
        s.autoConnect = autoConnect;
        s.resolution = "garbage";
        s.cameraKeys = dark;
        WriteConfig(s);
        ::testing::internal::CaptureStderr();
        Start();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("ORVEX: The stored dark ([Dark] in " + kp::currentConfigFile +
                           ") cannot be used: Mean, item 2: \"nan\" is not a finite number"),
                  std::string::npos)
            << err;
        // Only with auto-connect is the resolution warning printed; without it, the dark's message
        // shows in the main status.
        if (autoConnect) {
            EXPECT_NE(err.find("The stored resolution \"garbage\" is not one the camera offers; using " + lampSize),
                      std::string::npos)
                << err;
            EXPECT_TRUE(RunUntil([this] { return k->MVid1 != nullptr; }));
        } else {
            EXPECT_TRUE(MainStatus().startsWith(QStringLiteral("The stored dark ([Dark] in ")))
                << MainStatus().toStdString();
        }
        // Either way the camera's first size is selected.
        EXPECT_EQ(k->ResolCB->currentText().toStdString(), lampSize);
        EXPECT_EQ(std::make_pair(kp::videoWidth, kp::videoHeight), std::make_pair(1280, 720));
        k->savecurconfigClick();
        std::ifstream in(kp::currentConfigFile);
        const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The save writes the size actually chosen, and writes the dark section back as the same
        // text.
        EXPECT_NE(saved.find("\nResolution=" + lampSize + "\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find(dark), std::string::npos) << saved;
        TearDown();
        SetUp();
    }
}

// The configuration loaded at start is a FIFO (opening it would block the
// window for ever) or holds no configuration (a picture saved under its
// name): the window comes up with the defaults and one box says why.
TEST_F(CameraUi, ConfigurationNothingCanBeReadFromStartsWithDefaultsAndSaysWhy) {
    struct Case {
        const char* what;
        const char* why;
    };
    const Case cases[] = {
        {"FIFO", "is a FIFO (named pipe), not a file"},
        {"picture", "holds no configuration settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Default.orvex under the fixture's home folder is the configuration loaded at start.
        const std::string dir = home_ + "/.config/fernwick/orvex", file = dir + "/Default.orvex";
        QDir().mkpath(QString::fromStdString(dir));
        if (std::string(c.what) == "FIFO") {
            // A named pipe with owner-only permissions takes the file's place.
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else {
            // Writes a few binary bytes and then a broken section line, so the file holds no
            // settings.
            std::ofstream(file, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) << "[\x01\x80\n";
        }
        boxes.clear();
        Start();
        ASSERT_TRUE(RunUntil([this] { return !boxes.empty(); }));
        ASSERT_EQ(boxes.size(), 1u);
        // The box gives the path and a space, then the reason the case expects.
        EXPECT_TRUE(boxes[0].second.startsWith(QStringLiteral("Cannot load the configuration: ") +
                                               QString::fromStdString(file) + QLatin1Char(' ')))
            << boxes[0].second.toStdString();
        EXPECT_TRUE(boxes[0].second.contains(QLatin1String(c.why))) << boxes[0].second.toStdString();
        // topud at 236 shows the window started with its defaults.
        EXPECT_EQ(k->topud->Position(), 236);
        TearDown();
        ::unlink(file.c_str());
        SetUp();
    }
}

}  // namespace
}  // namespace camuitest
