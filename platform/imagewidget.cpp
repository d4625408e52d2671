#include "platform/imagewidget.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>

namespace platform {

TImage::TImage(QWidget* parent) : QWidget(parent), picture_(0, 0, QImage::Format_RGB32), canvas_(&picture_) {
    setMouseTracking(true);
    // Every pixel of the control is painted here (the picture, and the window
    // colour where the picture does not reach), so an update of the picture
    // does not make the group box behind it redraw its frame each frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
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

void TImage::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    QRect covered;
    if (!picture_.isNull()) {
        if (stretch_ && picture_.size() != size()) {
            p.drawImage(rect(), picture_);
            covered = rect();
        } else {
            // One to one: copy only the part asked for, no scaling.
            const QRect part = e->rect() & picture_.rect();
            if (!part.isEmpty()) p.drawImage(part.topLeft(), picture_, part);
            covered = picture_.rect();
        }
    }
    const QRegion rest = e->region() - covered;
    if (!rest.isEmpty()) PaintBehind(p, rest);
}

void TImage::PaintBehind(QPainter& p, const QRegion& rest) {
    // What the parent showed there before the control became opaque: its own
    // painting without its children (a group box's inside is not the plain
    // window colour in every style). Only where the picture does not reach,
    // which a live picture never leaves.
    const QRect box = rest.boundingRect();
    if (behind_.size() != box.size()) behind_ = QImage(box.size(), QImage::Format_RGB32);
    behind_.fill(palette().color(QPalette::Window));
    if (QWidget* parent = parentWidget())
        parent->render(&behind_, QPoint(), rest.translated(pos()), QWidget::DrawWindowBackground);
    p.save();
    p.setClipRegion(rest);
    p.drawImage(box.topLeft(), behind_);
    p.restore();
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
