// The camera's response in the camera settings window: the transfer curve
// chosen by hand in Camera > Camera response, and "Measure linearity...",
// which steps the manual exposure through a series around the exposure in
// use, collects the strip at each and fits the curve (response::FitLinearity,
// as "orvex linearity" does), then offers to use it.
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QInputDialog>
#include <QMenu>
#include <QTimer>

#include "app/appstate.h"
#include "camera/kameroveOkno.h"
#include "camera/kameroveOkno_p.h"
#include "core/numfmt.h"
#include "platform/capture.h"
#include "platform/dialogs.h"
#include "platform/updown.h"
#include "response/transfer.h"

namespace {

// Frames let pass after a change before the strip is taken: frames in the
// capture queue were taken with the previous exposure.
constexpr int SettleFrames = 3;

}  // namespace

// The four checkable curve items share one exclusive action group. ShowResponse checks the item
// for the sanitised curve in the application state, and ChooseResponse stores a new curve through
// response::SetLinearity and shows it. Measure linearity is driven by frames:
// MeasureLinearityClick builds the exposure series around the current value, switches the camera
// to manual exposure and calls StepLinearity to set the first value. LinearityFrame waits
// SettleFrames frames, collects the strip at that exposure, and steps again until the series is
// full; it then fits the series. EndLinearity restores the earlier exposure and mode. The question
// about using the fit is asked afterwards from a zero-delay timer.
void Tkmokno::CreateResponseMenu() {
    responsemenu = cameramenu->addMenu(QStringLiteral("Camera &response"));
    responsemenu->setObjectName(QStringLiteral("responsemenu"));
    responseGroup_ = new QActionGroup(responsemenu);
    const auto item = [this](const char* name, const QString& caption) {
        QAction* a = responsemenu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        responseGroup_->addAction(a);
        return a;
    };
    responseNoneMN = item("responseNoneMN", QStringLiteral("&None (raw codes)"));
    responseSrgbMN = item("responseSrgbMN", QStringLiteral("&sRGB"));
    responseRec709MN = item("responseRec709MN", QStringLiteral("Rec. &709"));
    responseGammaMN = item("responseGammaMN", QStringLiteral("&Gamma..."));
    responsemenu->addSeparator();
    measureLinearityMN = responsemenu->addAction(QStringLiteral("&Measure linearity..."));
    measureLinearityMN->setObjectName(QStringLiteral("measureLinearityMN"));
    measureLinearityMN->setEnabled(false);
    responsemenu->setToolTipsVisible(true);
    measureLinearityMN->setToolTip(
        QStringLiteral(" Steps the manual exposure through five values around the one in use, with a steady lamp "
                       "in the strip, and fits the camera's transfer curve to them "));
    ShowResponse();
}

void Tkmokno::ShowResponse() {
    const kp::Linearity& l = kp::AppState().linearity;
    QAction* const items[] = {responseNoneMN, responseSrgbMN, responseRec709MN, responseGammaMN};
    // The curve's numeric value indexes items, so the array must follow TransferCurve's order.
    const int i = static_cast<int>(response::Sanitised(l).curve);
    if (items[i]) items[i]->setChecked(true);
    // The caption shows the stored gamma, e.g. 2.2 gives "&Gamma 2.20...". It tests l.curve, not
    // the sanitised curve.
    if (responseGammaMN)
        responseGammaMN->setText(l.curve == kp::TransferCurve::Gamma
                                     ? QString::fromStdString(numfmt::Format("&Gamma %.2f...", l.gamma))
                                     : QStringLiteral("&Gamma..."));
}

void Tkmokno::ChooseResponse(const kp::Linearity& curve) {
    response::SetLinearity(kp::AppState(), curve);
    ShowResponse();
    SetStatusText(QStringLiteral("Camera response: ") +
                  QString::fromStdString(response::CurveLabel(kp::AppState().linearity)) +
                  (curve.curve == kp::TransferCurve::None
                       ? QStringLiteral(": the codes are averaged as they are.")
                       : QStringLiteral(": undone before averaging (save the settings to keep it).")));
}

