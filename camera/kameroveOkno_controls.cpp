// The camera's image controls: reading them into the panel, the change
// handlers, and writing the stored settings back after a connection.
//
// Reading sets widgets without writing anything back: the check boxes and
// menu controls react to the user's clicks only, and the numeric handlers are
// reached through the up-downs' click, Enter and double click alone.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>

#include "app/appstate.h"
#include "camera/controls.h"
#include "camera/kameroveOkno.h"
#include "camera/kameroveOkno_p.h"
#include "core/numfmt.h"
#include "display/hlavneOkno.h"
#include "platform/capture.h"
#include "platform/forms.h"
#include "platform/updown.h"

Tkmokno::ControlBinding* Tkmokno::BindingById(std::uint32_t id) {
    for (const auto& b : bindings_)
        if (b && b->id == id) return b.get();
    return nullptr;
}

Tkmokno::ControlBinding* Tkmokno::BindingByEdit(const QObject* edit) {
    for (const auto& b : bindings_)
        if (b && b->edit == edit) return b.get();
    return nullptr;
}

void Tkmokno::SetImageControlsEnabled(bool on) {
    // The panel without the horizontal flip, which keeps its state.
    QWidget* const widgets[] = {BrightnessUD, ContrastUD,  SaturationUD, HueUD,         GammaUD,       AutoWhiteCB,
                                WhiteTempUD,  SharpnessUD, backlightUD,  PlFeLB,        BrightnessLE,  ContrastLE,
                                SaturationLE, HueLE,       GammaLE,      WhiteTempLE,   SharpnessLE,   BackLightLE,
                                PlFeCB,       AutoGainCB,  GainLE,       GainUD,        EposureAutoCB, ExposureAutoLB,
                                AutoExpPriCB, ExposureLE,  ExposureUD,   AutoExposureBT};
    for (QWidget* w : widgets) w->setEnabled(on);
}

void Tkmokno::getcamcontrlmnClick() { ReadControls(); }

void Tkmokno::ReadControls() {
    if (!MVid1 || MVid1->ControlList().empty()) return;
    // A copy: a failing visit shows a box, whose event loop may change the list
    // or end the connection (the user, or the watchdog) and start another.
    const std::uint64_t serial = connectionSerial_;
    const std::vector<platform::ControlDescription> list = MVid1->ControlList();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (serial != connectionSerial_ || !MVid1) break;
        ControlBinding* b = BindingById(it->id);
        if (!b) continue;
        if (it->flags & 1u) {
            if (it->id == camui::CID_BRIGHTNESS)
                SetStatusText(QString::fromLatin1(b->readingLabel) + QString::number(it->id));
            continue;
        }
        SetStatusText(QString::fromLatin1(b->readingLabel) + QString::number(it->id));
        if (!ReadOneControl(*b, it->minimum, it->maximum, it->default_value, it->id)) {
            if (serial != connectionSerial_ || !MVid1) break;
            ShowError(QStringLiteral("Error: Can't get controls: ") + SelectedDevicePath() + QStringLiteral("  ") +
                      QString::number(it->id));
        }
    }
}

