// Connecting, the frame path into the main window, the fit check, failures,
// the watchdog, and the strip and wavelength handlers.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "app/appstate.h"
#include "camui_fixture.h"
#include "core/striptables.h"
#include "platform/imagewidget.h"
#include "platform/updown.h"
#include "tests/simcam/simcam_probe.h"

namespace camuitest {
namespace {

const char* const kX = "\xC3\x97";  // ×

// The lamp's lines: frame column and wavelength.
const std::pair<int, double> kLines[] = {{305, 435.8}, {429, 487.7}, {567, 546.1}, {641, 577.0},
                                         {723, 611.6}, {829, 656.3}, {949, 706.5}};

int PeakColumnNear(const kp::xdata& s, int k0) {
    int best = k0;
    for (int k = k0 - 6; k <= k0 + 6; ++k)
        if (s[static_cast<std::size_t>(k)][kp::maximum] > s[static_cast<std::size_t>(best)][kp::maximum]) best = k;
    return best;
}

TEST_F(CameraUi, AutoConnectShowsTheLampLinesAtTheirWavelengths) {
    StartConnected();
    ASSERT_TRUE(RunUntil([this] { return k->FramesHandled() >= 10; }));
    ASSERT_TRUE(RunUntil([] { return kp::history[0][50][kp::maximum] > 0; }));  // the posted redraws ran
    EXPECT_EQ(k->connectmn->text(), QStringLiteral("Disco&nnect /dev/video0!"));
    EXPECT_EQ(main->connectcammn->text(), QStringLiteral("Disco&nnect /dev/video0!"));
    EXPECT_TRUE(k->VideoInfoL->text().startsWith(QStringLiteral("Video size: 1280") + kX + "720 px"));
    EXPECT_EQ(k->FramesHandled(), k->MVid1->FrameCount());

    const double continuum = kp::spectrum[50][kp::maximum];
    for (const auto& line : kLines) {
        SCOPED_TRACE(line.second);
        const int k0 = line.first - kp::stripLeft;
        const int peak = PeakColumnNear(kp::spectrum, k0);
        EXPECT_NEAR(kp::ColumnToNm(kp::AppState(), peak), line.second, 1.0);
        EXPECT_GT(kp::spectrum[static_cast<std::size_t>(peak)][kp::maximum], continuum * 3);
        // The redraw pushed the spectrum into the history, and the preview shows the line.
        EXPECT_GT(kp::history[0][static_cast<std::size_t>(peak)][kp::maximum], continuum * 3);
        const QRgb px = main->stripIMG->Picture().pixel(peak, 0);
        const QRgb dark = main->stripIMG->Picture().pixel(50, 0);
        EXPECT_GT(qRed(px) + qGreen(px) + qBlue(px), 2 * (qRed(dark) + qGreen(dark) + qBlue(dark)));
    }
}

// A driver that pads its rows: the window hands the stride on, and the
// spectrum, the strip and the live picture are those of the same camera with
// packed rows (the padding is white, so any byte of it read would show).
TEST_F(CameraUi, PaddedRowsGiveTheSameSpectrumAsPackedRows) {
    struct Seen {
        std::vector<double> spectrum;  // per frame: blue, green, red, mean, maximum of every column
        std::vector<std::uint8_t> strip;
        QImage live;
    };
    const auto look = [this](int bytesPerLine) {
        Seen seen;
        if (!k->livevideowindmn->isChecked()) k->livevideowindmn->trigger();
        kp::nextLiveRefresh = 0;
        const std::uint64_t n = k->FramesHandled();
        EXPECT_TRUE(RunUntil([&] { return k->MVid1 && k->FramesHandled() >= n + 3; }));
        if (!k->MVid1) return seen;
        EXPECT_EQ(k->MVid1->BytesPerLine(), bytesPerLine);
        for (int c = 0; c < kp::stripWidth; ++c)
            for (int i : {kp::blue, kp::green, kp::red, kp::mean, kp::maximum})
                seen.spectrum.push_back(kp::spectrum[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)]);
        for (int j = 0; j < kp::stripHeight; ++j)
            for (int c = 0; c < kp::stripWidth; ++c) {
                const kp::Pixel& p = kp::stripPixels[static_cast<std::size_t>(j)][static_cast<std::size_t>(c)];
                seen.strip.insert(seen.strip.end(), {p.b, p.g, p.r});
            }
        seen.live = kp::kamLivef->MVidImg->Picture().copy();
        return seen;
    };
    Settings s;
    s.width = 1000;  // inside the frame, so the live window's guard leaves the strip alone
    StartConnected(s);
    const Seen packed = look(1280 * 3);
    k->connectmnClick();
    ASSERT_EQ(k->MVid1, nullptr);
    ASSERT_TRUE(RunUntil([this] { return !k->livevideowindmn->isChecked(); }));  // closed with the connection
    UseCameras(Replace(LampConfig(), "fps 30", "fps 30\npadding 52"));
    k->connectmnClick();
    const Seen padded = look(1280 * 3 + 52);
    ASSERT_EQ(packed.spectrum.size(), 5u * 1000u);
    EXPECT_TRUE(padded.spectrum == packed.spectrum);
    EXPECT_TRUE(padded.strip == packed.strip);
    EXPECT_EQ(padded.live.size(), QSize(1280, 720));
    EXPECT_TRUE(padded.live == packed.live);
    EXPECT_TRUE(boxes.empty());
}

struct FitCase {
    const char* what;
    int top, left, width;
    bool fits;
};

// The frame pipeline's rule (and the command line's): the strip's rows lie in
// the frame and at least one of its columns does; columns beyond the right
// edge are read as black.
TEST_F(CameraUi, StripMustFitTheFrameTheCameraAccepted) {
    const FitCase cases[] = {
        {"wider than the frame", 20, 220, 1070, true},           {"as wide as the frame", 20, 1, 640, true},
        {"last row on the frame's last row", 471, 1, 639, true}, {"one row below the frame", 472, 1, 639, false},
        {"every column right of the frame", 20, 641, 10, false},
    };
    Settings s;
    s.autoConnect = false;
    s.top = 20;
    s.height = 10;
    UseCameras(LampConfig());
    AddDevice(0, "ORVEX Lamp Camera");
    WriteConfig(s);
    Start();
    k->ResolCB->setCurrentIndex(1);  // 640x480
    k->ResolCBSelect();
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        k->topud->SetPosition(c.top);
        k->leftud->SetPosition(c.left);
        k->widthud->SetPosition(c.width);
        k->connectmnClick();
        if (c.fits) {
            EXPECT_NE(k->MVid1, nullptr);
            k->connectmnClick();
            continue;
        }
        EXPECT_EQ(k->StatusText(),
                  QStringLiteral(" Disconnected. Strip size too big! Not fit in 640") + kX + QStringLiteral("480 px"));
        EXPECT_EQ(k->VideoInfoL->text(), QStringLiteral(" Disconnected. Strip size too big!"));
        EXPECT_EQ(MainStatus(), QStringLiteral(" Disconnected. Strip size too big!"));
        ASSERT_TRUE(RunUntil([this] { return k->MVid1 == nullptr; }));
    }
    EXPECT_TRUE(boxes.empty());
}

