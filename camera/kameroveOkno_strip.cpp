// The strip position, strip type and flip, wavelength range, level cut and
// noise handlers, the live video switch, and the configuration commands.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include "app/appstate.h"
#include "app/configuration.h"
#include "calibration/calibration.h"
#include "camera/KameraLive.h"
#include "camera/kameroveOkno.h"
#include "core/striptables.h"
#include "platform/dialogs.h"
#include "platform/updown.h"

namespace {

// The strip and wavelength handlers copy a widget's value into the kp settings and post an
// UpdateStripTables camera command to the window's handle, so the tables are rebuilt from the
// message queue rather than inside the handler. Flip, level cut and noise detection only store
// their value; noise detection also posts a totaliser update. The live video switch shows or hides
// the live window and starts or stops Timer1. The configuration commands save through app::Config.
// PutConfiguration and TakeConfiguration move values between a ConfigValues and the widgets.
void PostStripRebuild() {
    platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::UpdateStripTables, 2);
}

}  // namespace

void Tkmokno::topudClick() { PostStripRebuild(); }
void Tkmokno::heightudClick() { PostStripRebuild(); }
void Tkmokno::leftudClick() { PostStripRebuild(); }
void Tkmokno::widthudClick() { PostStripRebuild(); }

void Tkmokno::striptypecbChange() {
    kp::stripType = striptypecb->currentIndex();
    PostStripRebuild();
}

void Tkmokno::FlipStripCBChange() { kp::flipStrip = FlipStripCB->isChecked(); }

void Tkmokno::nmminudClick() {
    const int lo = nmminud->Position();
    const int hi = nmmaxud->Position();
    // This keeps nmMin below nmMax by moving the maximum: a minimum of 700 against a maximum of
    // 700 makes the maximum 702.
    if (!(lo < hi)) {
        nmmaxud->SetPosition(hi + 2);
        kp::nmMax = hi + 2;
    }
    kp::nmMin = lo;
    PostStripRebuild();
}

void Tkmokno::nmmaxudClick() {
    const int lo = nmminud->Position();
    const int hi = nmmaxud->Position();
    // This mirrors nmminudClick by moving the minimum down: 700 against 700 makes the minimum 698.
    if (!(lo < hi)) {
        nmminud->SetPosition(lo - 2);
        kp::nmMin = lo - 2;
    }
    kp::nmMax = hi;
    PostStripRebuild();
}

void Tkmokno::nmminleKeyPress(int key) {
    // Only key code 13 (Return) commits. The value comes from the up-down position, not from the
    // edit's text.
    if (key != 13) return;
    kp::nmMin = nmminud->Position();
    PostStripRebuild();
}

void Tkmokno::nmmaxleKeyPress(int key) {
    if (key != 13) return;
    kp::nmMax = nmmaxud->Position();
    PostStripRebuild();
}

void Tkmokno::levcutUDClick() { kp::levelCut = levcutUD->Position(); }

void Tkmokno::AutoLevelSubCBChange() {
    kp::detectNoise = AutoLevelSubCB->isChecked();
    platform::PostMessage(kp::ttotaloknoHandle, kp::MSG_TOTALISER_UPDATE, 20, 20);
}

void Tkmokno::CalibMNClick() {
    if (!kp::calokno) return;
    kp::calokno->show();
    kp::calokno->raise();
}

void Tkmokno::livevideowindmnClick() {
    const bool on = livevideowindmn->isChecked();
    if (kp::kamLivef) kp::kamLivef->setVisible(on);
    if (on)
        Timer1->start();
    else
        Timer1->stop();
    // The next live refresh is pushed one second ahead whether the window was switched on or off.
    kp::nextLiveRefresh = Now() + 1000u;
    if (!kp::kamLivef) return;
    if (on)
        kp::kamLivef->FitToVideo();
    else
        kp::kamLivef->ShrinkImage();
}

namespace {

// Saves the settings to path; a failure is shown in the error box over window.
bool SaveSettingsShowingError(QWidget* window, const std::string& path) {
    const storage::SaveResult r = app::Config().Save(path);
    if (!r.ok) platform::ShowError(window, QString::fromStdString(r.message));
    return r.ok;
}

}  // namespace

void Tkmokno::savecurconfigClick() {
    // Without a current configuration file nothing is saved and nothing is shown.
    if (!kp::currentConfigFile.empty()) SaveSettingsShowingError(this, kp::currentConfigFile);
}

void Tkmokno::savesetasmnClick() {
    savesetasDG->setDirectory(QString::fromStdString(kp::configDir));
    const std::optional<QString> file = platform::ExecuteSaveDialog(savesetasDG);
    // The caption changes only after the file has actually been written.
    if (!file || file->isEmpty()) return;  // a cancelled dialog leaves the caption alone
    if (SaveSettingsShowingError(this, file->toStdString())) cursetmn->setText(QFileInfo(*file).fileName());
}

void Tkmokno::saveConfigmnClick() {
    // The question's default button is No, so accepting it unread keeps the default file.
    if (platform::AskQuestion(this, QStringLiteral("ORVEX"),
                              QStringLiteral("Do you want to save curent configuration as Default?"),
                              QMessageBox::No) != QMessageBox::Yes)
        return;
    SaveSettingsShowingError(this, kp::defaultConfigFile);
}

void Tkmokno::PutConfiguration(const storage::ConfigValues& v) {
    // The state already holds the file's curve, so this only refreshes the menu checks.
    ShowResponse();  // the state holds the file's curve already
    topud->SetPosition(kp::Position16(v.topud));
    leftud->SetPosition(kp::Position16(v.leftud));
    widthud->SetPosition(kp::Position16(v.widthud));
    heightud->SetPosition(kp::Position16(v.heightud));
    autoconnectmn->setChecked(v.autoconnectmn);
    nmminud->SetPosition(v.nmMin);
    nmmaxud->SetPosition(v.nmMax);
    AutoLevelSubCB->setChecked(v.detectNoise);
    levcutUD->SetPosition(v.levelCut);
    // An out-of-range strip type is ignored, and the combo box keeps its current choice.
    if (v.stripType >= 0 && v.stripType < striptypecb->count()) striptypecb->setCurrentIndex(v.stripType);
    FlipStripCB->setChecked(v.flipStrip);
}

void Tkmokno::TakeConfiguration(storage::ConfigValues& v) {
    // Only these seven fields are written; all other fields of v keep their values.
    v.topud = topud->Position();
    v.leftud = leftud->Position();
    v.widthud = widthud->Position();
    v.heightud = heightud->Position();
    v.autoconnectmn = autoconnectmn->isChecked();
    v.resolution = ResolCB->currentText().toStdString();
    v.name = DevCB->currentText().toStdString();
}
