// The settings window's layout on a laptop screen and at 150 %: every control
// shown whole inside its group and clear of its neighbours, every field
// named, Tab in reading order; and texts that are longer than their place.
//
// The same tests run once more with QT_SCALE_FACTOR=1.5 (camera_ui_layout_150).
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <algorithm>

#include "app/appstate.h"
#include "camui_fixture.h"
#include "platform/screenfit.h"
#include "platform/updown.h"

namespace camuitest {
namespace {

struct Screen {
    const char* what;
    QRect available;
};
// The screens' areas as the window sees them: a 1366 x 768 laptop with a task
// bar, and 1920 x 1080 at 150 % (1280 x 720 logical pixels) with a panel.
const Screen kScreens[] = {
    {"1366x768", QRect(0, 0, 1366, 740)},
    {"1920x1080 at 150 %", QRect(0, 0, 1280, 688)},
};

struct ScreenArea {
    explicit ScreenArea(const QRect& r) { platform::SetAvailableAreaForTesting(r); }
    ~ScreenArea() { platform::SetAvailableAreaForTesting(QRect(0, 0, 4096, 2160)); }
};

std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}
std::string Text(const QSize& s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

QRect InWindow(const QWidget* w, const QWidget* window) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

// The widgets that hold the controls: the client area and its group boxes.
std::vector<QWidget*> Containers(Tkmokno* k) {
    QWidget* client = k->findChild<QScrollArea*>(QStringLiteral("kmoknoView"))->widget();
    std::vector<QWidget*> all{client};
    for (QGroupBox* g : client->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) all.push_back(g);
    return all;
}

bool TakesTab(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; }

// The controls that Tab can reach (enabled or not), in the window's focus chain.
std::vector<QWidget*> FocusChain(Tkmokno* k) {
    QWidget* client = k->findChild<QScrollArea*>(QStringLiteral("kmoknoView"))->widget();
    std::vector<QWidget*> chain;
    QWidget* w = k->DevCB;
    do {
        if (TakesTab(w) && w->isVisibleTo(k) && client->isAncestorOf(w)) chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != k->DevCB);
    return chain;
}

// Reading order: lines from the top (a control whose top lies above the
// bottom of a line's first control is on that line), each left to right.
std::vector<QWidget*> ReadingOrder(std::vector<QWidget*> ws, const QWidget* window) {
    std::sort(ws.begin(), ws.end(), [window](QWidget* a, QWidget* b) {
        const QRect ra = InWindow(a, window), rb = InWindow(b, window);
        return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
    });
    std::vector<QWidget*> order;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i <= ws.size(); ++i) {
        const bool newLine = i == ws.size() || InWindow(ws[i], window).top() > InWindow(ws[lineStart], window).bottom();
        if (!newLine) continue;
        std::vector<QWidget*> line(ws.begin() + static_cast<std::ptrdiff_t>(lineStart),
                                   ws.begin() + static_cast<std::ptrdiff_t>(i));
        std::sort(line.begin(), line.end(),
                  [window](QWidget* a, QWidget* b) { return InWindow(a, window).left() < InWindow(b, window).left(); });
        order.insert(order.end(), line.begin(), line.end());
        lineStart = i;
    }
    return order;
}

QStringList Names(const std::vector<QWidget*>& ws) {
    QStringList names;
    for (const QWidget* w : ws) names << w->objectName();
    return names;
}

// The label that names w (its buddy), if any.
QLabel* LabelOf(Tkmokno* k, const QWidget* w) {
    for (QLabel* l : k->findChildren<QLabel*>())
        if (l->buddy() == w && !l->text().trimmed().isEmpty()) return l;
    return nullptr;
}

// Whether the whole text of a control shows in its place.
bool TextFits(const QWidget* w) {
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->wordWrap()) return l->heightForWidth(l->width()) <= l->height();
        return l->sizeHint().width() <= l->width() && l->sizeHint().height() <= l->height();
    }
    if (qobject_cast<const QAbstractButton*>(w)) return w->sizeHint().width() <= w->width();
    return true;
}

void ShowActive(Tkmokno* k) {
    k->show();
    k->activateWindow();
    QApplication::setActiveWindow(k);
    ASSERT_TRUE(RunUntil([k] { return k->isActiveWindow(); }));
}

class CameraLayout : public CameraUi {};