// Up-down ranges and positions take the control's 32-bit values as they are:
// the up-downs hold full integers, so a control beyond -32768..32767 (an
// exposure of 100000, say) is shown and written without being cut.
bool Tkmokno::ReadOneControl(ControlBinding& b, std::int32_t minimum, std::int32_t maximum, std::int32_t def,
                             std::uint32_t id) {
    const QString defText = QString::number(def);
    switch (b.kind) {
        case ControlBinding::Numeric: {
            b.edit->setEnabled(true);
            b.ud->setEnabled(true);
            b.boundId = id;
            b.ud->SetRange(minimum, maximum);
            const platform::FeatureResult read = MVid1->GetFeature(id);
            if (!read.Ok()) return false;
            b.ud->SetPosition(read.value);
            b.ud->SetHint(defText);
            b.edit->SetHint(QString::fromStdString(numfmt::Format("%d ... %d", b.ud->Min(), b.ud->Max())));
            b.defaultValue = def;
            if (id == camui::CID_EXPOSURE_ABSOLUTE) {
                ShowExposureMs(b.ud->Position());
                AutoExposureBT->setEnabled(!autoExposure_.running);
                UpdateLinearityAction();
            }
            break;
        }
        case ControlBinding::Check: {
            b.box->setEnabled(true);
            b.boundId = id;
            const platform::FeatureResult read = MVid1->GetFeature(id);
            if (!read.Ok()) return false;
            const bool on = read.value == 1;
            if (id == camui::CID_AUTO_WHITE_BALANCE && on) {
                WhiteTempUD->setEnabled(false);
                WhiteTempLE->setEnabled(false);
            } else if (id == camui::CID_AUTOGAIN && on) {
                GainUD->setEnabled(false);
                GainLE->setEnabled(false);
            }
            b.box->setChecked(on);
            platform::SetHint(b.box, defText);
            break;
        }
        case ControlBinding::Combo: {
            b.combo->setEnabled(true);
            b.label->setEnabled(true);
            b.boundId = id;
            const platform::FeatureResult read = MVid1->GetFeature(id);
            if (!read.Ok()) return false;
            const int v = read.value;
            if (v >= 0 && v < b.combo->count()) b.combo->setCurrentIndex(v);
            platform::SetHint(b.combo, defText);
            b.defaultValue = def;
            break;
        }
    }
    return true;
}

// After a refused write the widget goes back to what the camera holds, so
// that neither the panel nor the stored setting keeps a value the camera does
// not have. A control that cannot be read now keeps the widget as it is.
void Tkmokno::ShowCameraValue(ControlBinding& b) {
    if (!MVid1 || b.boundId == 0) return;
    const platform::FeatureResult read = MVid1->GetFeature(b.boundId);
    if (!read.Ok()) return;
    const std::int32_t v = read.value;
    switch (b.kind) {
        case ControlBinding::Numeric:
            b.ud->SetPosition(v);
            break;
        case ControlBinding::Check: {
            b.box->setChecked(v == 1);
            // The automatic mode's manual pair follows it, as far as the camera has that control.
            ControlBinding* pair = nullptr;
            if (b.id == camui::CID_AUTO_WHITE_BALANCE) pair = BindingById(camui::CID_WHITE_BALANCE_TEMPERATURE);
            if (b.id == camui::CID_AUTOGAIN) pair = BindingById(camui::CID_GAIN);
            if (pair && (v == 1 || pair->boundId != 0)) {
                pair->ud->setEnabled(v != 1);
                pair->edit->setEnabled(v != 1);
            }
            break;
        }
        case ControlBinding::Combo:
            if (v >= 0 && v < b.combo->count()) b.combo->setCurrentIndex(v);
            break;
    }
}

// Writes v with SetFeature; a refusal shows the camera's value again and then
// the error dialog with the component's text.
bool Tkmokno::WriteOrShowCameraValue(ControlBinding& b, int v) {
    const platform::FeatureResult written = MVid1->SetFeature(b.boundId, v);
    if (written.Ok()) return true;
    ShowCameraValue(b);
    ShowError(QString::fromStdString(written.reason));
    return false;
}

bool Tkmokno::PlainWrite(ControlBinding& b) {
    if (!MVid1 || b.boundId == 0) return true;
    const int pos = b.ud->Position();
    if (!WriteOrShowCameraValue(b, pos)) return false;  // a refusal ends the handler with the setting unchanged
    *b.setting = pos;
    if (b.id == camui::CID_BRIGHTNESS) SetStatusText(QStringLiteral("Set to:") + QString::number(pos));
    return true;
}

