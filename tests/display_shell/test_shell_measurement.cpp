// The Measurement menu's Store/Clear Dark and Reference, and the saturation
// note in the status bar, fed frame by frame as the camera window feeds them.
#include <QAction>
#include <QLabel>
#include <QSpinBox>
#include <QStatusBar>

#include "display/measurementmenu.h"
#include "measurement/measurement.h"
#include "shell_fixture.h"

namespace {

class ShellMeasurement : public Shell {
  protected:
    void SetUp() override {
        measurement::current = measurement::MeasurementSettings{};
        Shell::SetUp();
        m = w->measurementMenu;
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override {
        Shell::TearDown();
        measurement::current = measurement::MeasurementSettings{};
    }
    // One computed frame: every column's four values at level, column k of
    // the strip's row 1 at 255 for every k in hot.
    void Frame(double level, std::vector<int> hot = {}, int FW = 640, int FH = 480) {
        for (auto& row : kp::stripPixels)
            for (kp::Pixel& p : row) p = kp::Pixel{10, 20, 30};
        for (int k : hot) kp::stripPixels[1][static_cast<std::size_t>(k)].g = 255;
        for (auto& c : kp::spectrum) c.fill(level);
        w->MeasurementFrame(FW, FH);
    }
    QString Status() const { return w->StstBar->currentMessage(); }

    MeasurementMenu* m = nullptr;
};

TEST_F(ShellMeasurement, StoreDarkAndReferenceAverageTheNextNFramesWithProgress) {
    EXPECT_EQ(m->storeFramesSB->value(), 10);
    EXPECT_EQ(m->storedarkmn->text(), QStringLiteral("Store &Dark"));
    EXPECT_FALSE(m->cleardarkmn->isEnabled());
    m->storeFramesSB->setValue(3);
    EXPECT_EQ(measurement::current.storeFrames, 3);

    m->storedarkmn->trigger();
    EXPECT_TRUE(m->Collecting());
    Frame(4);
    EXPECT_EQ(Status(), QStringLiteral(" Storing dark: 1 of 3 frames"));
    Frame(6);
    EXPECT_FALSE(measurement::current.dark.present);
    Frame(8, {7});
    EXPECT_FALSE(m->Collecting());
    const measurement::StoredSpectrum& d = measurement::current.dark;
    ASSERT_TRUE(d.present);
    EXPECT_EQ(d.frames, 3);
    EXPECT_EQ(d.Width(), 100);
    EXPECT_DOUBLE_EQ(d.columns[50][3], 6.0);
    EXPECT_EQ(d.saturated[7], 1);
    EXPECT_EQ(d.saturated[8], 0);
    EXPECT_TRUE(d.geometry == measurement::CurrentGeometry(640, 480));
    EXPECT_TRUE(Status().startsWith(QStringLiteral(" Dark stored: 3 frames"))) << Status().toStdString();
    EXPECT_TRUE(Status().contains(QStringLiteral("1 columns saturated"))) << Status().toStdString();
    EXPECT_FALSE(measurement::current.reference.present);
    EXPECT_TRUE(m->cleardarkmn->isEnabled());

    // The frame size changes while the reference collects: nothing is stored.
    m->storereferencemn->trigger();
    Frame(100);
    Frame(100, {}, 320, 240);
    EXPECT_FALSE(m->Collecting());
    EXPECT_FALSE(measurement::current.reference.present);
    EXPECT_TRUE(Status().contains(QStringLiteral("stopped"))) << Status().toStdString();

    m->cleardarkmn->trigger();
    EXPECT_FALSE(measurement::current.dark.present);
    EXPECT_FALSE(m->cleardarkmn->isEnabled());
    EXPECT_EQ(Status(), QStringLiteral(" Dark cleared"));
}

TEST_F(ShellMeasurement, StatusBarCountsSaturatedStripColumns) {
    Frame(50);
    EXPECT_TRUE(m->saturationLB->isHidden());
    Frame(50, {3});
    EXPECT_FALSE(m->saturationLB->isHidden());
    EXPECT_EQ(m->saturationLB->text(), QStringLiteral(" 1 strip column at 255: lower the exposure "));
    Frame(50, {3, 4, 99});
    EXPECT_EQ(m->saturationLB->text(), QStringLiteral(" 3 strip columns at 255: lower the exposure "));
    Frame(50);
    EXPECT_TRUE(m->saturationLB->isHidden());
}

}  // namespace
