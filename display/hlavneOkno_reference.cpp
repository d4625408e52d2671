// Reference wave and relative mode of the main window.
#include <QAction>

#include "app/appstate.h"
#include "display/graphdata.h"
#include "display/hlavneOkno.h"
#include "platform/messages.h"

namespace {

// Stores the given field of the current state as the reference wave, together with whether
// relative mode is on. It then checks the show-reference item so the stored wave is drawn straight
// away.
void StoreReference(Thlokno& w, int field) {
    graph::StoreReferenceWave(kp::AppState(), field, w.relativemn->isChecked());
    w.showreferencemn->setChecked(true);
}

}  // namespace

void Thlokno::MenuItem12Click() { StoreReference(*this, kp::filtered); }
void Thlokno::MenuItem8Click() { StoreReference(*this, kp::maximum); }
void Thlokno::MenuItem10Click() { StoreReference(*this, kp::mean); }

void Thlokno::currtorelativeClick() { graph::CaptureRelativeBase(kp::AppState()); }

void Thlokno::MenuItem22Click() { graph::ClearRelativeBase(kp::AppState()); }

// Relative mode and double size exclude each other.
void Thlokno::relativemnClick() {
    // Turning relative mode on also unchecks double size and locks it. Turning it off only unlocks
    // it and leaves it unchecked.
    if (relativemn->isChecked()) {
        DoubleMN->setChecked(false);
        DoubleMN->setEnabled(false);
    } else {
        DoubleMN->setEnabled(true);
    }
    // Both layout commands are posted rather than run, so the graph is laid out again from the
    // message loop after the check states above have changed.
    platform::PostMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, kp::MainCommand::LayoutGraph, 0);
    platform::PostMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, kp::MainCommand::LayoutGraphSoon, 0);
}
