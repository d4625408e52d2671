/*
 * Tool window that shows the camera picture in a scroll area, outlines the strip the spectrum is
 * read from and reads out the colour under the mouse. The constructor registers the window in
 * kp::kamLivef, and the destructor clears that only if it still points here. FitToVideo sizes the
 * image and the window to the video, and ShrinkImage drops the image back to one pixel. Closing,
 * by Escape or a double click on the picture, posts LiveWindowClosed to the window behind
 * kp::kmoknoHandle.
 */
#include "camera/KameraLive.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <algorithm>

#include "app/appstate.h"
#include "core/numfmt.h"
#include "display/hlavneOkno.h"
#include "platform/canvas.h"
#include "platform/forms.h"
#include "platform/imagewidget.h"
#include "platform/messages.h"
#include "platform/screenfit.h"

namespace {

constexpr kp::TColor kGreen = 0x008000;
constexpr kp::TColor kMarkGrey = 0xA0A0A0;

}  // namespace

TkamLivef::TkamLivef(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("kamLivef"));
    setWindowTitle(QStringLiteral("Camera Live"));
    platform::SetHint(this, QStringLiteral(" Double Click to resize "));
    resize(676, 800);

    VidView = new QScrollArea(this);
    VidView->setObjectName(QStringLiteral("VidView"));
    VidView->setFrameShape(QFrame::NoFrame);
    VidView->setFocusPolicy(Qt::NoFocus);  // keys go to the controls and the window, as without it
    VidView->setWidgetResizable(false);
    // The scroll area starts at one pixel; FitToVideo gives it its real size.
    platform::SetBounds(VidView, 24, 56, 1, 1);

    MVidImg = new platform::TImage(VidView);  // the scroll area owns it (setWidget below)
    MVidImg->setObjectName(QStringLiteral("MVidImg"));
    MVidImg->setCursor(Qt::CrossCursor);
    platform::SetHint(MVidImg, QStringLiteral(" Double click or [ESC] to close "));
    MVidImg->resize(1, 1);
    VidView->setWidget(MVidImg);
    MVidImg->SetPictureSize(1, 1);
    MVidImg->Fill(kGreen);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setAutoFillBackground(true);
    platform::SetBounds(Panel1, 24, 16, 24, 24);

    Label1 = new QLabel(QStringLiteral("Actual color"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
    platform::SetBounds(Label1, 61, 20, 600, 18);

    connect(MVidImg, &platform::TImage::mouseMoved, this, [this](QPoint p) { MVidImgMouseMove(p.x(), p.y()); });
    connect(MVidImg, &platform::TImage::doubleClicked, this, [this](QPoint) { MVidImgDblClick(); });
    kp::kamLivef = this;
}

TkamLivef::~TkamLivef() {
    if (kp::kamLivef == this) kp::kamLivef = nullptr;
}

void TkamLivef::FitToVideo() {
    // A video size of zero or less falls back to 1 so the picture is never empty.
    const int w = kp::videoWidth > 0 ? kp::videoWidth : 1;
    const int h = kp::videoHeight > 0 ? kp::videoHeight : 1;
    MVidImg->resize(w, h);
    MVidImg->SetPictureSize(w, h);
    MVidImg->Fill(kGreen);
    const int left = platform::LeftOf(VidView);
    const int top = platform::TopOf(VidView);
    // The margins are the scroll area's left offset on both sides, its top offset above and the
    // left offset again below. FitSizeFor may return less than asked, and the scroll area takes
    // what remains.
    const QSize size = platform::FitSizeFor(this, QSize(2 * left + w, h + top + left), kp::hlokno);
    VidView->resize(std::max(1, size.width() - 2 * left), std::max(1, size.height() - top - left));
    resize(size);
    // Grown while open, it is kept on the screen.
    if (isVisible()) platform::PlaceOnScreen(this, frameGeometry().topLeft(), kp::hlokno);
}

void TkamLivef::ShrinkImage() {
    MVidImg->resize(1, 1);
    MVidImg->SetPictureSize(1, 1);
    MVidImg->Fill(kGreen);
}

void TkamLivef::MarkStrip() {
    if (!kp::menuChecks.livevideowindmn) return;
    // The geometry the frame was read with, not the controls: they may hold
    // a change whose strip rebuild has not run yet, or a height beyond the 50
    // rows a strip is limited to.
    const int L = kp::stripLeft + 1;
    const int T = kp::stripTop + 1;
    const int Wp = kp::stripWidth;
    const int Hp = kp::stripType == kp::stStrip ? kp::stripHeight : kp::lineStripRise;
    platform::Canvas& c = MVidImg->canvas();
    c.BeginUpdate();
    c.SetPenColor(kMarkGrey);
    c.SetPenWidth(1);
    switch (kp::stripType) {
        case kp::stStrip: {
            // Lines leave out their end point, so the outline is closed on
            // the corner it started from: all four corners are painted.
            const int x1 = L - 1, y1 = T - 1, x2 = L + Wp + 1, y2 = T + Hp + 1;
            c.MoveTo(x1, y1);
            c.LineTo(x2, y1);
            c.LineTo(x2, y2);
            c.LineTo(x1, y2);
            c.LineTo(x1, y1);
            break;
        }
        // Two lines one pixel apart straddle the diagonal that rises from (L, T+Hp) to (L+Wp, T);
        // Hp here is lineStripRise.
        case kp::stLineUp:
            c.MoveTo(L, T + Hp - 1);
            c.LineTo(L + Wp, T - 1);
            c.MoveTo(L, T + Hp + 1);
            c.LineTo(L + Wp, T + 1);
            break;
        // Mirror of the rising case: the pair straddles the diagonal falling from (L, T) to (L+Wp,
        // T+Hp).
        case kp::stLineDown:
            c.MoveTo(L, T - 1);
            c.LineTo(L + Wp, T + Hp - 1);
            c.MoveTo(L, T + 1);
            c.LineTo(L + Wp, T + Hp + 1);
            break;
        default:
            break;
    }
    c.EndUpdate();
}

void TkamLivef::ColourReadout() {
    // Reads the last recorded mouse position; red is the low byte, green the next, blue the third.
    const kp::TColor colour = MVidImg->canvas().Pixel(liveMouseX, liveMouseY);
    const int r = static_cast<int>(colour & 0xff);
    const int g = static_cast<int>((colour >> 8) & 0xff);
    const int b = static_cast<int>((colour >> 16) & 0xff);
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, QColor(r, g, b));
    Panel1->setPalette(pal);
    Label1->setText(
        QString::fromStdString(numfmt::Format("X:%4d Y:%4d    R:%3d  G:%3d  B:%3d", liveMouseX, liveMouseY, r, g, b)));
}

