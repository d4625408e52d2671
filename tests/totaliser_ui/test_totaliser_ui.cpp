// The totaliser window offscreen: its labels, the heights for noise
// subtraction, the first showing and the update messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "app/appstate.h"
#include "platform/messages.h"
#include "totaliser/totalokno.h"

namespace {

class TotaliserWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        kp::Initialise();
        w = new Tttotalokno;
    }
    void TearDown() override {
        delete w;
        kp::Release();
    }
    // Posts like the frame pipeline and the camera window do, then lets it arrive.
    void Post(std::intptr_t wParam) {
        ASSERT_TRUE(platform::PostMessage(kp::ttotaloknoHandle, kp::MSG_TOTALISER_UPDATE, wParam, wParam));
        // Without waiting, the queued message would not have reached HandleMessage before the
        // checks run.
        platform::WaitWithMessages(1);
    }
    Tttotalokno* w = nullptr;
};

// The right edge is the label's left plus its design width, 30+80=110 or 68+44=112; left is only
// an upper bound because a wide text grows leftwards.
TEST_F(TotaliserWindow, StartsHiddenWithTheDesignLabels) {
    struct Row {
        QLabel* label;
        int left, top, right;
        QRgb colour;  // 0xff000000 marks the default text colour
        const char* caption;
        const char* hint;
    };
    // Only totall is built with the default colour, so its row is compared against the application
    // palette instead of a fixed RGB.
    const QRgb kDefault = 0xff000000;
    const std::vector<Row> rows = {
        {w->totredl, 30, 32, 110, 0x800000, "0123456789", " Totalised value for all pixels "},
        {w->totgreenl, 30, 60, 110, 0x008000, "0123456789", " Totalised value for all pixels "},
        {w->totbluel, 30, 88, 110, 0x000080, "0123456789", " Totalised value for all pixels "},
        {w->totall, 30, 120, 110, kDefault, "0123456789", ""},
        {w->noiseredl, 68, 168, 112, 0xff0000, "000.00", " detected noise floor "},
        {w->noisegreenl, 68, 192, 112, 0x00ff00, "000.00", " detected noise floor "},
        {w->noisebluel, 68, 216, 112, 0x0000ff, "000.00", " detected noise floor "},
    };
    EXPECT_EQ(kp::ttotalokno, w);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Totaliser");
    EXPECT_EQ(w->width(), 141);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label->objectName().toStdString());
        EXPECT_EQ(r.label->text(), r.caption);
        EXPECT_EQ(r.label->toolTip(), r.hint);
        EXPECT_EQ(r.label->y(), r.top);
        // QRect::right() is inclusive, so one is added to get the exclusive edge.
        EXPECT_EQ(r.label->geometry().right() + 1, r.right);
        EXPECT_LE(r.label->x(), r.left);
        EXPECT_TRUE(r.label->alignment() & Qt::AlignRight);
        EXPECT_TRUE(QFontInfo(r.label->font()).fixedPitch());
        EXPECT_EQ(r.label->font().pixelSize(), 17);
        // The alpha byte is masked off so that the value compares with the plain 0xRRGGBB values
        // in the rows.
        const QRgb c = r.label->palette().color(QPalette::WindowText).rgb() & 0xffffff;
        if (r.colour == kDefault)
            EXPECT_EQ(r.label->palette().color(QPalette::WindowText),
                      QApplication::palette().color(QPalette::WindowText));
        else
            EXPECT_EQ(c, r.colour);
    }
    EXPECT_NE(kp::ttotaloknoHandle, 0u);
    // The flag stays false until the first showing.
    EXPECT_FALSE(kp::totaliserActive);
}

