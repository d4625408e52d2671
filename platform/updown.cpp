/*
 * Builds up-down controls and captioned edits from plain widgets. TUpDown owns two auto-repeating
 * tool buttons that both lead into Step, which reads the bound edit through ParseUpDownText, moves
 * the position and writes it back. An event filter on the edit adds the arrow keys, Enter and
 * focus loss, and keeps the control against the edit's right edge. TLabeledEdit keeps a sibling
 * label above itself and copies its moves, visibility and enabled state onto it.
 */
#include "platform/updown.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cstdint>

namespace platform {

std::optional<int> ParseUpDownText(const QString& text, int min, int max) {
    QString s = text.trimmed();
    // Every comma goes, wherever it stands: "1,2,3" reads as 123.
    s.remove(QLatin1Char(','));
    if (s.isEmpty()) return std::nullopt;
    int i = 0;
    bool negative = false;
    if (s[0] == QLatin1Char('+') || s[0] == QLatin1Char('-')) {
        negative = s[0] == QLatin1Char('-');
        i = 1;
    }
    // A lone sign has no digits and is refused like an empty text.
    if (i >= s.size()) return std::nullopt;
    // Accumulate with saturation: a number beyond 64 bits is still a number
    // the user typed, and the range decides what it becomes.
    std::int64_t value = 0;
    // Once the value reaches INT_MAX + 1, further digits are ignored, so it stays far inside 64
    // bits yet still clamps: "99999999999" with range 0..100 gives 100.
    const std::int64_t limit = static_cast<std::int64_t>(INT_MAX) + 1;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        if (value < limit) value = value * 10 + (c.unicode() - '0');
    }
    if (negative) value = -value;
    // The clamp comes after the sign, so "-5" with range 0..10 gives 0; the result is one of the
    // int bounds or lies between them, so the cast is exact.
    if (value > max) value = max;
    if (value < min) value = min;
    return static_cast<int>(value);
}

TUpDown::TUpDown(QWidget* parent, Qt::Orientation orientation) : QWidget(parent), orientation_(orientation) {
    next_ = new QToolButton(this);
    prev_ = new QToolButton(this);
    next_->setArrowType(orientation == Qt::Vertical ? Qt::UpArrow : Qt::RightArrow);
    prev_->setArrowType(orientation == Qt::Vertical ? Qt::DownArrow : Qt::LeftArrow);
    // Each auto-repeat is a click and so a Step; taking no focus leaves the caret in the edit.
    for (QToolButton* b : {next_, prev_}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIconSize(QSize(7, 7));
    }
    connect(next_, &QToolButton::clicked, this, [this] { Step(UDBtnType::btNext); });
    connect(prev_, &QToolButton::clicked, this, [this] { Step(UDBtnType::btPrev); });
    resize(orientation == Qt::Vertical ? QSize(17, 23) : QSize(30, 17));
    PlaceButtons();
}

void TUpDown::SetAssociate(QLineEdit* edit) {
    // The old edit stops sending its events here before the new one is bound.
    if (associate_) associate_->removeEventFilter(this);
    associate_ = edit;
    if (!associate_) return;
    associate_->installEventFilter(this);
    ShowPosition();
    PlaceBesideAssociate();
}

int TUpDown::Position() {
    if (associate_) {
        if (std::optional<int> v = ParseUpDownText(associate_->text(), min_, max_)) {
            position_ = *v;
            ShowPosition();
        }
    }
    return position_;
}

void TUpDown::SetPosition(int v) {
    position_ = v;
    ShowPosition();
}

void TUpDown::Step(UDBtnType button) {
    // Summed in 64 bits so that a position near INT_MAX plus the increment cannot overflow before
    // the clamp; position 99, increment 5 and range 0..100 give 100.
    std::int64_t p = Position();
    p += button == UDBtnType::btNext ? increment_ : -static_cast<std::int64_t>(increment_);
    p = std::min<std::int64_t>(std::max<std::int64_t>(p, min_), max_);
    position_ = static_cast<int>(p);
    ShowPosition();
    if (OnClick) OnClick(button);
    emit Click(button);
}

bool TUpDown::ApplyTypedValue(bool evenIfUnchanged) {
    if (!associate_) return false;
    const std::optional<int> v = ParseUpDownText(associate_->text(), min_, max_);
    if (!v) {
        ShowPosition();
        return false;
    }
    const bool changed = *v != position_;
    // The button is the direction of the change, as an arrow would have moved.
    const UDBtnType button = *v < position_ ? UDBtnType::btPrev : UDBtnType::btNext;
    position_ = *v;
    ShowPosition();
    // The position and the edit are updated even when no handler runs, so "0050" is shown as "50".
    if (!changed && !evenIfUnchanged) return false;
    if (OnClick) OnClick(button);
    emit Click(button);
    return true;
}