// Only records the position; the readout changes when ColourReadout is next called.
void TkamLivef::MVidImgMouseMove(int x, int y) {
    liveMouseX = x;
    liveMouseY = y;
}

void TkamLivef::MVidImgDblClick() { close(); }

// A double click on the window outside the picture refits it to the video, while one on the
// picture closes it.
void TkamLivef::FormDblClick() { FitToVideo(); }

void TkamLivef::FormKeyPress(int key) {
    if (key == 27) close();
}

void TkamLivef::FormClose() {
    platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::LiveWindowClosed, 0);
}

void TkamLivef::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Shows that come from the window system keep their place; only shows the program asks for are
    // centred, and only if the main window exists.
    if (e->spontaneous() || !kp::hlokno) return;
    platform::PlaceCentredOn(this, kp::hlokno);
}

void TkamLivef::closeEvent(QCloseEvent* e) {
    // The message is posted before the base class handles the close.
    FormClose();
    QWidget::closeEvent(e);
}

void TkamLivef::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // Escape is consumed here and not passed to QWidget.
        FormKeyPress(27);
        return;
    }
    QWidget::keyPressEvent(e);
}

void TkamLivef::mouseDoubleClickEvent(QMouseEvent* e) {
    FormDblClick();
    QWidget::mouseDoubleClickEvent(e);
}
