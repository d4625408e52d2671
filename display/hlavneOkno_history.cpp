// History waterfall, freeze and strip preview of the main window. The stored
// spectra and the waterfall rows are handled by graphdata.cpp; here the
// controls follow the frozen state.
#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QPushButton>

#include "app/appstate.h"
#include "display/graphdata.h"
#include "display/hlavneOkno.h"
#include "platform/forms.h"
#include "platform/imagewidget.h"
#include "platform/menus.h"
#include "platform/messages.h"

void Thlokno::ShowHistoryLine() {
    if (!freezemn->isChecked()) return;
    kp::historyLine = graph::ClampHistoryLine(kp::historyLine);
    graph::RecallHistory(kp::AppState(), kp::historyLine);
    Histla->setText(QString::number(kp::historyLine + 1));
    RedrawSpectrum();
    platform::SetTop(histbevel, platform::TopOf(fallIMG) + kp::historyLine - 1);
}

void Thlokno::freezemnClick() {
    // The check is flipped here and read back, so the menu item and the label click share one
    // toggle.
    platform::FlipCheck(freezemn);
    const bool frozen = freezemn->isChecked();
    Histla->setChecked(frozen);
    if (frozen) {
        measspgb->setTitle(QStringLiteral(" Me&asured Spectra - Frozen! "));
        kp::historyLine = 0;
        histbevel->setVisible(true);
        histbevel->resize(fallIMG->width() + 6, histbevel->height());
        ShowHistoryLine();
    } else {
        graph::RecallHistory(kp::AppState(), 0);
        measspgb->setTitle(QStringLiteral(" Me&asured Spectra - live "));
        histbevel->setVisible(false);
        Histla->setText(QStringLiteral("&Live"));
    }
}

void Thlokno::histlaClick() { freezemnClick(); }

void Thlokno::fallIMGClick() {
    // The click's y in the history image is taken as the line; ShowHistoryLine clamps it.
    kp::historyLine = fallIMG->LastClickPos().y();
    ShowHistoryLine();
}

// The two clicks of a double click have already chosen the line.
void Thlokno::fallIMGDblClick() {}

// While live these only change the number, unclamped; freezing sets it back to 0.
void Thlokno::fallIMGMouseWheelDown() {
    ++kp::historyLine;
    ShowHistoryLine();
}

void Thlokno::fallIMGMouseWheelUp() {
    --kp::historyLine;
    ShowHistoryLine();
}

void Thlokno::histbevelMouseWheelDown() { fallIMGMouseWheelDown(); }
void Thlokno::histbevelMouseWheelUp() { fallIMGMouseWheelUp(); }

void Thlokno::previewstripmnClick() {
    const bool on = previewstripmn->isChecked();
    if (!on) stripIMG->Fill(kp::clBlack);
    // The live box's visibility is an input of the layout, so a layout is asked for after it
    // changes.
    livegb->setVisible(on);
    platform::PostMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, kp::MainCommand::LayoutGraph, 0);
}
