// The main window's configuration commands: the "Saved configurations ..."
// submenu and the two load commands.
//
// Loading posts its steps to the camera window and lets them run in between:
// disconnect, then the start-up sequence that rebuilds the device list and
// loads currentConfigFile, then the control read. The order of the posts is
// the order of the steps.
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QStatusBar>
#include <QThread>

#include "app/appstate.h"
#include "display/hlavneOkno.h"
#include "platform/dialogs.h"
#include "platform/menus.h"
#include "platform/messages.h"
#include "storage/savedconfigs.h"

namespace {

// Lets pending messages run, then gives the camera window a moment.
void ProcessAndPause() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QThread::msleep(10);
}

}  // namespace

void Thlokno::MenuItem24Click() {
    // Items are freed later: the one chosen may still be in its own click.
    for (QAction* a : MenuItem24->actions()) {
        MenuItem24->removeAction(a);
        a->deleteLater();
    }
    MenuItem28 = nullptr;
    const int found = savedconfigs::RefreshSavedConfigList(kp::AppState());
    for (int i = 0; i < found; ++i) {
        const std::string name = savedconfigs::FileNamePart(kp::savedConfigList[static_cast<size_t>(i)]);
        QAction* a = platform::AddItem(
            MenuItem24, platform::ItemSpec{"savedconfigmn", QStringLiteral(" ") + QString::fromStdString(name),
                                           platform::ItemKind::Command, false, QString()});
        a->setData(i);
        platform::OnClick(a, [this, i] { savedconfigmnClick(i); });
    }
    StstBar->showMessage(QString::fromStdString(kp::configDir) + QStringLiteral(" Found: ") + QString::number(found));
}

void Thlokno::savedconfigmnClick(int tag) {
    if (tag < 0 || static_cast<size_t>(tag) >= kp::savedConfigList.size()) return;
    // A copy: the list may be rebuilt while the messages below run.
    const std::string path = kp::savedConfigList[static_cast<size_t>(tag)];
    const auto answer = platform::AskQuestion(
        this, QStringLiteral("ORVEX"),
        QStringLiteral("Do you want to load configuration?\n\n") + QString::fromStdString(path), QMessageBox::Yes);
    if (answer != QMessageBox::Yes) return;
    platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::DisconnectIfConnected, 1);
    ProcessAndPause();
    kp::currentConfigFile = path;
    platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::StartUp, 0);
    ProcessAndPause();
    platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::ReadControls, 0);
}

void Thlokno::MenuItem35Click() {
    platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::DisconnectIfConnected, 1);
    ProcessAndPause();
    kp::currentConfigFile = kp::defaultConfigFile;
    platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::StartUp, 0);
}
