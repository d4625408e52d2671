// The exposure assistant of the camera settings window: the button's
// handler, and the step the frame handler runs after every spectrum. The
// arithmetic is measurement::NextExposure; this file reads the strip,
// writes the camera's controls and shows the outcome.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/appstate.h"
#include "camera/kameroveOkno.h"
#include "camera/kameroveOkno_p.h"
#include "measurement/measurement.h"
#include "platform/capture.h"
#include "platform/updown.h"

namespace {

// Frames let pass after a change before the strip is measured: frames in
// the capture queue were taken with the previous exposure.
constexpr int SettleFrames = 3;

}  // namespace

// The exposure assistant runs as a loop over frames. AutoExposureBTClick checks for a camera with
// an exposure control, switches it to manual exposure, reads the control's range and current
// value, and arms autoExposure_. AutoExposureFrame is the per-frame step: it waits SettleFrames
// frames, measures the strip's highest level and its saturated pixels, asks
// measurement::NextExposure for the next value, and writes that value to the camera, the stored
// setting and the widgets. Any outcome other than Continue, a refused write, a changed connection
// or a missing spectrum goes through EndAutoExposure, which clears running, keeps the step as
// last, re-enables the button and shows the message.
void Tkmokno::ShowExposureMs(int value) {
    if (ExposureMsLB) ExposureMsLB->setText(QString::fromStdString(measurement::ExposureText(value)));
}

void Tkmokno::AutoExposureBTClick() {
    // BindingById's result is dereferenced unchecked. A boundId of 0 means the camera offered no
    // absolute exposure control.
    ControlBinding& exposure = *BindingById(camui::CID_EXPOSURE_ABSOLUTE);
    // A second press during a run is ignored, so only one run uses autoExposure_ at a time.
    if (autoExposure_.running) return;
    if (!MVid1 || exposure.boundId == 0) {
        SetStatusText(QStringLiteral("Auto exposure needs a camera with a manual exposure control."));
        return;
    }
    AutoExposureRun run;
    // The last matching description wins, and the step is raised to at least 1. With no match,
    // range keeps its default.
    for (const platform::ControlDescription& c : MVid1->ControlList()) {
        if (c.id != camui::CID_EXPOSURE_ABSOLUTE) continue;
        run.range = measurement::ExposureRange{c.minimum, c.maximum, std::max(c.step, 1)};
    }
    // Manual exposure first: automatic exposure would undo every step.
    ControlBinding& mode = *BindingById(camui::CID_EXPOSURE_AUTO);
    // Only cameras with an exposure-mode control are switched. A refusal returns before
    // autoExposure_ is touched, so no run starts.
    if (mode.boundId != 0) {
        if (!MVid1->SetFeature(mode.boundId, measurement::ExposureManual).Ok()) {
            SetStatusText(QStringLiteral("Auto exposure: the camera does not accept manual exposure."));
            return;
        }
        kp::exposureAuto = measurement::ExposureManual;
        EposureAutoCB->setCurrentIndex(measurement::ExposureManual);
    }
    // The run starts from the camera's own value, not from kp::exposure.
    const platform::FeatureResult current = MVid1->GetFeature(exposure.boundId);
    if (!current.Ok()) {
        ShowError(QString::fromStdString(current.reason));
        return;
    }
    run.exposure = current.value;
    run.running = true;
    // A reconnect changes connectionSerial_, and the frame step then ends the run as disconnected.
    run.serial = connectionSerial_;
    run.settle = SettleFrames;
    // This is scratch space for CountSaturated. The frame step passes at most MaxStripWidth + 1
    // columns, which this size covers.
    run.saturated.assign(static_cast<std::size_t>(kp::MaxStripWidth) + 1, 0);
    autoExposure_ = std::move(run);
    AutoExposureBT->setEnabled(false);
    SetStatusText(QStringLiteral("Auto exposure: measuring at ") +
                  QString::fromStdString(measurement::ExposureText(autoExposure_.exposure)) + QStringLiteral(" ..."));
}

void Tkmokno::AutoExposureFrame(bool spectrum) {
    AutoExposureRun& run = autoExposure_;
    ControlBinding& exposure = *BindingById(camui::CID_EXPOSURE_ABSOLUTE);
    // The run ends as Failed at the last accepted exposure. The message is chosen by spectrum:
    // true means the connection was lost, false means no live spectrum.
    if (!MVid1 || run.serial != connectionSerial_ || exposure.boundId == 0 || !spectrum) {
        measurement::ExposureStep ended;
        ended.outcome = measurement::ExposureStep::Failed;
        ended.exposure = run.exposure;
        ended.message = spectrum ? "Auto exposure ended: the camera was disconnected."
                                 : "Auto exposure needs the live spectrum: unfreeze the display and keep the strip "
                                   "inside the frame.";
        EndAutoExposure(ended);
        return;
    }
    // With SettleFrames 3, the three frames after each change are skipped and the fourth is
    // measured.
    if (run.settle > 0) {
        --run.settle;
        return;
    }
    // W is clamped to the rows of kp::spectrum, so the index below stays in range.
    const int W = std::min(kp::stripWidth, static_cast<int>(kp::spectrum.size()));
    double highest = 0;
    for (int k = 0; k < W; ++k) highest = std::max(highest, kp::spectrum[static_cast<std::size_t>(k)][kp::maximum]);
    const int saturated = measurement::CountSaturated(kp::stripPixels, std::min(W, kp::MaxStripWidth + 1),
                                                      kp::stripHeight, run.saturated.data());
    const measurement::ExposureStep step =
        measurement::NextExposure(run.exposure, run.range, highest, saturated, run.steps);
    // Done and Failed end the run here. EndAutoExposure then shows step.exposure.
    if (step.outcome != measurement::ExposureStep::Continue) {
        EndAutoExposure(step);
        return;
    }
    // On a refusal, the camera keeps run.exposure, so the outcome reports that value and not the
    // refused one.
    if (!MVid1->SetFeature(exposure.boundId, step.exposure).Ok()) {
        measurement::ExposureStep refused = step;
        refused.outcome = measurement::ExposureStep::Failed;
        refused.exposure = run.exposure;
        refused.message = "Auto exposure: the camera refused the exposure " + measurement::ExposureText(step.exposure) +
                          "; it stays at " + measurement::ExposureText(run.exposure) + ".";
        EndAutoExposure(refused);
        return;
    }
    // State advances only after the camera accepts. The settle count restarts so the next
    // measurement uses frames taken at the new value.
    run.exposure = step.exposure;
    ++run.steps;
    run.settle = SettleFrames;
    kp::exposure = run.exposure;
    ExposureUD->SetPosition(run.exposure);
    ShowExposureMs(run.exposure);
    SetStatusText(QStringLiteral("Auto exposure: step %1, ").arg(run.steps) +
                  QString::fromStdString(measurement::ExposureText(run.exposure)) + QStringLiteral(" ..."));
}

void Tkmokno::EndAutoExposure(const measurement::ExposureStep& result) {
    autoExposure_.running = false;
    autoExposure_.last = result;
    // The button comes back only when a camera with an exposure control is still bound.
    AutoExposureBT->setEnabled(MVid1 != nullptr && BindingById(camui::CID_EXPOSURE_ABSOLUTE)->boundId != 0);
    // Widgets are updated only for the same connection, so a new camera's controls are not
    // overwritten.
    if (MVid1 && autoExposure_.serial == connectionSerial_) {
        kp::exposure = result.exposure;
        ExposureUD->SetPosition(result.exposure);
        ShowExposureMs(result.exposure);
    }
    SetStatusText(QString::fromStdString(result.message));
}
