#include "platform/forms.h"

#include <QEvent>
#include <QGroupBox>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QVariant>
#include <QWidget>

namespace platform {
namespace {

const char* const kAnchorsProperty = "orvexAnchors";

// Watches one parent and shifts or stretches its anchored children by the
// change of its size since the last time it looked.
class AnchorWatcher : public QObject {
  public:
    explicit AnchorWatcher(QWidget* parent) : QObject(parent), parent_(parent), last_(parent->size()) {
        setObjectName(QStringLiteral("orvexAnchorWatcher"));
        parent->installEventFilter(this);
    }

    void Apply() {
        const QSize now = parent_->size();
        const int dw = now.width() - last_.width();
        const int dh = now.height() - last_.height();
        last_ = now;
        if (dw == 0 && dh == 0) return;
        for (QObject* o : parent_->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow()) continue;
            const int a = AnchorsOf(w);
            QRect r = w->geometry();
            if ((a & akRight) && (a & akLeft))
                r.setWidth(r.width() + dw);
            else if (a & akRight)
                r.translate(dw, 0);
            if ((a & akBottom) && (a & akTop))
                r.setHeight(r.height() + dh);
            else if (a & akBottom)
                r.translate(0, dh);
            if (r.width() < 0) r.setWidth(0);
            if (r.height() < 0) r.setHeight(0);
            if (r != w->geometry()) w->setGeometry(r);
        }
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parent_ && e->type() == QEvent::Resize) Apply();
        return false;
    }

  private:
    QWidget* parent_;
    QSize last_;
};

AnchorWatcher* WatcherOf(QWidget* parent, bool create) {
    auto* w = parent->findChild<AnchorWatcher*>(QStringLiteral("orvexAnchorWatcher"), Qt::FindDirectChildrenOnly);
    if (!w && create) w = new AnchorWatcher(parent);
    return w;
}

}  // namespace

QPoint ClientOrigin(const QWidget* parent) {
    if (qobject_cast<const QGroupBox*>(parent)) return parent->contentsRect().topLeft();
    return QPoint(0, 0);
}

void SetBounds(QWidget* child, int left, int top, int width, int height) {
    const QPoint o = ClientOrigin(child->parentWidget());
    child->setGeometry(o.x() + left, o.y() + top, width < 0 ? 0 : width, height < 0 ? 0 : height);
}

int LeftOf(const QWidget* child) { return child->x() - ClientOrigin(child->parentWidget()).x(); }
int TopOf(const QWidget* child) { return child->y() - ClientOrigin(child->parentWidget()).y(); }

void SetLeft(QWidget* child, int left) { child->move(ClientOrigin(child->parentWidget()).x() + left, child->y()); }
void SetTop(QWidget* child, int top) { child->move(child->x(), ClientOrigin(child->parentWidget()).y() + top); }

void SetHint(QWidget* w, const QString& hint) {
    // Some hints are set again with every frame; setting a tip sends a change
    // event even when the text is the same.
    if (w->toolTip() != hint) w->setToolTip(hint);
    if (w->statusTip() != hint) w->setStatusTip(hint);
}

void SetAnchors(QWidget* child, int anchors) {
    if (QWidget* p = child->parentWidget()) {
        // A change of the parent's size not yet applied still moves the
        // children by their old anchors; the new ones count from now on.
        if (AnchorWatcher* w = WatcherOf(p, false))
            w->Apply();
        else
            WatcherOf(p, true);
    }
    child->setProperty(kAnchorsProperty, anchors);
}

int AnchorsOf(const QWidget* child) {
    const QVariant v = child->property(kAnchorsProperty);
    return v.isValid() ? v.toInt() : (akLeft | akTop);
}

void ApplyAnchors(QWidget* parent) {
    if (AnchorWatcher* w = WatcherOf(parent, false)) w->Apply();
}

}  // namespace platform