void Tkmokno::TryWriteExposure() {
    ControlBinding& b = *BindingById(camui::CID_EXPOSURE_ABSOLUTE);
    if (!MVid1 || b.boundId == 0) return;
    const int pos = b.ud->Position();
    SetStatusText(QString::number(pos));
    if (!TryWrite(b, pos)) return;
    kp::exposure = pos;
    ShowExposureMs(pos);
}

void Tkmokno::TryWriteCheck(ControlBinding& b, QCheckBox* box) {
    if (!MVid1 || b.boundId == 0) return;
    const int v = box->isChecked() ? 1 : 0;
    if (!TryWrite(b, v)) return;
    *b.setting = v;
}

void Tkmokno::TryWriteCombo(ControlBinding& b, QComboBox* combo) {
    if (!MVid1 || b.boundId == 0) return;
    const int v = combo->currentIndex();
    SetStatusText(QString::number(v));
    if (!TryWrite(b, v)) return;
    *b.setting = v;
}

// A refused try-write shows its text and the camera's own value; the caller
// then stores nothing.
bool Tkmokno::TryWrite(ControlBinding& b, int v) {
    if (MVid1->SetFeature(b.boundId, v).Ok()) return true;
    SetStatusText(QString::fromLatin1(b.refusal));
    ShowCameraValue(b);
    return false;
}

void Tkmokno::RestoreComboDefault(ControlBinding& b) {
    if (!MVid1 || b.boundId == 0) return;
    if (!MVid1->SetFeature(b.boundId, b.defaultValue).Ok()) SetStatusText(QString::fromLatin1(b.refusal));
    platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::ReadControls, 0);
    *b.setting = kp::NotSet;
}

void Tkmokno::BrightnessUDClick() { PlainWrite(*BindingById(camui::CID_BRIGHTNESS)); }
void Tkmokno::ContrastUDClick() { PlainWrite(*BindingById(camui::CID_CONTRAST)); }
void Tkmokno::SaturationUDClick() { PlainWrite(*BindingById(camui::CID_SATURATION)); }
void Tkmokno::HueUDClick() { PlainWrite(*BindingById(camui::CID_HUE)); }
void Tkmokno::GammaUDClick() { PlainWrite(*BindingById(camui::CID_GAMMA)); }
void Tkmokno::GainUDClick() { PlainWrite(*BindingById(camui::CID_GAIN)); }
void Tkmokno::WhiteTempUDClick() { PlainWrite(*BindingById(camui::CID_WHITE_BALANCE_TEMPERATURE)); }
void Tkmokno::SharpnessUDClick() { PlainWrite(*BindingById(camui::CID_SHARPNESS)); }
void Tkmokno::backlightUDClick() { PlainWrite(*BindingById(camui::CID_BACKLIGHT_COMPENSATION)); }
void Tkmokno::ExposureUDClick() { TryWriteExposure(); }

bool Tkmokno::NumericLEKeyPress(platform::TLabeledEdit* edit, int key) {
    if (key != 13) return true;
    ControlBinding* b = BindingByEdit(edit);
    if (!b) return true;
    if (b->id != camui::CID_EXPOSURE_ABSOLUTE) return PlainWrite(*b);
    TryWriteExposure();  // a refusal is said in the status line, and the default still forgotten
    return true;
}

void Tkmokno::NumericLEDblClick(platform::TLabeledEdit* edit) {
    ControlBinding* b = BindingByEdit(edit);
    if (!b || !MVid1) return;
    b->ud->SetPosition(b->defaultValue);
    if (!NumericLEKeyPress(edit, 13)) return;  // refused: the setting stays
    *b->setting = kp::NotSet;
}

void Tkmokno::AutoWhiteCBChange() {
    ControlBinding& b = *BindingById(camui::CID_AUTO_WHITE_BALANCE);
    if (!MVid1 || b.boundId == 0) return;
    if (AutoWhiteCB->isChecked()) {
        WhiteTempUD->setEnabled(false);
        WhiteTempLE->setEnabled(false);
        if (!WriteOrShowCameraValue(b, 1)) return;
        kp::whiteAuto = 1;
    } else {
        if (!WriteOrShowCameraValue(b, 0)) return;
        WhiteTempUD->setEnabled(true);
        WhiteTempLE->setEnabled(true);
        kp::whiteAuto = 0;
    }
}