struct OpenFailure {
    const char* fault;
    QString box;        // the error box, empty when none
    QString videoInfo;  // VideoInfoL afterwards
};

TEST_F(CameraUi, DeviceThatCannotBeOpenedStaysDisconnected) {
    // The texts end in the system's reason.
    const OpenFailure cases[] = {
        {"open", "Error: Can't open: /dev/video0: Permission denied", " Creating..."},
        {"format", "", " Error: Can't open: /dev/video0: Invalid argument"},
        {"busy", "", " Error: Can't open: /dev/video0: Device or resource busy"},
        {"streamon", "", " Error: Can't open: /dev/video0: Input/output error"},
    };
    for (const OpenFailure& c : cases) {
        SCOPED_TRACE(c.fault);
        UseCameras(Replace(LampConfig(), "fps 30", std::string("fps 30\nfault ") + c.fault));
        AddDevice(0, "ORVEX Lamp Camera");
        WriteConfig(NoAutoConnect());
        Start();
        k->Timer1->stop();
        k->allownoresmn->setChecked(true);
        k->refreshdevicesmnClick();
        boxes.clear();
        k->connectmnClick();
        EXPECT_EQ(k->MVid1, nullptr);
        EXPECT_EQ(k->VideoInfoL->text(), c.videoInfo);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(MainStatus(), c.videoInfo);
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], std::make_pair(QStringLiteral("ORVEX Error"), c.box));
        }
        // The watchdog never reports without a capture component.
        const QString status = MainStatus();
        const std::uint32_t later = platform::GetTickCount() + 60000;
        fakeClock = &later;
        k->Timer1Timer();
        EXPECT_EQ(MainStatus(), status);
        EXPECT_EQ(kp::lastFrameTick, later);
        fakeClock = nullptr;
        TearDown();
        SetUp();
    }
}

