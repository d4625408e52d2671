// The main window's spectrum graph: redraw, layout and the menu commands that
// choose background, colourisation and double size. The drawing itself is in
// graphrender.cpp; here the window's controls are read and the results shown.
#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QStatusBar>
#include <algorithm>

#include "app/appstate.h"
#include "core/numfmt.h"
#include "display/graphdata.h"
#include "display/graphrender.h"
#include "display/hlavneOkno.h"
#include "display/measurementmenu.h"
#include "platform/forms.h"
#include "platform/imagewidget.h"
#include "platform/messages.h"

namespace {

graph::GraphView ViewOf(const Thlokno& w) {
    graph::GraphView v;
    v.relative = w.relativemn->isChecked();
    v.doubleSize = w.DoubleMN->isChecked();
    v.peakDetect = w.peakdetectmn->isChecked();
    v.gridLines = w.graphlinesmn->isChecked();
    v.whiteChecked = w.whitegrafmn->isChecked();
    v.showMean = w.showmeanmn->isChecked();
    v.showReference = w.showreferencemn->isChecked();
    v.showBlue = w.showbluemn->isChecked();
    v.showGreen = w.showgreenmn->isChecked();
    v.showRed = w.showredmn->isChecked();
    v.showMax = w.showmaxmn->isChecked();
    v.showFiltered = w.showfilteredmn->isChecked();
    if (w.measurementMenu) v.processed = w.measurementMenu->Processed();
    return v;
}

void ShowStatus(Thlokno& w, const graph::StatusUpdate& st) {
    if (st.changed) w.ShowReadout(QString::fromStdString(st.text));
}

}  // namespace

// The same sequence as the pixel tests draw (graph::RenderSpectrum): cursor
// clamp, renderer, history, peak marks; here with the window's bitmaps.
void Thlokno::RedrawSpectrum() {
    platform::SetHint(livegb, QStringLiteral(" Total pixels : ") + QString::number(kp::samplesPerFrame));
    const bool frozen = freezemn->isChecked();
    const graph::GraphFit fit = CurrentFit();
    graph::GraphView view = ViewOf(*this);
    view.fit = &fit;
    if (!overlayIds_.empty()) {
        PrepareOverlaysFor(view);
        view.overlays = &overlays_;
    }
    spectrumShown_ = true;
    ++spectrumCount_;
    ShowStatus(*this, graph::RenderSpectrum(kp::AppState(), GrafIM->canvas(), &fallIMG->Picture(), view, frozen));
    if (!frozen) fallIMG->Changed();
}

graph::GraphFit Thlokno::CurrentFit() const {
    graph::FitInput in;
    in.stripWidth = kp::stripWidth;
    in.verticalZoom = kp::verticalZoom;
    in.graphBaseY = kp::graphBaseY;
    // The scale being drawn: a layout of another scale may still be on its way.
    in.doubleSize = DoubleMN->isChecked();
    in.relative = relativemn->isChecked();
    in.graphLeft = kp::graphLeft;
    in.laidWidth = laidGrafWidth_;
    in.laidHeight = laidGrafHeight_;
    in.width = GrafIM->PictureWidth();
    in.height = GrafIM->PictureHeight();
    return graph::FitGraph(in);
}

void Thlokno::FitGraphToImage() {
    if (GrafIM->PictureWidth() != GrafIM->width() || GrafIM->PictureHeight() != GrafIM->height())
        GrafIM->SetPictureSize(GrafIM->width(), GrafIM->height());
    // The group boxes stand one above the other with the same left edge, and
    // the history and strip images start where the graph's column 0 does.
    fallgb->resize(measspgb->width(), fallgb->height());
    livegb->resize(measspgb->width(), livegb->height());
    if (kp::stripWidth <= 0) return;
    const int rowWidth = std::max(1, graph::XAtColumn(CurrentFit().xScale, 0, kp::stripWidth));
    fallIMG->resize(rowWidth, fallIMG->height());
    stripIMG->resize(rowWidth, stripIMG->height());
    if (histbevel->isVisible()) histbevel->resize(rowWidth + 6, histbevel->height());
}

