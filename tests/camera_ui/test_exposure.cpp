// "Auto exposure for spectrum" against the simulated camera, whose frames
// grow brighter with its exposure control while exposure is manual.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <vector>

#include "app/appstate.h"
#include "camui_fixture.h"
#include "display/measurementmenu.h"
#include "measurement/exposure.h"
#include "measurement/measurement.h"
#include "platform/updown.h"

namespace camuitest {
namespace {

// Feature ids read back from the simulated camera; kExposure is the control that the lamp config
// lists as "Exposure (Absolute)", the line that AutoExposureNeedsAManualExposureControl removes.
constexpr std::uint32_t kExpAuto = 0x009A0901, kExposure = 0x009A0902;

// The strip as the last frame left it: its highest column maximum and its
// saturated columns.
std::pair<double, int> StripLevel() {
    // Starts at 0, so an empty strip (stripWidth 0) reports a highest level of 0.
    double highest = 0;
    for (int k = 0; k < kp::stripWidth; ++k)
        highest = std::max(highest, kp::spectrum[static_cast<std::size_t>(k)][kp::maximum]);
    // CountSaturated writes into this buffer, sized to the strip width; only the count it returns
    // is used.
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(kp::stripWidth));
    return {highest, measurement::CountSaturated(kp::stripPixels, kp::stripWidth, kp::stripHeight, flags.data())};
}

TEST_F(CameraUi, AutoExposureForSpectrumBringsTheLampIntoTheBandAndLeavesExposureManual) {
    StartConnected();
    ASSERT_TRUE(k->AutoExposureBT->isEnabled());
    EXPECT_EQ(k->ExposureMsLB->text(), QStringLiteral("25.0 ms"));
    // At its default exposure the lamp's brightest line saturates the strip.
    ASSERT_GT(StripLevel().second, 0);
    // Before the run the auto-exposure feature reads 3; after the run it must read ExposureManual.
    EXPECT_EQ(k->MVid1->GetFeature(kExpAuto).value, 3);

    // The run is asynchronous: the click only starts it, and the button stays disabled until the
    // run finishes.
    k->AutoExposureBT->click();
    EXPECT_TRUE(k->AutoExposureRunning());
    EXPECT_FALSE(k->AutoExposureBT->isEnabled());
    ASSERT_TRUE(RunUntil([this] { return !k->AutoExposureRunning(); }));
    const measurement::ExposureStep& r = k->AutoExposureResult();
    ASSERT_EQ(r.outcome, measurement::ExposureStep::Done) << r.message;
    // The strip saturated at the starting exposure of 250, so the run must have lowered the
    // exposure.
    EXPECT_LT(r.exposure, 250);
    // The result has to show up everywhere: in the camera feature, the kp state, the mode combo,
    // the up-down control, the millisecond label and the status bar.
    EXPECT_EQ(k->MVid1->GetFeature(kExposure).value, r.exposure);
    EXPECT_EQ(k->MVid1->GetFeature(kExpAuto).value, measurement::ExposureManual);  // automatic exposure stays off
    EXPECT_EQ(kp::exposureAuto, measurement::ExposureManual);
    EXPECT_EQ(kp::exposure, r.exposure);
    // The combo's index is compared directly with the mode value, so its items must follow the
    // order of the mode values.
    EXPECT_EQ(k->EposureAutoCB->currentIndex(), measurement::ExposureManual);
    EXPECT_EQ(k->ExposureUD->Position(), r.exposure);
    const QString ms = QString::fromStdString(measurement::ExposureText(r.exposure));
    EXPECT_EQ(k->ExposureMsLB->text(), ms);
    EXPECT_TRUE(k->StatusText().contains(ms)) << k->StatusText().toStdString();
    EXPECT_TRUE(k->AutoExposureBT->isEnabled());

    // The frames that follow show the strip in the band, unsaturated.
    const std::uint64_t seen = k->FramesHandled();
    // Waits for four frames after the run, so the strip is read from frames taken at the new
    // exposure.
    ASSERT_TRUE(RunUntil([&] { return k->FramesHandled() >= seen + 4; }));
    const auto [highest, saturated] = StripLevel();
    EXPECT_EQ(saturated, 0);
    // The band is ExposureLow to ExposureHigh, both fractions of FullScale.
    EXPECT_GE(highest, measurement::ExposureLow * measurement::FullScale);
    EXPECT_LE(highest, measurement::ExposureHigh * measurement::FullScale);
}

TEST_F(CameraUi, StoreReferenceFromCameraFramesAndTheSaturationNote) {
    // The reference lives in the global measurement::current; it is reset here and again at the
    // end so that no stored spectrum carries over between tests.
    measurement::current = measurement::MeasurementSettings{};
    StartConnected();
    MeasurementMenu* m = main->measurementMenu;
    // The lamp saturates at its default exposure, and the status bar says so.
    ASSERT_TRUE(RunUntil([m] { return !m->saturationLB->isHidden(); }));
    EXPECT_TRUE(m->saturationLB->toolTip().contains(QStringLiteral(" at 255: lower the exposure")))
        << m->saturationLB->toolTip().toStdString();

    m->storeFramesSB->setValue(4);
    m->storereferencemn->trigger();
    ASSERT_TRUE(RunUntil([] { return measurement::current.reference.present; }));
    const measurement::StoredSpectrum& r = measurement::current.reference;
    EXPECT_EQ(r.frames, 4);
    // 1070 is the default strip width of Settings.
    EXPECT_EQ(r.Width(), 1070);
    EXPECT_TRUE(r.geometry == measurement::CurrentGeometry(kp::AppState(), 1280, 720));
    // The lamp saturates at the default exposure, so the stored reference must mark saturated
    // columns with 1.
    EXPECT_GT(std::count(r.saturated.begin(), r.saturated.end(), 1), 0);
    EXPECT_TRUE(MainStatus().startsWith(QStringLiteral(" Reference stored: 4 frames"))) << MainStatus().toStdString();
    measurement::current = measurement::MeasurementSettings{};
}

TEST_F(CameraUi, AutoExposureNeedsAManualExposureControl) {
    // Without the absolute exposure control the button stays off.
    StartConnected(Settings(),
                   Replace(LampConfig(), "control 0x009a0902 \"Exposure (Absolute)\" int 3 2047 1 250\n", ""));
    EXPECT_FALSE(k->AutoExposureBT->isEnabled());
    // Calls the handler directly, past the disabled button, to show that the handler itself
    // refuses and says why.
    k->AutoExposureBTClick();
    EXPECT_FALSE(k->AutoExposureRunning());
    EXPECT_TRUE(k->StatusText().contains(QStringLiteral("manual exposure control"))) << k->StatusText().toStdString();
}

TEST_F(CameraUi, AutoExposureStopsWhenTheCameraRefusesManualExposure) {
    // The assertions show that this wider refuse list makes the camera reject manual exposure.
    StartConnected(Settings(), Replace(LampConfig(), "refuse=0,2", "refuse=0,1,2"));
    ASSERT_TRUE(k->AutoExposureBT->isEnabled());
    k->AutoExposureBT->click();
    // This failure ends the run at once, inside the click, so no waiting is needed.
    EXPECT_FALSE(k->AutoExposureRunning());
    EXPECT_TRUE(k->StatusText().contains(QStringLiteral("does not accept manual exposure")))
        << k->StatusText().toStdString();
    // A refused start leaves the exposure at its starting value of 250.
    EXPECT_EQ(k->MVid1->GetFeature(kExposure).value, 250);
}

TEST_F(CameraUi, AutoExposureEndsOnAFrozenDisplayOrADisconnection) {
    StartConnected();
    main->freezemn->trigger();
    ASSERT_TRUE(kp::menuChecks.freezemn);
    k->AutoExposureBT->click();
    ASSERT_TRUE(RunUntil([this] { return !k->AutoExposureRunning(); }));
    // A frozen display ends the run as Failed and leaves the exposure unchanged.
    EXPECT_EQ(k->AutoExposureResult().outcome, measurement::ExposureStep::Failed);
    EXPECT_TRUE(k->StatusText().contains(QStringLiteral("unfreeze"))) << k->StatusText().toStdString();
    EXPECT_EQ(k->MVid1->GetFeature(kExposure).value, 250);
    // Unfreezes, so that the second run below can start.
    main->freezemn->trigger();

    k->AutoExposureBT->click();
    ASSERT_TRUE(k->AutoExposureRunning());
    // Disconnecting stops a running assistant synchronously and disables the button, with no
    // camera left to adjust.
    k->Disconnect();
    EXPECT_FALSE(k->AutoExposureRunning());
    EXPECT_FALSE(k->AutoExposureBT->isEnabled());
}

}  // namespace
}  // namespace camuitest