// Without the video library the first and only message says so and what to
// install, on the screen and on standard error, instead of the failures of
// every probe that follow from it.
TEST_F(CameraUi, MissingVideoLibraryIsTheFirstMessageAndNamesItsPackage) {
    platform::TSdpoVideo4L2::SetLibraryFileForTesting("liborvex-absent.so.0");
    UseCameras(LampConfig());
    AddDevice(0, "ORVEX Lamp Camera");
    WriteConfig(Settings());  // auto-connect to the lamp camera
    ::testing::internal::CaptureStderr();
    Start();
    Spin(50);
    const std::string err = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(boxes.size(), 1u);
    const QString text = boxes[0].second;
    EXPECT_EQ(boxes[0].first, QStringLiteral("ORVEX Error"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Could not load libv4l2.so.0"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("libv4l-0"))) << text.toStdString();
    EXPECT_NE(err.find(text.toStdString()), std::string::npos) << err;
    EXPECT_EQ(k->StatusText(), text);
    EXPECT_EQ(k->MVid1, nullptr);

    // Connecting anyway gives the same text, not a follow-on error.
    WriteConfig(NoAutoConnect());
    k->allownoresmn->setChecked(true);
    k->refreshdevicesmnClick();
    k->connectmn->trigger();
    EXPECT_EQ(k->MVid1, nullptr);
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& box : boxes) EXPECT_EQ(box, std::make_pair(QStringLiteral("ORVEX Error"), text));
}

TEST_F(CameraUi, ConnectionCommandsToggleAndDisconnectionDisablesThePanel) {
    UseCameras(LampConfig());
    AddDevice(0, "ORVEX Lamp Camera");
    WriteConfig(NoAutoConnect());
    Start();
    platform::SendMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::DisconnectIfConnected, 1);
    platform::SendMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::FreeCapture, 1);
    EXPECT_EQ(k->MVid1, nullptr);

    main->connectcammnClick();  // the main window's "Connect Camera!" posts command 10
    ASSERT_TRUE(RunUntil([this] { return k->MVid1 && k->FramesHandled() >= 2; }));
    EXPECT_TRUE(k->ContrastUD->isEnabled());
    EXPECT_TRUE(k->HasCaptureComponent());

    // Refreshing the list with auto-connect on keeps the connection.
    k->autoconnectmn->setChecked(true);
    k->savecurconfigClick();
    k->refreshdevicesmnClick();
    Spin(100);
    EXPECT_NE(k->MVid1, nullptr);

    platform::SendMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::ConnectOrDisconnect, 1);
    EXPECT_EQ(k->MVid1, nullptr);
    EXPECT_EQ(k->VideoInfoL->text(), QStringLiteral(" Closed ... "));
    EXPECT_EQ(k->connectmn->text(), QStringLiteral("Co&nnect selected device!"));
    EXPECT_EQ(main->connectcammn->text(), QStringLiteral("Connect camera!"));
    EXPECT_EQ(MainStatus(), QStringLiteral(" Disconnected ... 0 ORVEX Lamp Camera"));
    for (QWidget* w : {static_cast<QWidget*>(k->ContrastUD), static_cast<QWidget*>(k->ContrastLE),
                       static_cast<QWidget*>(k->AutoWhiteCB), static_cast<QWidget*>(k->PlFeCB),
                       static_cast<QWidget*>(k->ExposureAutoLB)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(k->FlipHorixontalCB->isEnabled());
}

TEST_F(CameraUi, ClosingTheMainWindowAsksWhileACameraIsConnected) {
    StartConnected();
    bool canClose = true;
    answer = QMessageBox::No;
    main->FormCloseQuery(canClose);
    EXPECT_FALSE(canClose);
    EXPECT_NE(k->MVid1, nullptr);
    answer = QMessageBox::Yes;
    main->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_EQ(k->MVid1, nullptr);
}

// The countdown says that the camera will be disconnected, and its end does so instead of
// ending the process, and leaves everything else as it was.
TEST_F(CameraUi, WatchdogCountsDownAndEndsTheConnectionOnTheFourthSilentTick) {
    StartConnected(Settings(), Replace(LampConfig(), "fps 30", "fps 30\nstopafter 5"));
    k->Timer1->stop();
    ASSERT_TRUE(RunUntil([this] { return k->FramesHandled() >= 5; }));
    Spin(50);
    main->freezemnClick();
    ASSERT_TRUE(main->freezemn->isChecked());
    const kp::xdata frozen = kp::spectrum;
    kp::gain = 42;
    const std::uint32_t t0 = kp::lastFrameTick;
    std::uint32_t now = t0;
    fakeClock = &now;
    struct Tick {
        std::uint32_t d;
        const char* status;  // nullptr: unchanged
        int noDataCount;
    };
    const Tick ticks[] = {
        {3000, nullptr, 0}, {5000, "154", 0}, {20000, "4", 0}, {20001, "3", 1}, {20101, "2", 2},
        {20000, "4", 0},    {20001, "3", 1},  {20100, "3", 2}, {20200, "2", 3},
    };
    const QString prefix = QStringLiteral(" Error: No data from camera; the camera will be disconnected. ");
    QString last = MainStatus();
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.d);
        now = t0 + t.d;
        k->Timer1Timer();
        if (t.status) last = prefix + QString::fromLatin1(t.status);
        EXPECT_EQ(MainStatus(), last);
        EXPECT_EQ(kp::noDataCount, t.noDataCount);
        ASSERT_NE(k->MVid1, nullptr);
        EXPECT_EQ(k->LastConnectionEnd(), Tkmokno::ConnectionEnd::None);
    }
    now = t0 + 20300;  // the fourth silent tick
    k->Timer1Timer();
    fakeClock = nullptr;
    EXPECT_EQ(kills, 0);
    EXPECT_EQ(k->MVid1, nullptr);
    EXPECT_EQ(k->LastConnectionEnd(), Tkmokno::ConnectionEnd::NoData);
    EXPECT_FALSE(k->WatchingForReplug());  // a camera that stalled would stall again
    const QString why = QStringLiteral(" No data from camera: disconnected");
    EXPECT_EQ(MainStatus(), why);
    EXPECT_EQ(k->VideoInfoL->text(), why);
    EXPECT_EQ(k->StatusText(), why);
    EXPECT_EQ(k->connectmn->text(), QStringLiteral("Co&nnect selected device!"));
    EXPECT_EQ(main->connectcammn->text(), QStringLiteral("Connect camera!"));
    EXPECT_FALSE(k->ContrastUD->isEnabled());
    EXPECT_TRUE(main->freezemn->isChecked());
    EXPECT_TRUE(kp::spectrum == frozen);
    EXPECT_EQ(kp::gain, 42);
    EXPECT_EQ(kp::noDataCount, 0);

    // The ordinary connect brings the camera back.
    main->freezemnClick();
    k->Timer1->start();
    k->connectmnClick();
    ASSERT_NE(k->MVid1, nullptr);
    EXPECT_EQ(k->LastConnectionEnd(), Tkmokno::ConnectionEnd::None);
    ASSERT_TRUE(RunUntil([this] { return k->FramesHandled() >= 3; }));
    EXPECT_EQ(kills, 0);
}

