// Keeping windows on the screen when they open.
//
// A window centred on the main window, or put at a fixed place, can reach past
// the screen's edge (a tall window over a main window near the top opens with
// its title bar and menu above the screen). The windows are placed through
// these functions, which move them as little as needed to lie wholly on the
// screen that holds the main window. GUI thread only.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QMainWindow;
class QString;
class QWidget;

namespace platform {

// The frame rectangle `frame` (title bar and border included) moved by the
// least distance that puts it inside `available` (a screen's available
// geometry). Its size is kept. A frame wider or taller than the screen is put
// at the screen's left or top edge, so that its title bar and menu stay on it.
// An empty `available` leaves the frame where it is.
QRect FitOnScreen(const QRect& frame, const QRect& available);

// Moves the top-level window w so that its frame's top-left corner is as near
// to frameTopLeft as the screen holding `anchor` allows (the primary screen
// when anchor is null). Before w has been shown its frame is not known yet;
// the anchor's frame margins stand in for it.
void PlaceOnScreen(QWidget* w, QPoint frameTopLeft, const QWidget* anchor);

// Centres the top-level window w on the frame of `anchor` (normally the main
// window), then keeps it on the anchor's screen as PlaceOnScreen does.
void PlaceCentredOn(QWidget* w, const QWidget* anchor);

// The size to give the inside of a window (frame excluded) whose content
// wants `wanted`, on a screen with the available area `available`, the frame
// adding `frame` around it: `wanted`, cut in each direction to what the
// screen holds. Where it is cut, the window scrolls or scales its content.
// An empty `available` leaves `wanted` as it is.
QSize FitSize(const QSize& wanted, const QRect& available, const QMargins& frame);

// FitSize for the top-level window w on the screen holding `anchor` (w's own
// screen once it is shown, else the primary screen when anchor is null). The
// frame is w's own once it has one, else the anchor's, else a usual title
// bar and border.
QSize FitSizeFor(const QWidget* w, const QSize& wanted, const QWidget* anchor);

// The available area of the screen holding `anchor` (see FitSizeFor).
QRect AvailableAreaOf(const QWidget* anchor);

// Makes a new client widget named `clientName` the content of w, inside a
// frameless scroll area named `viewName` that takes no focus: on a screen too
// small for the window the content scrolls between the menu bar and the
// status bar, which stay in reach. Returns the client widget.
QWidget* SetScrollingClient(QMainWindow* w, const QString& viewName, const QString& clientName);

// Tests lay out windows as if the screen offered `area`; an empty rectangle
// returns to the real screens.
void SetAvailableAreaForTesting(const QRect& area);

}  // namespace platform