// Every control is shown whole, inside its group, clear of its neighbours,
// with its text in full; the window fits the screen and scrolls what does not fit.
TEST_F(CameraLayout, EveryControlIsShownWholeOnLaptopAndHiDpiScreens) {
    for (const Screen& s : kScreens) {
        SCOPED_TRACE(s.what);
        ScreenArea area(s.available);
        StartConnected();
        ShowActive(k);
        QCoreApplication::processEvents();
        EXPECT_TRUE(s.available.contains(k->frameGeometry()));
        int checked = 0;
        for (QWidget* parent : Containers(k)) {
            std::vector<QWidget*> shown;
            for (QWidget* c : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (c->isVisibleTo(k)) shown.push_back(c);
            for (QWidget* c : shown) {
                SCOPED_TRACE(c->objectName().toStdString());
                ++checked;
                EXPECT_FALSE(c->size().isEmpty());
                EXPECT_TRUE(parent->contentsRect().contains(c->geometry()))
                    << Text(c->geometry()) << " in " << parent->objectName().toStdString() << " "
                    << Text(parent->contentsRect());
                EXPECT_TRUE(TextFits(c)) << Text(c->size()) << " for " << Text(c->sizeHint());
                for (QWidget* other : shown) {
                    if (other == c) continue;
                    EXPECT_FALSE(c->geometry().intersects(other->geometry())) << other->objectName().toStdString();
                }
            }
        }
        EXPECT_GT(checked, 60);
        // The exposure assistant's button in particular (it was cut to a sliver).
        EXPECT_GE(k->AutoExposureBT->height(), k->AutoExposureBT->sizeHint().height());
        DestroyWindows();
        kp::Release();
    }
}

// The strip fields are named by captions over them; every control that takes
// the focus is named by its text, a caption or (lists showing their choice) an
// accessible name.
TEST_F(CameraLayout, EveryFieldIsNamed) {
    UseCameras(LampConfig());
    WriteConfig(NoAutoConnect());
    Start();
    ShowActive(k);
    const struct {
        QLineEdit* edit;
        const char* caption;
    } strip[] = {{k->toped, "Top"}, {k->bottomed, "Height"}, {k->lefted, "Left"}, {k->righted, "Width"}};
    for (const auto& f : strip) {
        SCOPED_TRACE(f.caption);
        QLabel* l = LabelOf(k, f.edit);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->text(), QLatin1String(f.caption));
        EXPECT_TRUE(l->isVisible());
        // Over its field, and over no other.
        EXPECT_LE(l->geometry().bottom(), f.edit->geometry().top());
        EXPECT_EQ(l->x(), f.edit->x());
    }
    for (QWidget* w : FocusChain(k)) {
        SCOPED_TRACE(w->objectName().toStdString());
        const auto* b = qobject_cast<QAbstractButton*>(w);
        EXPECT_TRUE((b && !b->text().isEmpty()) || LabelOf(k, w) || !w->accessibleName().isEmpty());
    }
}

// The focus chain reads the window row by row, and Tab follows it over the
// controls that are enabled.
TEST_F(CameraLayout, TabFollowsTheReadingOrder) {
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected" : "no camera");
        StartWithCamera(connected);
        ShowActive(k);
        const std::vector<QWidget*> chain = FocusChain(k);
        EXPECT_EQ(Names(chain), Names(ReadingOrder(chain, k)));
        EXPECT_EQ(chain.size(), 29u);

        std::vector<QWidget*> enabled;
        for (QWidget* w : chain)
            if (w->isEnabled()) enabled.push_back(w);
        k->DevCB->setFocus();
        ASSERT_TRUE(RunUntil([this] { return k->DevCB->hasFocus(); }));
        std::vector<QWidget*> visited;
        for (std::size_t i = 0; i <= enabled.size(); ++i) {
            visited.push_back(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        enabled.push_back(k->DevCB);  // round to the start
        EXPECT_EQ(Names(visited), Names(enabled));
        DestroyWindows();
        kp::Release();
    }
}

// The caption of a strip that leaves the frame is longer than a line: it
// wraps and shows whole. A status text wider than the bar is its tooltip.
TEST_F(CameraLayout, LongTextsShowWhole) {
    Settings s;  // 220 + 1070 columns on a frame of 1280: some are black
    StartConnected(s);
    ShowActive(k);
    ASSERT_TRUE(RunUntil([this] { return k->VideoInfoL->text().contains(QStringLiteral("columns black")); }));
    EXPECT_TRUE(TextFits(k->VideoInfoL));
    EXPECT_TRUE(k->VideoInfoL->toolTip().isEmpty());

    const QString longText = QStringLiteral(" Spectrum picture: /home/someone/measurements/2026/december/lamps/") +
                             QStringLiteral("mercury-argon-calibration-lamp-behind-the-grating.png (1280\u00D7720 px)");
    k->SetStatusText(longText);
    EXPECT_EQ(k->StatusBar->toolTip(), longText);
    k->SetStatusText(QStringLiteral("Set to:5"));
    EXPECT_TRUE(k->StatusBar->toolTip().isEmpty());
}

}  // namespace
}  // namespace camuitest