// A device that is gone ends its capture loop, and with it the connection,
// at once: the watchdog has nothing left to count down or end.
TEST_F(CameraUi, UnpluggedCameraEndsTheConnectionBeforeTheWatchdogCouldTell) {
    StartConnected(Settings(), Replace(LampConfig(), "fps 30", "fps 30\nunplugafter 5"));
    k->Timer1->stop();
    ASSERT_TRUE(RunUntil([this] { return k->LastConnectionEnd() == Tkmokno::ConnectionEnd::Unplugged; }));
    EXPECT_EQ(k->MVid1, nullptr);
    std::uint32_t now = kp::lastFrameTick + 25000;
    fakeClock = &now;
    for (int i = 0; i < 4; ++i) k->Timer1Timer();
    fakeClock = nullptr;
    EXPECT_EQ(kills, 0);
    EXPECT_EQ(kp::noDataCount, 0);
    EXPECT_EQ(MainStatus(), QStringLiteral("Camera disconnected: /dev/video0"));
    // That camera stays in the device folder: the watch finds it and tries
    // again, without a box for a refused open.
    EXPECT_TRUE(k->WatchingForReplug());
    EXPECT_TRUE(boxes.empty());
}

// A frame handler that throws cannot leave the component's notifier slot:
// the stream ends, the window shows the error once in the error box and ends
// the connection, and does not wait for a camera that never left.
TEST_F(CameraUi, AFrameHandlerThatFailsEndsTheConnectionWithItsError) {
    StartConnected();
    boxes.clear();
    k->MVid1->SetOnFrame([](platform::TSdpoVideo4L2*, const std::uint8_t*) {
        throw std::runtime_error("the frame could not be handled");
    });
    ASSERT_TRUE(RunUntil([this] { return k->MVid1 == nullptr; }));
    Spin(300);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              std::make_pair(QStringLiteral("ORVEX Error"), QStringLiteral("the frame could not be handled")));
    EXPECT_EQ(MainStatus(), QStringLiteral("Camera disconnected: /dev/video0"));
    EXPECT_FALSE(k->WatchingForReplug());
    EXPECT_EQ(k->MVid1, nullptr);
    EXPECT_EQ(kills, 0);
}

