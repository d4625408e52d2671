// The live video window: switching, marks, colour readout, closing.
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include "app/appstate.h"
#include "camui_fixture.h"
#include "platform/canvas.h"
#include "platform/imagewidget.h"
#include "platform/screenfit.h"
#include "platform/updown.h"

namespace camuitest {
namespace {

constexpr QRgb kGrey = 0xffa0a0a0, kGreen = 0xff008000;

TEST_F(CameraUi, LiveWindowSwitchesWithTheMenuItem) {
    UseCameras(LampConfig());
    WriteConfig(NoAutoConnect());
    Start();
    TkamLivef* live = kp::kamLivef;
    EXPECT_FALSE(live->isVisible());
    EXPECT_TRUE(k->Timer1->isActive());  // the design state, until first switched

    k->livevideowindmn->trigger();
    EXPECT_TRUE(live->isVisible());
    EXPECT_TRUE(kp::menuChecks.livevideowindmn);
    EXPECT_EQ(live->MVidImg->size(), QSize(1280, 720));
    EXPECT_EQ(live->MVidImg->Picture().size(), QSize(1280, 720));
    EXPECT_EQ(live->MVidImg->Picture().pixel(640, 360), kGreen);
    EXPECT_EQ(live->size(), QSize(24 + 1280 + 24, 56 + 720 + 24));
    EXPECT_TRUE(k->Timer1->isActive());

    k->livevideowindmn->trigger();
    EXPECT_FALSE(live->isVisible());
    EXPECT_EQ(live->MVidImg->Picture().size(), QSize(1, 1));
    EXPECT_FALSE(k->Timer1->isActive());

    // The main window's command toggles it too.
    platform::SendMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::ToggleLiveWindow, 1);
    EXPECT_TRUE(live->isVisible());
    EXPECT_TRUE(k->livevideowindmn->isChecked());
}

TEST_F(CameraUi, ColourReadoutShowsThePixelUnderTheMouse) {
    UseCameras(LampConfig());
    WriteConfig(NoAutoConnect());
    Start();
    TkamLivef* live = kp::kamLivef;
    k->livevideowindmn->trigger();
    live->MVidImg->canvas().SetPixel(10, 20, platform::RGBToColor(200, 100, 50));
    live->MVidImgMouseMove(10, 20);
    k->Timer1Timer();
    EXPECT_EQ(live->Label1->text(), QStringLiteral("X:  10 Y:  20    R:200  G:100  B: 50"));
    EXPECT_EQ(live->Panel1->palette().color(QPalette::Window), QColor(200, 100, 50));
}

struct Mark {
    const char* what;
    int stripType;
    std::vector<QPoint> grey;
};

TEST_F(CameraUi, FramesAreCopiedAndTheStripIsOutlined) {
    Settings s;
    s.width = 1000;  // columns 219..1218, inside the 1280 frame
    StartConnected(s);
    TkamLivef* live = kp::kamLivef;
    k->livevideowindmn->trigger();
    kp::nextLiveRefresh = 0;
    // L 220, T 237, Wp 1000, Hp 50
    const Mark marks[] = {
        {"strip", 0, {{219, 236}, {1221, 236}, {1221, 288}, {219, 288}, {700, 236}, {1221, 260}}},
        {"line up", 1, {{220, 286}, {220, 288}}},
        {"line down", 2, {{220, 236}, {220, 238}}},
    };
    for (const Mark& m : marks) {
        SCOPED_TRACE(m.what);
        k->striptypecb->setCurrentIndex(m.stripType);
        k->striptypecbChange();
        const std::uint64_t n = k->FramesHandled();
        ASSERT_TRUE(RunUntil([&] { return k->FramesHandled() >= n + 3; }));
        const QImage& pic = live->MVidImg->Picture();
        for (const QPoint& p : m.grey) EXPECT_EQ(pic.pixel(p), kGrey) << p.x() << "," << p.y();
        // The picture is the camera's: the lamp's green line lies inside the band.
        const QRgb line = pic.pixel(567, 262);
        EXPECT_GT(qGreen(line), 120);
    }
}

// The marks show the strip the frames are read with: a control moved without
// its strip rebuild having run moves no mark, and a height beyond the 50 rows
// a strip can have is marked as the 50 rows that are read.
TEST_F(CameraUi, StripMarksFollowTheStripThatIsReadNotTheControls) {
    Settings s;
    s.width = 1000;
    StartConnected(s);
    k->livevideowindmn->trigger();
    const auto marked = [this](std::initializer_list<QPoint> grey, std::initializer_list<QPoint> notGrey) {
        kp::nextLiveRefresh = 0;
        const std::uint64_t n = k->FramesHandled();
        ASSERT_TRUE(RunUntil([&] { return k->FramesHandled() >= n + 3; }));
        const QImage& pic = kp::kamLivef->MVidImg->Picture();
        for (const QPoint& p : grey) EXPECT_EQ(pic.pixel(p), kGrey) << p.x() << "," << p.y();
        for (const QPoint& p : notGrey) EXPECT_NE(pic.pixel(p), kGrey) << p.x() << "," << p.y();
    };
    {
        SCOPED_TRACE("top control moved, no rebuild yet");
        k->topud->SetPosition(100);
        marked({{700, 236}, {700, 288}}, {{700, 99}});
        k->topud->SetPosition(237);
    }
    {
        SCOPED_TRACE("80 rows asked for, 50 read");
        k->heightud->SetPosition(80);
        k->UpdateStripTables();
        ASSERT_EQ(kp::stripHeight, 50);
        marked({{700, 236}, {700, 288}, {1221, 260}}, {{700, 318}, {1221, 300}});
    }
}

// On the offscreen screen (800 x 600) the 1328 x 800 window is cut to the
// screen; the picture scrolls at one camera pixel per pixel, so the marks and
// the readout are in camera pixels wherever it is scrolled to.
TEST_F(CameraUi, LiveWindowFitsASmallScreenAndKeepsCameraPixels) {
    const struct RealScreen {
        RealScreen() { platform::SetAvailableAreaForTesting(QRect()); }
        ~RealScreen() { platform::SetAvailableAreaForTesting(QRect(0, 0, 4096, 2160)); }
    } realScreen;
    Settings s;
    s.width = 1000;
    StartConnected(s);
    TkamLivef* live = kp::kamLivef;
    k->livevideowindmn->trigger();
    kp::nextLiveRefresh = 0;
    QCoreApplication::processEvents();
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(avail.contains(live->frameGeometry()))
        << live->frameGeometry().x() << "," << live->frameGeometry().y() << " " << live->frameGeometry().width() << "x"
        << live->frameGeometry().height();
    EXPECT_EQ(live->MVidImg->size(), QSize(1280, 720));
    EXPECT_EQ(live->MVidImg->Picture().size(), QSize(1280, 720));
    for (const QWidget* c : {static_cast<const QWidget*>(live->Label1), static_cast<const QWidget*>(live->Panel1),
                             static_cast<const QWidget*>(live->VidView)})
        EXPECT_TRUE(live->rect().contains(c->geometry())) << c->objectName().toStdString();

    const std::uint64_t n = k->FramesHandled();
    ASSERT_TRUE(RunUntil([&] { return k->FramesHandled() >= n + 3; }));
    EXPECT_EQ(live->MVidImg->Picture().pixel(1221, 260), kGrey);  // the strip's right edge
    live->VidView->ensureVisible(1221, 260);
    QMouseEvent move(QEvent::MouseMove, QPointF(1221, 260), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(live->MVidImg, &move);
    k->Timer1Timer();
    EXPECT_EQ(live->Label1->text(), QStringLiteral("X:1221 Y: 260    R:160  G:160  B:160"));
}

// The settings window (about 680 px high, 1140 wide with the device info)
// fits an 800x600 screen: its controls scroll, menu and status bar stay.
TEST_F(CameraUi, SettingsWindowFitsASmallScreen) {
    const struct RealScreen {
        RealScreen() { platform::SetAvailableAreaForTesting(QRect()); }
        ~RealScreen() { platform::SetAvailableAreaForTesting(QRect(0, 0, 4096, 2160)); }
    } realScreen;
    UseCameras(LampConfig());
    WriteConfig(NoAutoConnect());
    Start();
    k->show();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "with device info" : "normal width");
        if (pass == 0)
            k->getdeviceinfomnClick();
        else
            k->FormClose();
        QCoreApplication::processEvents();
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(avail.contains(k->frameGeometry()))
            << k->frameGeometry().width() << "x" << k->frameGeometry().height();
        for (const QWidget* c : {static_cast<const QWidget*>(k->menuBar()), static_cast<const QWidget*>(k->StatusBar)})
            EXPECT_TRUE(k->rect().contains(c->geometry())) << c->objectName().toStdString();
        // The controls keep their designed places inside the scrolled area.
        const auto* view = k->findChild<QScrollArea*>(QStringLiteral("kmoknoView"));
        ASSERT_NE(view, nullptr);
        EXPECT_GT(view->widget()->height(), view->viewport()->height());
        EXPECT_EQ(k->DevCB->geometry(), QRect(16, 8, 304, 26));
    }
}

