#include "platform/imagewidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>

namespace platform {

TImage::TImage(QWidget* parent) : QWidget(parent), picture_(0, 0, QImage::Format_RGB32), canvas_(&picture_) {
    setMouseTracking(true);
    canvas_.SetOnChange([this] { update(); });
}

void TImage::SetPictureSize(int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == picture_.width() && height == picture_.height()) return;
    canvas_.EndPainting();
    QImage next(width, height, QImage::Format_RGB32);
    next.fill(0xff000000u);
    const int w = std::min(width, picture_.width()), h = std::min(height, picture_.height());
    for (int y = 0; y < h; ++y) std::memcpy(next.scanLine(y), picture_.constScanLine(y), static_cast<size_t>(w) * 4);
    picture_ = std::move(next);
    update();
}

void TImage::SetStretch(bool on) {
    stretch_ = on;
    update();
}

void TImage::Fill(TColor c) {
    canvas_.EndPainting();
    picture_.fill(ColorToRgb32(c));
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter p(this);
    if (stretch_)
        p.drawImage(rect(), picture_);
    else
        p.drawImage(0, 0, picture_);
}

void TImage::mousePressEvent(QMouseEvent* e) {
    // Clicks on the image are the image's: the group box around it must not
    // see them as clicks of its own.
    if (e->button() == Qt::LeftButton) leftPressed_ = true;
    e->accept();
}

void TImage::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && leftPressed_) {
        leftPressed_ = false;
        if (rect().contains(e->pos())) {
            lastClick_ = e->pos();
            emit clicked(e->pos());
        }
    }
    e->accept();
}

void TImage::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        leftPressed_ = true;
        lastClick_ = e->pos();
        emit doubleClicked(e->pos());
    }
}

void TImage::mouseMoveEvent(QMouseEvent* e) {
    emit mouseMoved(e->pos());
    QWidget::mouseMoveEvent(e);
}

void TImage::leaveEvent(QEvent* e) {
    emit mouseLeft();
    QWidget::leaveEvent(e);
}

void TImage::wheelEvent(QWheelEvent* e) {
    wheelRest_ += e->angleDelta().y();
    while (wheelRest_ >= 120) {
        wheelRest_ -= 120;
        emit wheelUp();
    }
    while (wheelRest_ <= -120) {
        wheelRest_ += 120;
        emit wheelDown();
    }
    e->accept();
}

}  // namespace platform