// The camera pulled out twice and plugged back, the second time under
// another device number: each time the windows say so, the watchdog stays
// quiet, nothing the user set changes, and the camera comes back by itself
// with the stored frame size and control values.
TEST_F(CameraUi, UnpluggedCameraIsReconnectedByItselfWithTheUsersSettings) {
    AddDevice(0, "ORVEX Lamp Camera");
    Settings s;
    s.left = 221;
    s.resolution = std::string("BGR3 - 640\xC3\x97") + "480";
    s.width = 400;
    // Pulled out after 45 frames (1.5 s at 30 fps), back 700 ms later, then
    // at /dev/video2, then at /dev/video0 again. The folder is quoted: the
    // temporary folder's name takes the application name, which has a blank.
    StartConnected(s, LampConfig() + "sysfs \"" + sysfs_ + "/video0\"\nunplug 45 700 2\n");
    ASSERT_EQ(k->MVid1->Width(), 640);
    const std::uint32_t kBrightness = 0x00980900;
    k->BrightnessUD->Step(platform::UDBtnType::btNext);
    ASSERT_EQ(kp::brightness, 1);
    ASSERT_EQ(k->MVid1->GetFeature(kBrightness).value, 1);
    main->freezemnClick();
    ASSERT_TRUE(main->freezemn->isChecked());
    const kp::xdata frozen = kp::spectrum;

    for (const char* device : {"/dev/video0", "/dev/video2"}) {
        SCOPED_TRACE(device);
        ASSERT_TRUE(RunUntil([this] { return k->LastConnectionEnd() == Tkmokno::ConnectionEnd::Unplugged; }));
        const QString gone = QStringLiteral("Camera disconnected: ") + QString::fromLatin1(device);
        EXPECT_EQ(k->MVid1, nullptr);
        EXPECT_EQ(MainStatus(), gone);
        EXPECT_EQ(k->StatusText(), gone);
        EXPECT_EQ(k->VideoInfoL->text(), gone);
        EXPECT_EQ(main->connectcammn->text(), QStringLiteral("Connect camera!"));
        EXPECT_TRUE(k->WatchingForReplug());
        // The watchdog has no connection: long silence neither counts down nor ends anything.
        std::uint32_t now = kp::lastFrameTick + 25000;
        fakeClock = &now;
        for (int i = 0; i < 5; ++i) k->Timer1Timer();
        fakeClock = nullptr;
        EXPECT_EQ(MainStatus(), gone);
        EXPECT_EQ(kp::noDataCount, 0);
        // The user's settings as they were.
        EXPECT_EQ(k->leftud->Position(), 221);
        EXPECT_EQ(k->widthud->Position(), 400);
        EXPECT_EQ(kp::brightness, 1);
        EXPECT_EQ(std::make_pair(kp::videoWidth, kp::videoHeight), std::make_pair(640, 480));
        EXPECT_TRUE(main->freezemn->isChecked());
        EXPECT_TRUE(kp::spectrum == frozen);

        // Back (the simulated camera returns after 700 ms), and frames flow again.
        ASSERT_TRUE(RunUntil([this] { return k->MVid1 && k->FramesHandled() >= 3; }, 700 + 4000));
        const QString next =
            QString::fromLatin1(std::strcmp(device, "/dev/video0") == 0 ? "/dev/video2" : "/dev/video0");
        EXPECT_EQ(QString::fromStdString(k->MVid1->Device()), next);
        EXPECT_EQ(k->LastConnectionEnd(), Tkmokno::ConnectionEnd::None);
        EXPECT_FALSE(k->WatchingForReplug());
        EXPECT_EQ(MainStatus(), QStringLiteral("Camera reconnected: ") + next);
        EXPECT_EQ(k->StatusText(), QStringLiteral("Camera reconnected: ") + next);
        EXPECT_EQ(k->DevCB->currentText(), next.right(1) + QStringLiteral(" ORVEX Lamp Camera"));
        EXPECT_EQ(main->connectcammn->text(), QStringLiteral("Disco&nnect ") + next + QStringLiteral("!"));
        EXPECT_EQ(k->MVid1->Width(), 640);
        EXPECT_TRUE(RunUntil([&] { return k->MVid1 && k->MVid1->GetFeature(kBrightness).value == 1; }))
            << "the stored brightness was not written again";
        EXPECT_TRUE(main->freezemn->isChecked());
        EXPECT_TRUE(kp::spectrum == frozen);
    }

    // A disconnection by the user is never undone.
    k->connectmnClick();
    EXPECT_EQ(k->LastConnectionEnd(), Tkmokno::ConnectionEnd::ByUser);
    EXPECT_FALSE(k->WatchingForReplug());
    Spin(300);
    EXPECT_EQ(k->MVid1, nullptr);
    EXPECT_TRUE(boxes.empty()) << boxes.front().second.toStdString();
    EXPECT_EQ(kills, 0);
}