// Disconnecting closes the live window. A connect that follows at once,
// before the window's close has been handled, must not take the closed
// window's size for the frame's and cut the strip to one column.
TEST_F(CameraUi, ReconnectingAtOnceKeepsTheStrip) {
    Settings s;
    s.width = 1000;
    StartConnected(s);
    k->livevideowindmn->trigger();
    ASSERT_TRUE(kp::kamLivef->isVisible());
    k->connectmnClick();  // disconnect
    ASSERT_EQ(k->MVid1, nullptr);
    k->connectmnClick();  // and connect again, with no event handled between
    ASSERT_NE(k->MVid1, nullptr);
    EXPECT_EQ(k->widthud->Position(), 1000);
    EXPECT_EQ(kp::stripWidth, 1000);
    EXPECT_FALSE(k->livevideowindmn->isChecked());
}

TEST_F(CameraUi, EscapeOrDoubleClickClosesTheLiveWindowAndUnchecksTheItem) {
    UseCameras(LampConfig());
    WriteConfig(NoAutoConnect());
    Start();
    TkamLivef* live = kp::kamLivef;
    const std::function<void()> closers[] = {
        [live] {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
            QCoreApplication::sendEvent(live, &esc);
        },
        [live] { live->MVidImgDblClick(); },
    };
    for (const auto& closeIt : closers) {
        k->livevideowindmn->trigger();
        ASSERT_TRUE(live->isVisible());
        closeIt();
        EXPECT_FALSE(live->isVisible());
        ASSERT_TRUE(RunUntil([this] { return !k->livevideowindmn->isChecked(); }));
        EXPECT_TRUE(k->Timer1->isActive());  // the timer keeps its state
        EXPECT_EQ(live->MVidImg->size(), QSize(1280, 720));
    }
}

}  // namespace
}  // namespace camuitest
