#include "platform/screenfit.h"

#include <QFrame>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMargins>
#include <QScreen>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace platform {

namespace {

QRect testArea;

// One axis: the start position of a span of `length` inside [lo, lo + room).
int FitSpan(int start, int length, int lo, int room) {
    if (length >= room) return lo;                              // too long: its start (title bar) stays on
    if (start < lo) return lo;                                  // sticks out before the start
    if (start + length > lo + room) return lo + room - length;  // or past the end
    return start;
}

QScreen* ScreenOf(const QWidget* anchor) {
    if (anchor) {
        if (QScreen* s = QGuiApplication::screenAt(anchor->frameGeometry().center())) return s;
        if (const QWindow* h = anchor->windowHandle())
            if (h->screen()) return h->screen();
    }
    return QGuiApplication::primaryScreen();
}

// Title bar and border around the client area of w: its own once it has been
// shown with a frame, else those of the anchor, which the same window
// manager decorates alike.
QMargins FrameMargins(const QWidget* w, const QWidget* anchor) {
    if (!w) return QMargins();
    const auto margins = [](const QWidget* x) {
        const QRect f = x->frameGeometry(), g = x->geometry();
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
    };
    const QMargins own = margins(w);
    if (!own.isNull() || !anchor) return own;
    return margins(anchor);
}

}  // namespace

QRect FitOnScreen(const QRect& frame, const QRect& available) {
    if (available.width() <= 0 || available.height() <= 0) return frame;
    const int x = FitSpan(frame.x(), frame.width(), available.x(), available.width());
    const int y = FitSpan(frame.y(), frame.height(), available.y(), available.height());
    return QRect(QPoint(x, y), frame.size());
}

QSize FitSize(const QSize& wanted, const QRect& available, const QMargins& frame) {
    if (available.width() <= 0 || available.height() <= 0) return wanted;
    const int roomW = std::max(1, available.width() - frame.left() - frame.right());
    const int roomH = std::max(1, available.height() - frame.top() - frame.bottom());
    return QSize(std::min(wanted.width(), roomW), std::min(wanted.height(), roomH));
}

QRect AvailableAreaOf(const QWidget* anchor) {
    if (!testArea.isEmpty()) return testArea;
    const QScreen* screen = ScreenOf(anchor);
    return screen ? screen->availableGeometry() : QRect();
}

QSize FitSizeFor(const QWidget* w, const QSize& wanted, const QWidget* anchor) {
    QMargins m = FrameMargins(w, anchor);
    // Not decorated yet and nothing to go by: room for a usual title bar.
    // (The offscreen platform never decorates a window.)
    if (m.isNull() && !(w && w->isVisible()) && QGuiApplication::platformName() != QLatin1String("offscreen"))
        m = QMargins(2, 32, 2, 2);
    return FitSize(wanted, AvailableAreaOf(anchor ? anchor : (w && w->isVisible() ? w : nullptr)), m);
}

void SetAvailableAreaForTesting(const QRect& area) { testArea = area; }

void PlaceOnScreen(QWidget* w, QPoint frameTopLeft, const QWidget* anchor) {
    if (!w) return;
    const QMargins m = FrameMargins(w, anchor);
    const QRect frame(frameTopLeft, w->size().grownBy(m));
    const QRect available = AvailableAreaOf(anchor);
    const QRect fitted = available.isEmpty() ? frame : FitOnScreen(frame, available);
    // A top-level window's position is that of its frame.
    w->move(fitted.topLeft());
}

void PlaceCentredOn(QWidget* w, const QWidget* anchor) {
    if (!w || !anchor) return;
    const QMargins m = FrameMargins(w, anchor);
    const QSize size = w->size().grownBy(m);
    const QPoint c = anchor->frameGeometry().center();
    PlaceOnScreen(w, QPoint(c.x() - size.width() / 2, c.y() - size.height() / 2), anchor);
}

QWidget* SetScrollingClient(QMainWindow* w, const QString& viewName, const QString& clientName) {
    auto* view = new QScrollArea(w);
    view->setObjectName(viewName);
    view->setFrameShape(QFrame::NoFrame);
    view->setFocusPolicy(Qt::NoFocus);  // keys go to the controls and the window, as without it
    view->setWidgetResizable(true);
    auto* client = new QWidget;
    client->setObjectName(clientName);
    view->setWidget(client);
    w->setCentralWidget(view);
    return client;
}

}  // namespace platform