// Frames the component delivers count for the watchdog even when they do
// not reach the frame handler.
TEST_F(CameraUi, WatchdogAsksTheComponentWhetherFramesArrive) {
    StartConnected();
    k->Timer1->stop();
    k->MVid1->SetOnFrame(nullptr);
    const std::uint64_t delivered = k->MVid1->FrameCount();
    ASSERT_TRUE(RunUntil([&] { return k->MVid1->FrameCount() >= delivered + 3; }));
    const QString status = MainStatus();
    std::uint32_t now = kp::lastFrameTick + 25000;
    fakeClock = &now;
    for (int i = 0; i < 6; ++i) {
        const std::uint64_t before = k->MVid1->FrameCount();
        ASSERT_TRUE(RunUntil([&] { return k->MVid1->FrameCount() > before; }));
        k->Timer1Timer();
    }
    fakeClock = nullptr;
    EXPECT_EQ(kills, 0);
    EXPECT_NE(k->MVid1, nullptr);
    EXPECT_EQ(MainStatus(), status);
    EXPECT_EQ(kp::noDataCount, 0);
}

// A control that cannot be read shows its box while the camera streams: the
// frames are handled all the while, and the watchdog leaves the camera alone
// however long the box stays open. The box stays open 25 s on the test's
// clock, a second for each frame handled, with the watchdog looking each time.
TEST_F(CameraUi, ControlBoxLeftOpenDuringConnectionKeepsTheCameraRunning) {
    std::uint64_t handledAtOpen = 0, handledAtClose = 0;
    int boxesOpen = 0;
    platform::SetMessageHook([&](const platform::ShownMessage& m) {
        boxes.emplace_back(m.caption, m.text);
        if (boxesOpen++ > 0) return;  // one box is held open; any further one just closes
        handledAtOpen = kp::kmokno ? kp::kmokno->FramesHandled() : 0;
        std::uint32_t now = platform::GetTickCount();
        fakeClock = &now;
        for (int second = 0; second < 25 && kp::kmokno; ++second) {
            const std::uint64_t before = kp::kmokno->FramesHandled();
            EXPECT_TRUE(RunUntil([&] { return !kp::kmokno || kp::kmokno->FramesHandled() > before; }));
            now += 1000;
            if (kp::kmokno) kp::kmokno->Timer1Timer();
        }
        fakeClock = nullptr;
        handledAtClose = kp::kmokno ? kp::kmokno->FramesHandled() : 0;
    });
    StartConnected(Settings(),
                   Replace(LampConfig(), "\"Contrast\" int 0 64 1 32", "\"Contrast\" int 0 64 1 32 getfail"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::make_pair(QStringLiteral("ORVEX Error"),
                                       QStringLiteral("Error: Can't get controls: /dev/video0  9963777")));
    EXPECT_EQ(kills, 0);
    EXPECT_GT(handledAtClose, handledAtOpen + 10);
    EXPECT_FALSE(MainStatus().contains(QStringLiteral("No data")));
    ASSERT_NE(k->MVid1, nullptr);
    EXPECT_EQ(k->connectmn->text(), QStringLiteral("Disco&nnect /dev/video0!"));
    const std::uint64_t after = k->FramesHandled();
    ASSERT_TRUE(RunUntil([&] { return k->FramesHandled() >= after + 5; }));
    EXPECT_EQ(kills, 0);
}

// Only a capture thread held inside the driver can end the program, and the
// program says why on standard error first; once the call returns the
// connection ends as usual.
TEST_F(CameraUi, WatchdogEndsTheProgramOnlyWhenTheDriverDoesNotReturn) {
    const int stuckBefore = std::max(simcamprobe::HangingCalls(), 0);
    StartConnected(Settings(), Replace(LampConfig(), "fps 30", "fps 30\nhangafter 5 9000"));
    k->Timer1->stop();
    ASSERT_TRUE(RunUntil([this] { return k->MVid1->FrameCount() >= 5; }));
    ASSERT_TRUE(RunUntil([&] { return simcamprobe::HangingCalls() > stuckBefore; }));  // the next dequeue
    std::uint32_t now = kp::lastFrameTick + 25000;
    fakeClock = &now;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) k->Timer1Timer();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(kills, 1);
    EXPECT_NE(said.find("driver does not return"), std::string::npos) << said;
    ASSERT_NE(k->MVid1, nullptr);
    // The call returns in the end (now, rather than after its 9 s): the next
    // silent tick disconnects.
    ASSERT_TRUE(simcamprobe::ReleaseHangs());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(RunUntil(
        [this] {
            k->Timer1Timer();
            return k->MVid1 == nullptr;
        },
        30000));
    testing::internal::GetCapturedStderr();
    fakeClock = nullptr;
    EXPECT_EQ(MainStatus(), QStringLiteral(" No data from camera: disconnected"));
}

