// TImage: an image control with a canvas. It shows its picture (a QImage in
// Format_RGB32, memory order blue, green, red, unused byte) at the top-left
// corner, or scaled to the control's size when Stretch is on, and reports
// the mouse in control pixels (origin at the top-left corner). The control
// is opaque: where the picture does not reach (an empty picture, or one
// smaller than the control without Stretch) it shows what its parent paints
// there, so the parent is never repainted beneath it when the picture changes.
//
// Signals:
//   clicked(pos)        left button released over the control (also the second
//                       click of a double click, so a double click gives
//                       clicked, doubleClicked, clicked)
//   doubleClicked(pos)  second press of a double click
//   mouseMoved(pos)     pointer moved over the control, with or without buttons
//   mouseLeft()         pointer left the control
//   wheelDown(), wheelUp()  one per wheel notch (120 units of angle delta)
//
// GUI thread only.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRegion>
#include <QWidget>
#include <cstdint>

#include "platform/canvas.h"

namespace platform {

class TImage : public QWidget {
    Q_OBJECT
  public:
    explicit TImage(QWidget* parent = nullptr);

    // The bitmap and its canvas. Drawing does not repaint while the canvas is
    // in update mode (BeginUpdate/EndUpdate); otherwise each drawing schedules
    // one repaint.
    QImage& Picture() { return picture_; }
    const QImage& Picture() const { return picture_; }
    Canvas& canvas() { return canvas_; }

    // Resizes the bitmap (negative sizes are taken as 0). The overlapping part
    // keeps its pixels, new pixels are black.
    void SetPictureSize(int width, int height);
    int PictureWidth() const { return picture_.width(); }
    int PictureHeight() const { return picture_.height(); }

    // Direct pixel access: row y of the bitmap (4 bytes per pixel: B, G, R, x).
    // Call Changed() (or use the canvas update mode) after writing.
    std::uint8_t* ScanLine(int y) { return picture_.scanLine(y); }
    void Changed() { update(); }

    void SetStretch(bool on);
    bool Stretch() const { return stretch_; }

    // Fills the whole bitmap with one colour.
    void Fill(TColor c);

    // Where the last click (or double click) happened, in control pixels:
    // the click handlers read the pointer position from here.
    QPoint LastClickPos() const { return lastClick_; }

  signals:
    void clicked(QPoint pos);
    void doubleClicked(QPoint pos);
    void mouseMoved(QPoint pos);
    void mouseLeft();
    void wheelDown();
    void wheelUp();

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

  private:
    void PaintBehind(QPainter& p, const QRegion& rest);

    QImage picture_;
    QImage behind_;  // the parent's look where the picture does not reach
    Canvas canvas_;
    bool stretch_ = false;
    bool leftPressed_ = false;
    int wheelRest_ = 0;
    QPoint lastClick_;
};

}  // namespace platform