void Tkmokno::AutoGainCBChange() {
    ControlBinding& b = *BindingById(camui::CID_AUTOGAIN);
    if (!MVid1 || b.boundId == 0) return;
    const bool on = AutoGainCB->isChecked();
    if (!WriteOrShowCameraValue(b, on ? 1 : 0)) return;
    GainUD->setEnabled(!on);
    GainLE->setEnabled(!on);
    kp::gainAuto = on ? 1 : 0;
}

void Tkmokno::AutoExpPriCBChange() { TryWriteCheck(*BindingById(camui::CID_EXPOSURE_AUTO_PRIORITY), AutoExpPriCB); }
void Tkmokno::FlipHorixontalCBChange() { TryWriteCheck(*BindingById(camui::CID_HFLIP), FlipHorixontalCB); }
void Tkmokno::EposureAutoCBChange() { TryWriteCombo(*BindingById(camui::CID_EXPOSURE_AUTO), EposureAutoCB); }
void Tkmokno::PlFeCBChange() { TryWriteCombo(*BindingById(camui::CID_POWER_LINE_FREQUENCY), PlFeCB); }
void Tkmokno::ExposureAutoLBDblClick() { RestoreComboDefault(*BindingById(camui::CID_EXPOSURE_AUTO)); }
void Tkmokno::PlFeLBDblClick() { RestoreComboDefault(*BindingById(camui::CID_POWER_LINE_FREQUENCY)); }

void Tkmokno::ApplyStoredControls() {
    ShowMainStatus(QStringLiteral(" Set Controls ... ") + CameraName());
    if (!MVid1) return;
    // A value the camera refuses does not keep the later ones from being
    // written; every refusal is reported together at the end. The stored
    // setting stays: the camera may take it in another mode or at another
    // connection, and only the user decides to forget it.
    QString refusals;
    for (const camera::StoredControl& s : camera::StoredControlsInWriteOrder(kp::AppState())) {
        if (s.id == camui::CID_HFLIP) continue;  // below: the camera may refuse it quietly
        ControlBinding& b = *BindingById(s.id);
        QWidget* const widget = b.kind == ControlBinding::Numeric ? static_cast<QWidget*>(b.ud)
                                : b.kind == ControlBinding::Check ? static_cast<QWidget*>(b.box)
                                                                  : static_cast<QWidget*>(b.combo);
        if (!widget->isEnabled() || !camera::IsStoredValueSet(s.value) || b.boundId == 0) continue;
        const platform::FeatureResult written = MVid1->SetFeature(b.boundId, s.value);
        if (!written.Ok()) {
            if (!refusals.isEmpty()) refusals += QLatin1Char('\n');
            refusals += QString::fromStdString(written.reason);
            continue;
        }
        if (s.id == camui::CID_AUTO_WHITE_BALANCE) WhiteTempUD->setEnabled(kp::whiteAuto == 0);
    }
    // The horizontal flip is restored too: it is a stored setting like the
    // others, and a camera that refuses it only gets the refusal text.
    ControlBinding& flip = *BindingById(camui::CID_HFLIP);
    bool listed = false;  // the box stays enabled from an earlier camera, so ask this one
    for (const platform::ControlDescription& c : MVid1->ControlList())
        if (c.id == camui::CID_HFLIP && !(c.flags & 1u)) listed = true;
    if (listed && FlipHorixontalCB->isEnabled() && camera::IsStoredValueSet(kp::hFlip) && flip.boundId != 0) {
        if (!MVid1->SetFeature(flip.boundId, kp::hFlip).Ok()) SetStatusText(QString::fromLatin1(flip.refusal));
    }
    if (!refusals.isEmpty()) ShowError(refusals);
}