// A driver stuck inside a dequeue for good: every way the user ends the
// connection comes back within the stop limit (it used to wait for ever, and
// the Deadline fails the test instead), says on standard error that the
// device was left open, and a new connection works, at another frame size too.
TEST_F(CameraUi, EndingAConnectionWhoseDriverNeverReturnsDoesNotFreezeTheWindow) {
    struct EndCase {
        const char* how;
        std::function<void(Thlokno*, Tkmokno*)> act;
        int newConnections;  // streams started by the action that reach the hang too
    };
    const EndCase cases[] = {
        {"Camera > Disconnect", [](Thlokno*, Tkmokno* kw) { kw->connectmnClick(); }, 0},
        {"File > Close!",
         [](Thlokno* m, Tkmokno*) {
             bool canClose = false;
             m->FormCloseQuery(canClose);  // the question whether to end is answered Yes
             EXPECT_TRUE(canClose);
         },
         0},
        {"a new connection (Load Default configuration)", [](Thlokno* m, Tkmokno*) { m->MenuItem35Click(); }, 1},
        {"a resolution change",
         [](Thlokno*, Tkmokno* kw) {
             kw->ResolCB->setCurrentIndex(
                 kw->ResolCB->findText(QStringLiteral("BGR3 - 640") + QString::fromUtf8(kX) + QStringLiteral("480")));
             kw->ResolCBSelect();
             kw->connectmnClick();  // disconnects
             kw->connectmnClick();  // connects at the new size
         },
         1},
    };
    answer = QMessageBox::Yes;
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.how);
        // The driver never returns: waiting the whole limit each time would
        // only make the test slow (the capture tests check the limit itself).
        Tkmokno::captureStopLimitMs = 300;
        const int stuckBefore = std::max(simcamprobe::HangingCalls(), 0);
        StartConnected(Settings(), Replace(LampConfig(), "fps 30", "fps 30\nhangafter 5 forever"));
        ASSERT_TRUE(RunUntil([&] { return simcamprobe::HangingCalls() > stuckBefore; }));
        testing::internal::CaptureStderr();
        {
            simcamprobe::Deadline guard(4 * platform::kCaptureStopLimitMs, c.how);
            c.act(main, k);
            // A new connection streams until it reaches the hang in its turn.
            EXPECT_TRUE(RunUntil([&] { return simcamprobe::HangingCalls() >= stuckBefore + 1 + c.newConnections; }));
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("ORVEX: camera /dev/video0: its driver does not return from a call"), std::string::npos)
            << said;
        EXPECT_EQ(kills, 0);
        if (c.newConnections == 0) {
            EXPECT_EQ(k->MVid1, nullptr);
            if (std::string(c.how) == "Camera > Disconnect") {
                EXPECT_EQ(k->VideoInfoL->text(), QStringLiteral(" Closed ... "));
                EXPECT_TRUE(MainStatus().startsWith(QStringLiteral(" Camera /dev/video0: its driver does not return")))
                    << MainStatus().toStdString();
                EXPECT_EQ(k->StatusText(), MainStatus());
            }
        } else {
            ASSERT_NE(k->MVid1, nullptr);
            EXPECT_EQ(k->MVid1->Width(), std::string(c.how) == "a resolution change" ? 640 : 1280);
        }
        simcamprobe::Deadline guard(4 * platform::kCaptureStopLimitMs, "closing the windows");
        testing::internal::CaptureStderr();
        DestroyWindows();
        testing::internal::GetCapturedStderr();
        kp::Release();
    }
}

