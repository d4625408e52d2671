// The camera window's device list, frame sizes, stored camera and device texts.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "app/configuration.h"
#include "camera/discovery.h"
#include "camera/kameroveOkno.h"
#include "camera/kameroveOkno_p.h"
#include "display/hlavneOkno.h"
#include "platform/dialogs.h"
#include "platform/updown.h"

namespace {

void SetMainConnectEnabled(bool on) {
    if (kp::hlokno && kp::hlokno->connectcammn) kp::hlokno->connectcammn->setEnabled(on);
}

void SetCameraNameCaption(const QString& text) {
    if (kp::hlokno && kp::hlokno->camnamemn) kp::hlokno->camnamemn->setText(text);
}

bool MainConnectEnabled() { return kp::hlokno && kp::hlokno->connectcammn && kp::hlokno->connectcammn->isEnabled(); }

// The memo takes a text of several lines as that many lines.
void AppendLines(QPlainTextEdit* memo, QString text) {
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    memo->appendPlainText(text);
}

std::vector<std::string> EntriesOf(const QComboBox* cb) {
    std::vector<std::string> entries;
    for (int i = 0; i < cb->count(); ++i) entries.push_back(cb->itemText(i).toStdString());
    return entries;
}

}  // namespace

QString camui::NoCameraText(const std::string& root) {
    return QStringLiteral("No camera found in ") + QString::fromStdString(root) +
           QStringLiteral(
               ": plug in a USB camera; if it is plugged in, check that your user may open /dev/video* "
               "(group video)");
}

QString camui::NoCameraStatus(const std::string& root) {
    // Short enough for the status bar of the window at its usual size; a
    // Connect without a camera then gives the whole hint in its box.
    return QStringLiteral("No camera found in ") + QString::fromStdString(root) +
           QStringLiteral(": plug one in, then Camera > Connect Camera!");
}

void Tkmokno::DevCBUserSelect() {
    app::Config().ForgetStoredCamera();  // the user's choice replaces a stored camera that is missing
    DevCBSelect();
}

QString Tkmokno::SelectedDevicePath() const { return DevCB->toolTip(); }

void Tkmokno::RebuildDeviceList(bool listAll) {
    SetMainConnectEnabled(false);
    SetCameraNameCaption(QStringLiteral("unknown"));
    // Without the video library every probe below fails; its own message,
    // naming what to install, comes first instead of those follow-on errors.
    const std::optional<std::string> libraryError = camera::VideoLibraryError(UseLibV4lmn->isChecked());
    if (libraryError) {
        std::fprintf(stderr, "ORVEX: %s\n", libraryError->c_str());
        ShowError(QString::fromStdString(*libraryError));
    }
    const auto names = camera::ReadDeviceNames(sysfsRoot);
    DevCB->clear();
    if (listAll) {
        DevInfoGB->show();
        FitWindowWidth(1140);
        devinfom->appendPlainText(QStringLiteral("-v4l-devices-"));
    }
    for (int n = 0; n < camera::DeviceSlotCount; ++n) {
        const std::string& name = names[static_cast<std::size_t>(n)];
        if (name.empty()) continue;
        const QString entry = QString::fromStdString(camera::DeviceEntryText(n, name));
        if (listAll) devinfom->appendPlainText(entry);
        if (allownoresmn->isChecked()) {
            DevCB->addItem(entry);
            continue;
        }
        const QString sizes = ProbeResolutions(QStringLiteral("/dev/video") + QString::number(n));
        if (!sizes.isEmpty()) DevCB->addItem(entry);
        if (listAll) AppendLines(devinfom, sizes);
    }
    if (listAll) devinfom->appendPlainText(QStringLiteral("_v4l_devices_____"));
    if (DevCB->count() > 0) DevCB->setCurrentIndex(0);
    DevCBSelect();

    cursetmn->setText(QString::fromStdString(kp::currentConfigFile));
    std::string configProblem;
    const storage::ConfigValues v = app::Config().Load(kp::currentConfigFile, &configProblem);
    app::Config().NoteStoredCamera(v.name, v.resolution, camera::StoredCameraMissing(EntriesOf(DevCB), v.name));
    SelectStoredCamera(QString::fromStdString(v.name), QString::fromStdString(v.resolution));

    // The cause stays in view rather than the last probe's failure.
    if (libraryError) SetStatusText(QString::fromStdString(*libraryError));
    if (DevCB->count() == 0) ShowMainStatus(camui::NoCameraStatus(sysfsRoot));
    // A stored dark, reference or fit the file holds but that cannot be used
    // is said rather than silently missing (the file keeps it).
    QStringList unusable;
    for (const std::string& m : storage::UnusableSectionMessages(v.unusable, kp::currentConfigFile)) {
        std::fprintf(stderr, "ORVEX: %s\n", m.c_str());
        unusable << QString::fromStdString(m);
    }
    if (!unusable.isEmpty()) ShowMainStatus(unusable.join(QLatin1Char(' ')));
    // The loaded settings, as the windows now hold them, are the ones the
    // close question compares with.
    app::Config().NoteLoaded(kp::currentConfigFile);
    // Told once the windows hold the defaults, so that they are not taken
    // for the file's settings.
    if (!configProblem.empty())
        ShowError(QStringLiteral("Cannot load the configuration: ") + QString::fromStdString(configProblem));
}

