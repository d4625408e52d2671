// Camera > Camera response: the curve chosen by hand, and "Measure
// linearity..." stepping the simulated camera (a known gamma) through
// exposures.
#include <QAction>
#include <QComboBox>

#include "app/appstate.h"
#include "camui_fixture.h"
#include "measurement/exposure.h"
#include "platform/updown.h"

namespace camuitest {
namespace {

constexpr std::uint32_t kExpAuto = 0x009A0901, kExposure = 0x009A0902;

TEST_F(CameraUi, CameraResponseChosenByHandReachesThePipeline) {
    StartConnected();
    EXPECT_TRUE(k->responseNoneMN->isChecked());
    EXPECT_FALSE(kp::AppState().pipeline.linear);
    k->responseSrgbMN->trigger();
    EXPECT_EQ(kp::AppState().linearity.curve, kp::TransferCurve::Srgb);
    EXPECT_TRUE(kp::AppState().pipeline.linear);
    EXPECT_TRUE(k->responseSrgbMN->isChecked());
    k->ChooseResponse({kp::TransferCurve::Gamma, 1.8});
    EXPECT_TRUE(k->responseGammaMN->isChecked());
    EXPECT_EQ(k->responseGammaMN->text(), QStringLiteral("&Gamma 1.80..."));
    k->responseNoneMN->trigger();
    EXPECT_FALSE(kp::AppState().pipeline.linear);
    EXPECT_EQ(k->responseGammaMN->text(), QStringLiteral("&Gamma..."));
}

TEST_F(CameraUi, MeasureLinearityRecoversTheSimulatedCamerasGammaAndPutsTheExposureBack) {
    StartConnected(Settings(), LampConfig() + "\ntransfer gamma 2.2\n");
    answer = QMessageBox::Yes;
    k->UpdateLinearityAction();
    ASSERT_TRUE(k->measureLinearityMN->isEnabled());
    k->measureLinearityMN->trigger();
    EXPECT_TRUE(k->LinearityRunning());
    EXPECT_FALSE(k->measureLinearityMN->isEnabled());
    EXPECT_EQ(k->MVid1->GetFeature(kExpAuto).value, measurement::ExposureManual);
    ASSERT_TRUE(RunUntil([this] { return !k->LinearityRunning(); }));
    const response::LinearityFit& fit = k->LinearityResult();
    ASSERT_TRUE(fit.ok) << k->StatusText().toStdString();
    EXPECT_NEAR(fit.gamma, 2.2, 0.044);
    EXPECT_LT(fit.residual, 0.02);
    // The question is answered Yes: the curve is in use and shown.
    ASSERT_TRUE(RunUntil([] { return kp::AppState().linearity.curve == kp::TransferCurve::Gamma; }));
    EXPECT_NEAR(kp::AppState().linearity.gamma, 2.2, 0.044);
    EXPECT_TRUE(k->responseGammaMN->isChecked());
    // The exposure and its automatic mode are as they were.
    EXPECT_EQ(k->MVid1->GetFeature(kExposure).value, 250);
    EXPECT_EQ(k->MVid1->GetFeature(kExpAuto).value, 3);
    EXPECT_EQ(k->ExposureUD->Position(), 250);
    EXPECT_TRUE(k->measureLinearityMN->isEnabled());
}

}  // namespace
}  // namespace camuitest