TEST_F(CameraUi, StripMovedOutOfTheFrameDuringCaptureIsNotRead) {
    Settings s;
    s.resolution = std::string("BGR3 - 640") + kX + "480";
    s.top = 10;
    s.left = 10;
    s.width = 600;
    s.height = 20;
    StartConnected(s);
    ASSERT_TRUE(RunUntil([this] { return k->FramesHandled() >= 3; }));
    k->topud->SetPosition(470);  // rows 469..488 of a 480-row frame
    k->topudClick();
    const std::uint64_t before = k->FramesHandled();
    ASSERT_TRUE(RunUntil([&] { return k->FramesHandled() >= before + 3; }));
    EXPECT_TRUE(k->VideoInfoL->text().endsWith(QStringLiteral("Strip outside the frame!")));
    EXPECT_NE(k->MVid1, nullptr);

    k->topud->SetPosition(400);
    k->topudClick();
    const std::uint64_t again = k->FramesHandled();
    ASSERT_TRUE(RunUntil([&] { return k->FramesHandled() >= again + 3; }));
    EXPECT_FALSE(k->VideoInfoL->text().contains(QStringLiteral("outside")));
}

struct RangeCase {
    const char* what;
    int min, max;
    platform::TUpDown* Tkmokno::*ud;
    platform::UDBtnType button;
    int wantMin, wantMax;
};

TEST_F(CameraUi, WavelengthControlsKeepTheMinimumBelowTheMaximum) {
    UseCameras(LampConfig());
    WriteConfig(NoAutoConnect());
    Start();
    const RangeCase cases[] = {
        {"maximum down onto the minimum", 400, 401, &Tkmokno::nmmaxud, platform::UDBtnType::btPrev, 398, 400},
        {"minimum up onto the maximum", 849, 850, &Tkmokno::nmminud, platform::UDBtnType::btNext, 850, 852},
        {"plain step", 400, 850, &Tkmokno::nmminud, platform::UDBtnType::btNext, 401, 850},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        k->nmminud->SetPosition(c.min);
        k->nmmaxud->SetPosition(c.max);
        kp::nmMin = c.min;
        kp::nmMax = c.max;
        (k->*c.ud)->Step(c.button);
        EXPECT_EQ(kp::nmMin, c.wantMin);
        EXPECT_EQ(kp::nmMax, c.wantMax);
        EXPECT_EQ(k->nmminud->StoredPosition(), c.wantMin);
        EXPECT_EQ(k->nmmaxud->StoredPosition(), c.wantMax);
    }
    // A typed minimum above the maximum is stored as typed; the scale is rebuilt.
    k->nmminle->setText(QStringLiteral("900"));
    k->nmminleKeyPress(13);
    EXPECT_EQ(kp::nmMin, 900);
    ASSERT_TRUE(RunUntil([this] { return k->pxnmlab->text().contains(QStringLiteral("-")); }));

    k->levcutle->setText(QStringLiteral("24"));
    k->levcutUD->Step(platform::UDBtnType::btNext);
    EXPECT_EQ(kp::levelCut, 25);
    k->AutoLevelSubCB->setChecked(true);
    EXPECT_TRUE(kp::detectNoise);
    k->FlipStripCB->setChecked(true);
    EXPECT_TRUE(kp::flipStrip);
    k->striptypecb->setCurrentIndex(2);
    k->striptypecbChange();
    EXPECT_EQ(kp::stripType, 2);
    ASSERT_TRUE(RunUntil([] { return kp::stripHeight == 1; }));
}

}  // namespace
}  // namespace camuitest