void TUpDown::SetHint(const QString& hint) {
    setToolTip(hint);
    setStatusTip(hint);
    next_->setToolTip(hint);
    prev_->setToolTip(hint);
    next_->setStatusTip(hint);
    prev_->setStatusTip(hint);
}

void TUpDown::ShowPosition() {
    if (associate_) associate_->setText(QString::number(position_));
}

void TUpDown::PlaceButtons() {
    const int w = width(), h = height();
    if (orientation_ == Qt::Vertical) {
        // Vertical: next takes the top half and previous the bottom one with any odd pixel; at the
        // default height of 23 that is 11 and 12.
        next_->setGeometry(0, 0, w, h / 2);
        prev_->setGeometry(0, h / 2, w, h - h / 2);
    } else {
        prev_->setGeometry(0, 0, w / 2, h);
        next_->setGeometry(w / 2, 0, w - w / 2, h);
    }
}

void TUpDown::PlaceBesideAssociate() {
    // Geometry is in parent coordinates, so it only lines up when both widgets share a parent; the
    // width is kept and the height follows the edit.
    if (!associate_ || associate_->parentWidget() != parentWidget()) return;
    const QRect r = associate_->geometry();
    setGeometry(r.right() + 1, r.top(), width(), r.height());
}

void TUpDown::resizeEvent(QResizeEvent*) { PlaceButtons(); }

bool TUpDown::eventFilter(QObject* watched, QEvent* e) {
    if (watched == associate_) {
        if (e->type() == QEvent::Move || e->type() == QEvent::Resize) {
            PlaceBesideAssociate();
        } else if (e->type() == QEvent::KeyPress) {
            // The arrow keys in the bound edit step the up-down as a click would.
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Up) {
                Step(UDBtnType::btNext);
                // Consumed, so the key does not reach the edit.
                return true;
            }
            if (k->key() == Qt::Key_Down) {
                Step(UDBtnType::btPrev);
                return true;
            }
            // Enter is not consumed: after the value is applied, the edit still gets the key.
            if (applyTyped_ && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) ApplyTypedValue(true);
        } else if (e->type() == QEvent::FocusOut && applyTyped_) {
            // A context menu of the edit takes the focus while the user is still typing.
            if (static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason) ApplyTypedValue(false);
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TUpDown::wheelEvent(QWheelEvent* e) {
    // One step per wheel event, whatever its size; horizontal movement is ignored, and accepting
    // the event keeps it from reaching the parent.
    const int dy = e->angleDelta().y();
    if (dy > 0) Step(UDBtnType::btNext);
    if (dy < 0) Step(UDBtnType::btPrev);
    e->accept();
}

TLabeledEdit::TLabeledEdit(QWidget* parent) : QLineEdit(parent) {
    // The label's parent is the edit's parent, so both are placed in the same coordinates.
    EditLabel = new QLabel(parent);
    EditLabel->setBuddy(this);
    PlaceLabel();
}

void TLabeledEdit::SetCaption(const QString& caption) {
    EditLabel->setText(caption);
    EditLabel->adjustSize();
    PlaceLabel();
}

void TLabeledEdit::SetHint(const QString& hint) {
    setToolTip(hint);
    setStatusTip(hint);
}

void TLabeledEdit::PlaceLabel() {
    if (!EditLabel) return;
    EditLabel->adjustSize();
    // The label's bottom sits three pixels above the edit's top, with the left edges aligned.
    EditLabel->move(x(), y() - EditLabel->height() - 3);
}

void TLabeledEdit::moveEvent(QMoveEvent* e) {
    QLineEdit::moveEvent(e);
    PlaceLabel();
}

void TLabeledEdit::showEvent(QShowEvent* e) {
    QLineEdit::showEvent(e);
    EditLabel->setVisible(true);
    PlaceLabel();
}

void TLabeledEdit::hideEvent(QHideEvent* e) {
    QLineEdit::hideEvent(e);
    // The label is hidden only when the edit is really no longer visible; a hide event after which
    // isVisible() still holds leaves the label shown.
    if (!isVisible()) EditLabel->setVisible(false);
}

void TLabeledEdit::changeEvent(QEvent* e) {
    QLineEdit::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) EditLabel->setEnabled(isEnabled());
}

void TLabeledEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    QLineEdit::mouseDoubleClickEvent(e);
    if (OnDblClick) OnDblClick();
}

}  // namespace platform
