// The Measurement menu's part of the frame path allocates nothing while the
// graph shows a mode: once the processor is set up, a frame only compares
// what it was set up with and feeds it.
#include <gtest/gtest.h>

#include <QMenu>
#include <QSpinBox>
#include <QStatusBar>

#include "app/appstate.h"
#include "display/measurementmenu.h"
#include "measurement/measurement.h"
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

}  // namespace
