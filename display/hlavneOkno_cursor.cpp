// Cursor, pointer readout and vertical zoom of the main window's graph. The
// positions live in the measurement state; the renderers draw and read them.
#include <QAction>
#include <QStatusBar>

#include "app/appstate.h"
#include "calibration/calibration.h"
#include "calibration/peaklines.h"
#include "display/graph.h"
#include "display/hlavneOkno.h"
#include "display/lineswindow.h"
#include "display/measurementmenu.h"
#include "display/timeserieswindow.h"
#include "platform/forms.h"
#include "platform/imagewidget.h"
#include "platform/messages.h"

namespace {

// While frozen no frame redraws the graph, so a change asks for it.
void RequestRedrawIfFrozen(const Thlokno& w) {
    if (w.freezemn->isChecked())
        platform::PostMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, kp::MainCommand::Redraw, 1);
}

}  // namespace

void Thlokno::GrafIMClick() {
    const QPoint p = GrafIM->LastClickPos();
    if (p.x() < kp::graphLeft) {
        kp::cursorX = -1;
    } else {
        kp::cursorX = p.x();
        kp::cursorY = p.y();
        // While the calibration window is open, a click on a line offers its
        // centre as the pixel of a new pair.
        if (kp::calokno && kp::calokno->isVisible()) {
            calibration::PeakScratch scratch;
            calibration::FindMeanLines(kp::AppState(), kp::stripWidth, scratch);
            const int column = graph::ColumnAtScaledX(CurrentFit().xScale, kp::graphLeft, p.x());
            const double centre = calibration::NearestLineCentre(scratch.lines, column, 4);
            if (centre >= 0) kp::calokno->AddPixel(centre);
        }
    }
    RequestRedrawIfFrozen(*this);
}

void Thlokno::measspgbClick() { kp::cursorX = -1; }

void Thlokno::PutCursorAtColumn(double column) {
    kp::cursorX = graph::XAtColumn(CurrentFit().xScale, kp::graphLeft, column);
    RequestRedrawIfFrozen(*this);
}

void Thlokno::timeseriesmnClick() {
    if (!timeseriesokno) {
        timeseriesokno = new TTimeSeriesWindow(this);
        timeseriesokno->acquisition = [this] { return ExportAcquisition(); };
        timeseriesokno->processed = [this] { return measurementMenu ? measurementMenu->Processed() : nullptr; };
        measurementMenu->sourceChanged = [this] { timeseriesokno->SourceChanged(); };
    }
    timeseriesokno->show();
    timeseriesokno->raise();
}

void Thlokno::showlinesmnClick() {
    if (!linesokno) {
        // A child window: it goes with the main window.
        linesokno = new TLinesWindow(this);
        linesokno->onLineChosen = [this](double column) { PutCursorAtColumn(column); };
    }
    linesokno->show();
    linesokno->raise();
}

void Thlokno::GrafIMMouseWheelDown() {
    --kp::cursorX;
    if (freezemn->isChecked()) RedrawSpectrum();
}

void Thlokno::GrafIMMouseWheelUp() {
    ++kp::cursorX;
    if (freezemn->isChecked()) RedrawSpectrum();
}

void Thlokno::GrafIMMouseMove(int x, int y) {
    if (ShowMousePosMN->isChecked()) {
        kp::mouseX = x;
        kp::mouseY = y;
    }
    RequestRedrawIfFrozen(*this);
    if (x < kp::graphLeft) {
        const measurement::Processor* processed = measurementMenu ? measurementMenu->Processed() : nullptr;
        const QString hint = processed ? QString::fromLatin1(graph::ScaleOf(processed->Settings().mode).range)
                             : relativemn->isChecked() ? QStringLiteral(" Intensity -100..100%)")
                                                       : QStringLiteral(" Intensity 0..255 (0..100%)");
        platform::SetHint(GrafIM, hint);
        ShowReadout(hint);
    } else {
        platform::SetHint(GrafIM, QString());
    }
}

// Off the graph the readout names the cursor alone, or nothing without one.
void Thlokno::GrafIMMouseLeave() {
    kp::mouseX = -1;
    ShowReadout(kp::cursorX >= 0 ? QString::fromStdString(kp::statusText) : QString());
}

void Thlokno::FormMouseMove(int, int) {
    if (freezemn->isChecked()) ShowReadout(kp::cursorX >= 0 ? QString::fromStdString(kp::statusText) : QString());
}

void Thlokno::ShowMousePosMNClick() {
    if (!ShowMousePosMN->isChecked()) {
        kp::mouseX = -1;
        kp::mouseY = -1;
    }
}

void Thlokno::MenuItem9Click() { kp::cursorWave = kp::filtered; }
void Thlokno::MenuItem16Click() { kp::cursorWave = kp::maximum; }
void Thlokno::MenuItem17Click() { kp::cursorWave = kp::mean; }

// The step is added in extended precision and stored as a double, so
// repeated steps keep the rounding users know (ten steps down from 1 give
// about 1.44E-16, not 0).
void Thlokno::vzoominmnClick() {
    kp::verticalZoom = static_cast<double>(static_cast<long double>(kp::verticalZoom) + 0.1L);
    ZoomChanged();
}

void Thlokno::vzoomoutmnClick() {
    kp::verticalZoom = static_cast<double>(static_cast<long double>(kp::verticalZoom) - 0.1L);
    ZoomChanged();
}
