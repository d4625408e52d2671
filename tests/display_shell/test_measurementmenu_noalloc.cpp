// The Measurement menu's part of the frame path allocates nothing while the
// graph shows a mode: once the processor is set up, a frame only compares
// what it was set up with and feeds it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QStatusBar>

#include "app/appstate.h"
#include "display/measurementmenu.h"
#include "display/timeserieswindow.h"
#include "measurement/measurement.h"
#include "tests/storage/tempdir.h"
#include "tests/support/allocations.h"

namespace {

TEST(MeasurementMenuFramePath, AllocatesNothingInAMode) {
    kp::Initialise();
    kp::stripWidth = 300;
    kp::stripHeight = 5;
    kp::nmMin = 400;  // wavelengths for the response
    kp::nmMax = 700;
    kp::ResizeArrays(kp::stripWidth, kp::stripHeight);
    measurement::current = measurement::MeasurementSettings{};
    measurement::current.storeFrames = 1;
    QMenu menu;
    QStatusBar bar;
    MeasurementMenu m(nullptr, &menu, &bar);
    m.whyNoFrames = [] { return std::string(); };  // frames arrive: this test feeds them
    for (auto& c : kp::spectrum) c.fill(10);
    m.StoreDark();
    m.Frame(640, 480);
    for (auto& c : kp::spectrum) c.fill(200);
    m.StoreReference();
    m.Frame(640, 480);
    m.scansSB->setValue(3);
    m.boxcarSB->setValue(2);
    m.askLamp = [](response::KnownLamp& lamp) {
        lamp.kelvin = 2856;
        return true;
    };
    m.StoreResponse();
    m.Frame(640, 480);
    ASSERT_TRUE(measurement::current.response.present);
    for (const measurement::DisplayMode mode :
         {measurement::DisplayMode::Absorbance, measurement::DisplayMode::Irradiance}) {
        SCOPED_TRACE(measurement::DisplayModeName(mode));
        ASSERT_TRUE(m.ChooseMode(mode));
        for (auto& c : kp::spectrum) c.fill(50);
        m.Frame(640, 480);  // sets the processor up
        const long before = orvex_test::Allocations();
        for (int i = 0; i < 6; ++i) m.Frame(640, 480);
        EXPECT_EQ(orvex_test::Allocations() - before, 0);
        ASSERT_NE(m.Processed(), nullptr);
        EXPECT_TRUE(m.Processed()->IsDefined(100, kp::mean));
    }
    measurement::current = measurement::MeasurementSettings{};
    kp::Release();
}

// The Time series window on the frame path: its buffers are sized when a run
// starts, so a frame before the trigger, and the rows written after it,
// allocate nothing (the file is written as they come).
TEST(TimeSeriesFramePath, AllocatesNothingWhileARunLasts) {
    kp::Initialise();
    kp::stripWidth = 300;
    kp::stripHeight = 5;
    kp::nmMin = 400;
    kp::nmMax = 700;
    kp::ResizeArrays(kp::stripWidth, kp::stripHeight);
    TempDir dir;
    {
        TTimeSeriesWindow ts;
        double clock = 0;
        ts.now = [&clock] { return clock += 0.1; };
        ts.AddBand(QStringLiteral("a"), 450, 470, series::BandKind::Integral);
        ts.AddBand(QStringLiteral("b"), 600, 650, series::BandKind::Peak);
        ts.triggerCB->setChecked(true);
        ts.triggerbandCB->setCurrentText(QStringLiteral("b"));
        ts.triggerlevelSB->setValue(100);
        ts.fileED->setText(QString::fromStdString(dir.path + "/a.csv"));
        ASSERT_TRUE(ts.Start());
        for (auto& c : kp::spectrum) c.fill(10);
        ts.Frame();  // the first frame writes the facts
        long before = orvex_test::Allocations();
        for (int i = 0; i < 5; ++i) ts.Frame();
        EXPECT_EQ(orvex_test::Allocations() - before, 0);
        for (auto& c : kp::spectrum) c.fill(200);
        ts.Frame();  // the crossing, which the status says
        before = orvex_test::Allocations();
        for (int i = 0; i < 5; ++i) ts.Frame();
        EXPECT_EQ(orvex_test::Allocations() - before, 0);
        EXPECT_EQ(ts.Times().size(), 6u);
    }
    kp::Release();
}

}  // namespace