void Tkmokno::ResponseGammaClick() {
    bool ok = false;
    const double start = kp::AppState().linearity.gamma;
    const double g = QInputDialog::getDouble(this, QStringLiteral("Camera response"),
                                             QStringLiteral("Gamma of the camera (code = light ^ (1 / gamma)):"), start,
                                             response::MinGamma, response::MaxGamma, 2, &ok);
    // The dialog limits the value to MinGamma..MaxGamma with two decimals.
    if (ok)
        ChooseResponse({kp::TransferCurve::Gamma, g});
    else
        ShowResponse();  // the check goes back to the curve in use
}

void Tkmokno::UpdateLinearityAction() {
    if (measureLinearityMN)
        measureLinearityMN->setEnabled(MVid1 != nullptr && !linearityRun_.running &&
                                       BindingById(camui::CID_EXPOSURE_ABSOLUTE)->boundId != 0);
}

void Tkmokno::MeasureLinearityClick() {
    ControlBinding& exposure = *BindingById(camui::CID_EXPOSURE_ABSOLUTE);
    // The series is also refused while auto exposure runs, since both write the same exposure
    // control.
    if (linearityRun_.running || autoExposure_.running) return;
    if (!MVid1 || exposure.boundId == 0) {
        SetStatusText(QStringLiteral("Measure linearity needs a camera with a manual exposure control."));
        return;
    }
    LinearityRun run;
    measurement::ExposureRange range;
    // The last matching description gives the range. Without one, range keeps its defaults.
    for (const platform::ControlDescription& c : MVid1->ControlList())
        if (c.id == camui::CID_EXPOSURE_ABSOLUTE) range = measurement::ExposureRange{c.minimum, c.maximum, c.step};
    const platform::FeatureResult current = MVid1->GetFeature(exposure.boundId);
    if (!current.Ok()) {
        ShowError(QString::fromStdString(current.reason));
        return;
    }
    run.exposures = response::SeriesExposures(current.value, range.minimum, range.maximum, range.step);
    // A series of fewer than three values is refused before any camera setting changes.
    if (run.exposures.size() < 3) {
        SetStatusText(QStringLiteral("Measure linearity: the camera's exposure range is too narrow for a series."));
        return;
    }
    // Manual exposure first: automatic exposure would undo every step.
    ControlBinding& mode = *BindingById(camui::CID_EXPOSURE_AUTO);
    // storedModeBefore is the stored setting and modeBefore is the camera's mode. Both are taken
    // before the switch to manual so EndLinearity can put them back. A failed read leaves
    // modeBefore at its default.
    run.storedModeBefore = kp::exposureAuto;
    if (mode.boundId != 0) {
        const platform::FeatureResult m = MVid1->GetFeature(mode.boundId);
        if (m.Ok()) run.modeBefore = m.value;
        if (!MVid1->SetFeature(mode.boundId, measurement::ExposureManual).Ok()) {
            SetStatusText(QStringLiteral("Measure linearity: the camera does not accept manual exposure."));
            return;
        }
        kp::exposureAuto = measurement::ExposureManual;
        EposureAutoCB->setCurrentIndex(measurement::ExposureManual);
    }
    // exposureBefore is the value EndLinearity writes back, whatever the outcome.
    run.exposureBefore = current.value;
    run.serial = connectionSerial_;
    run.running = true;
    linearityRun_ = std::move(run);
    UpdateLinearityAction();
    // series is empty here, so StepLinearity sets exposures[0].
    StepLinearity();
}

// Sets the next exposure of the series, or ends it when the camera refuses it.
void Tkmokno::StepLinearity() {
    LinearityRun& run = linearityRun_;
    // series.size() is the index of the next exposure. With five values and two frames collected,
    // exposures[2] is set.
    const int value = run.exposures[run.series.size()];
    if (!MVid1->SetFeature(BindingById(camui::CID_EXPOSURE_ABSOLUTE)->boundId, value).Ok()) {
        EndLinearity("Measure linearity: the camera refused the exposure " + measurement::ExposureText(value) + ".");
        return;
    }
    run.settle = SettleFrames;
    kp::exposure = value;
    ExposureUD->SetPosition(value);
    ShowExposureMs(value);
    SetStatusText(QStringLiteral("Measure linearity: %1 of %2, ").arg(run.series.size() + 1).arg(run.exposures.size()) +
                  QString::fromStdString(measurement::ExposureText(value)) + QStringLiteral(" ..."));
}