// The user resized the window. The graph is drawn again at once at its new
// size, without adding a line to the history (no new frame came).
void Thlokno::GraphImageResized() {
    FitGraphToImage();
    if (!spectrumShown_) {
        graph::DrawStartNotice(GrafIM->canvas());
        return;
    }
    const graph::GraphFit fit = CurrentFit();
    graph::GraphView view = ViewOf(*this);
    view.fit = &fit;
    ShowStatus(*this, graph::RenderSpectrum(kp::AppState(), GrafIM->canvas(), nullptr, view, true));
}

void Thlokno::LayoutGraph() {
    graph::LayoutInput in;
    in.stripWidth = kp::stripWidth;
    in.verticalZoom = kp::verticalZoom;
    in.doubleSize = DoubleMN->isChecked();
    in.relative = relativemn->isChecked();
    in.nmMin = kp::nmMin;
    in.nmMax = kp::nmMax;
    in.measLeft = platform::LeftOf(measspgb);
    in.measTop = platform::TopOf(measspgb);
    in.grafLeft = platform::LeftOf(GrafIM);
    in.fallHeight = fallgb->height();
    in.stripImageTop = platform::TopOf(stripIMG);
    in.stripImageHeight = stripIMG->height();
    in.liveVisible = !livegb->isHidden();
    in.statusBarHeight = StstBar->height();
    const graph::LayoutResult r = graph::ComputeLayout(in);

    // The graph and its box keep their size while the window changes; they
    // follow the window again once everything is placed.
    platform::SetAnchors(measspgb, platform::akLeft | platform::akTop);
    platform::SetAnchors(GrafIM, platform::akLeft | platform::akTop);
    kp::verticalZoom = r.verticalZoom;
    kp::graphBaseY = r.graphBaseY;
    kp::nmPerGraphPixel = r.nmPerGraphPixel;
    laidGrafWidth_ = r.grafWidth;
    laidGrafHeight_ = r.grafHeight;
    GrafIM->resize(r.grafWidth, r.grafHeight);
    GrafIM->SetPictureSize(r.grafWidth, r.grafHeight);
    measspgb->resize(r.measWidth, r.measHeight);
    fallgb->resize(r.fallWidth, fallgb->height());
    livegb->resize(r.liveWidth, r.liveHeight);
    SetFormClientSize(r.windowWidth, r.windowHeight);
    platform::SetTop(fallgb, r.fallTop);
    if (r.liveTopSet) platform::SetTop(livegb, r.liveTop);
    const int all = platform::akLeft | platform::akTop | platform::akRight | platform::akBottom;
    platform::SetAnchors(measspgb, all);
    platform::SetAnchors(GrafIM, all);
    FitGraphToImage();
    // Double size puts the zoom back to 1: the level item names the zoom drawn.
    ShowZoomLevel();
    update();
    // A resized bitmap keeps the old picture in its corner and black beside it.
    // Live, the next frame redraws it; frozen, no frame will.
    if (freezemn && freezemn->isChecked()) RedrawSpectrum();
}

void Thlokno::blackgraphmnClick() {
    if (blackgraphmn->isChecked()) kp::graphBackground = kp::clBlack;
}

void Thlokno::whitegrafmnClick() {
    if (whitegrafmn->isChecked()) kp::graphBackground = kp::clWhite;
}

void Thlokno::defaultgracmnClick() {
    if (defaultgracmn->isChecked()) kp::graphBackground = kp::clBtnFace;
}

void Thlokno::colourfiltwmnClick() { kp::colourizedWave = kp::filtered; }
void Thlokno::MenuItem29Click() { kp::colourizedWave = kp::maximum; }
void Thlokno::MenuItem30Click() { kp::colourizedWave = kp::mean; }
void Thlokno::MenuItem32Click() { kp::colourizedWave = 0; }

void Thlokno::DoubleMNClick() {
    platform::PostMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, kp::MainCommand::LayoutGraph, 0);
    platform::PostMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, kp::MainCommand::LayoutGraphSoon, 0);
}