// The second pass shows the window again after close; the flag is already true and the height
// follows the new detectNoise.
TEST_F(TotaliserWindow, FirstShowingSwitchesTheTotalsOnForGood) {
    for (bool noise : {false, true}) {
        kp::detectNoise = noise;
        w->show();
        EXPECT_TRUE(kp::totaliserActive);
        // 260 keeps the noise labels inside the window; 161 leaves them below its lower edge.
        EXPECT_EQ(w->height(), noise ? 260 : 161);
        w->close();
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(kp::totaliserActive);
    }
}

// wParam 20 only resizes the window, so the noise caption stays as built.
TEST_F(TotaliserWindow, NoiseChangeResizesAtOnce) {
    w->show();
    kp::detectNoise = true;
    Post(20);
    EXPECT_EQ(w->height(), 260);
    EXPECT_EQ(w->noiseredl->text(), "000.00");
    kp::detectNoise = false;
    Post(20);
    EXPECT_EQ(w->height(), 161);
    kp::detectNoise = true;
    // Only 1 and 20 are acted on, so this post leaves the window at its earlier height.
    Post(7);  // ignored
    EXPECT_EQ(w->height(), 161);
}

TEST_F(TotaliserWindow, UpdateWritesTheTotalsWithSIPrefixes) {
    struct Case {
        // int32 matches the totals held in kp, and 2147483647 is their largest value, written as
        // "2.15 G".
        std::int32_t value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0, "0.00  "},       {999, "999.00  "},   {1000, "1.00 K"},       {999999, "1000.00 K"},
        {1000000, "1.00 M"}, {1234567, "1.23 M"}, {2147483647, "2.15 G"},
    };
    for (const Case& c : cases) {
        kp::totalRed = kp::totalGreen = kp::totalBlue = kp::totalAll = c.value;
        Post(1);
        for (QLabel* l : {w->totredl, w->totgreenl, w->totbluel, w->totall}) EXPECT_EQ(l->text(), c.text) << c.value;
    }
    // Hidden windows are updated too.
    EXPECT_FALSE(w->isVisible());
}

TEST_F(TotaliserWindow, NoiseLabelsChangeOnlyWithNoiseSubtraction) {
    kp::noiseRed = 3.5;
    kp::noiseGreen = 0;
    kp::noiseBlue = 12.25;
    kp::detectNoise = false;
    // Detection is off, so the noise labels keep the "000.00" caption.
    Post(1);
    EXPECT_EQ(w->noiseredl->text(), "000.00");
    kp::detectNoise = true;
    Post(1);
    EXPECT_EQ(w->noiseredl->text(), "3.5 R");
    EXPECT_EQ(w->noisegreenl->text(), "0.0 G");
    EXPECT_EQ(w->noisebluel->text(), "12.2 B");
    // A text wider than the design width stays right-aligned and uncut.
    for (QLabel* l : {w->noiseredl, w->noisegreenl, w->noisebluel}) {
        // SetLabel keeps the right edge fixed and widens the label to at least its size hint.
        EXPECT_EQ(l->geometry().right() + 1, 112);
        EXPECT_GE(l->width(), l->sizeHint().width());
    }
    kp::detectNoise = false;
    kp::noiseRed = 99;
    Post(1);
    // Turning detection off freezes the last noise texts even when the noise value changes.
    EXPECT_EQ(w->noiseredl->text(), "3.5 R");
}

TEST(TotaliserHandle, ReleasedWithTheWindow) {
    kp::Initialise();
    auto* w = new Tttotalokno;
    // The handle is copied first because the destructor zeroes kp::ttotaloknoHandle.
    const kp::WindowHandle h = kp::ttotaloknoHandle;
    EXPECT_TRUE(platform::IsHandleAlive(h));
    delete w;
    EXPECT_FALSE(platform::IsHandleAlive(h));
    EXPECT_EQ(kp::ttotaloknoHandle, 0u);
    EXPECT_EQ(kp::ttotalokno, nullptr);
    // A late update to the gone window goes nowhere.
    platform::PostMessage(h, kp::MSG_TOTALISER_UPDATE, 1, 1);
    platform::WaitWithMessages(1);
}

}  // namespace
