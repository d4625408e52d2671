// The live video window: the camera picture at full size with the strip
// outlined on it, and the colour of the pixel under the mouse.
//
// The frame handler of the camera window copies frames into MVidImg (only
// while "Preview &Live video" is checked and the image has the frame's size)
// and then calls MarkStrip; the camera window's timer calls ColourReadout.
// GUI thread only.
#pragma once

#include <QWidget>

class QLabel;
class QFrame;
class QScrollArea;

namespace platform {
class TImage;
}

class TkamLivef : public QWidget {
    Q_OBJECT
  public:
    explicit TkamLivef(QWidget* parent = nullptr);
    ~TkamLivef() override;

    platform::TImage* MVidImg = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QScrollArea* VidView = nullptr;  // holds MVidImg

    // The last mouse position over MVidImg, in image pixels.
    int liveMouseX = 0;
    int liveMouseY = 0;

    // Image and bitmap to videoWidth x videoHeight, filled green, and the
    // window fitted around it with equal margins left, right and below. On a
    // screen too small for that the window takes what the screen holds and
    // the picture scrolls inside it, still at one camera pixel per pixel.
    void FitToVideo();
    // Image and bitmap to 1 x 1, filled green: frames are no longer copied.
    void ShrinkImage();
    // Outlines the strip of the camera window's position controls in grey.
    void MarkStrip();
    // Swatch and text for the pixel at (liveMouseX, liveMouseY).
    void ColourReadout();

    void MVidImgMouseMove(int x, int y);
    void MVidImgDblClick();
    void FormDblClick();
    void FormKeyPress(int key);
    void FormClose();

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};