QString Tkmokno::ProbeResolutions(const QString& devicePath) {
    SetStatusText(QStringLiteral("Checking ") + devicePath + QStringLiteral(" resolution"));
    const auto text = camera::ProbeFrameSizes(devicePath.toStdString(), UseLibV4lmn->isChecked());
    if (!text) {
        SetStatusText(QStringLiteral("Error: ") + devicePath + QStringLiteral(" get resolution failed."));
        return QString();
    }
    if (ResolCB->count() > 0) ResolCB->setCurrentIndex(0);
    ResolCBSelect();
    SetMainConnectEnabled(true);
    return QString::fromStdString(*text);
}

void Tkmokno::DevCBSelect() {
    const QString path = QString::fromStdString(camera::DevicePathFromEntry(DevCB->currentText().toStdString()));
    DevCB->setToolTip(path);
    if (DevCB->count() == 0) {
        SetCameraNameCaption(QStringLiteral("No camera found!"));
        return;
    }
    SetCameraNameCaption(DevCB->currentText());
    const QString sizes = ProbeResolutions(path);
    ResolCB->clear();
    for (const std::string& item : camera::FrameSizeItems(sizes.toStdString()))
        ResolCB->addItem(QString::fromStdString(item));
    if (ResolCB->count() > 0) ResolCB->setCurrentIndex(0);
    ResolCBSelect();
    SetMainConnectEnabled(true);
}

void Tkmokno::ResolCBSelect() {
    const camera::FrameSize size = camera::ParseFrameSizeItem(ResolCB->currentText().toStdString());
    kp::videoWidth = size.width;
    kp::videoHeight = size.height;
}

void Tkmokno::SelectStoredCamera(const QString& name, const QString& resolution) {
    if (!autoconnectmn->isChecked()) return;
    const std::string shortName = camera::ShortenStoredName(name.toStdString());
    const int found = camera::FindStoredCamera(EntriesOf(DevCB), shortName);
    if (found >= 0) {
        DevCB->setCurrentIndex(found);
        DevCBSelect();
        // The item with exactly the stored text; a text that is none of them
        // keeps the camera's first size rather than leaving the list empty
        // (which the next save would store as an empty resolution).
        std::string note;
        ResolCB->setCurrentIndex(
            camera::StoredResolutionItem(EntriesOf(ResolCB), resolution.toStdString(), ResolCB->currentIndex(), &note));
        ResolCBSelect();
        if (!note.empty()) {
            std::fprintf(stderr, "ORVEX: %s\n", note.c_str());
            SetStatusText(QString::fromStdString(note));
        }
    }
    if (!MainConnectEnabled()) return;
    if (found >= 0) {
        // Command 10 toggles: a refresh while connected must not disconnect.
        if (!MVid1)
            platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::ConnectOrDisconnect, 1);
    } else {
        platform::ShowMessageBox(
            this, QMessageBox::Warning, QStringLiteral("ORVEX"),
            QStringLiteral("Device: \n") + QString::fromStdString(shortName) + QStringLiteral("\nNot found!"));
    }
}

void Tkmokno::refreshdevicesmnClick() { RebuildDeviceList(false); }

void Tkmokno::MenuItem7Click() { RebuildDeviceList(true); }

void Tkmokno::getdeviceinfomnClick() {
    const auto text = camera::DeviceInfoText(SelectedDevicePath().toStdString(), UseLibV4lmn->isChecked());
    if (text) devinfom->setPlainText(QString::fromStdString(*text));
    DevInfoGB->show();
    FitWindowWidth(1140);
}