void Tkmokno::LinearityFrame(bool spectrum) {
    LinearityRun& run = linearityRun_;
    if (!MVid1 || run.serial != connectionSerial_ || !spectrum) {
        // The series ends on a lost connection or without a spectrum, and the earlier exposure is
        // restored.
        EndLinearity(spectrum ? "Measure linearity ended: the camera was disconnected."
                              : "Measure linearity needs the live spectrum: unfreeze the display and keep the strip "
                                "inside the frame.");
        return;
    }
    if (run.settle > 0) {
        --run.settle;
        return;
    }
    // This is the exposure set by the last StepLinearity. It is recorded with the strip taken at
    // it.
    const int value = run.exposures[run.series.size()];
    run.series.push_back(response::StripFrame(kp::AppState(), value));
    if (run.series.size() < run.exposures.size()) {
        StepLinearity();
        return;
    }
    const response::LinearityFit fit = response::FitLinearity(run.series);
    linearityRun_.last = fit;
    // EndLinearity runs before the question, so the exposure is back and the menu enabled. On
    // success the empty message leaves the status text alone.
    EndLinearity(fit.ok ? std::string() : "Measure linearity: " + fit.problem + ".");
    if (!fit.ok) return;
    // Asked once the frame handler has returned: the question waits for the user.
    const std::uint64_t serial = connectionSerial_;
    // The lambda holds its own copy of fit. The zero-delay single shot runs once control is back
    // in the event loop.
    QTimer::singleShot(0, this, [this, fit, serial] {
        const std::string text =
            "The camera's response fits " + response::CurveLabel(fit.best) +
            numfmt::Format(
                " (residual %.2f %%; raw codes %.2f %%, sRGB %.2f %%, Rec. 709 %.2f %%, fitted gamma "
                "%.2f %.2f %%).\n\nUndo this curve before averaging from now on?",
                100 * fit.residual, 100 * fit.tried[0].residual, 100 * fit.tried[1].residual,
                100 * fit.tried[2].residual, fit.gamma, 100 * fit.tried[3].residual);
        const auto answer = platform::AskQuestion(this, QStringLiteral("Camera response"), QString::fromStdString(text),
                                                  QMessageBox::Yes);
        if (answer == QMessageBox::Yes)
            ChooseResponse(fit.best);
        else if (serial == connectionSerial_)
            SetStatusText(QStringLiteral("Measure linearity: the camera response stays ") +
                          QString::fromStdString(response::CurveLabel(kp::AppState().linearity)) + QStringLiteral("."));
    });
}

// Puts the exposure (and its mode) back as they were before the series.
void Tkmokno::EndLinearity(const std::string& message) {
    LinearityRun& run = linearityRun_;
    run.running = false;
    // Nothing is written back to a camera from another connection.
    if (MVid1 && run.serial == connectionSerial_) {
        // If the camera refuses the old value, the widgets keep showing the last value of the
        // series.
        if (MVid1->SetFeature(BindingById(camui::CID_EXPOSURE_ABSOLUTE)->boundId, run.exposureBefore).Ok()) {
            kp::exposure = run.exposureBefore;
            ExposureUD->SetPosition(run.exposureBefore);
            ShowExposureMs(run.exposureBefore);
        }
        ControlBinding& mode = *BindingById(camui::CID_EXPOSURE_AUTO);
        // The mode is restored only if the camera's earlier mode was read (above NotSetThreshold)
        // and was not already manual. The stored setting goes back only when the camera accepts,
        // and the combo index only when it is in range.
        if (mode.boundId != 0 && run.modeBefore != measurement::ExposureManual &&
            run.modeBefore > kp::NotSetThreshold && MVid1->SetFeature(mode.boundId, run.modeBefore).Ok()) {
            kp::exposureAuto = run.storedModeBefore;
            if (run.modeBefore >= 0 && run.modeBefore < EposureAutoCB->count())
                EposureAutoCB->setCurrentIndex(run.modeBefore);
        }
    }
    run.series.clear();
    // shrink_to_fit releases the memory of the collected strips as well.
    run.series.shrink_to_fit();
    UpdateLinearityAction();
    if (!message.empty()) SetStatusText(QString::fromStdString(message));
}
