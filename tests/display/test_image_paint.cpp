// What a frame repaints in the main window: the graph, history and strip
// images are opaque, so updating them every frame must not make the group
// boxes around them repaint (the boxes' frames are the costly part of the
// window); and where a picture does not reach, the image looks exactly as the
// group box behind it would.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPaintEvent>
#include <QRegion>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/appstate.h"
#include "display/hlavneOkno.h"
#include "platform/imagewidget.h"

namespace {

namespace kp = konstatyapremenne;

// Records the paint regions each watched widget receives.
class PaintLog : public QObject {
  public:
    QRegion painted[6];
    QWidget* watched[6] = {};
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            for (int i = 0; i < 6; ++i)
                if (o == watched[i]) painted[i] += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
    void Clear() {
        for (QRegion& r : painted) r = QRegion();
    }
};

void ProcessFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class ImagePaint : public ::testing::Test {
  protected:
    std::unique_ptr<Thlokno> w;

    void SetUp() override {
        kp::Initialise();
        kp::mainStarting = false;  // no other windows: frames are pushed here as the camera window does
        kp::stripWidth = 600;
        kp::stripHeight = 20;
        kp::nmMin = 400;
        kp::nmMax = 1000;
        kp::ResizeArrays(kp::stripWidth, kp::stripHeight);
        w = std::make_unique<Thlokno>();
        // What the strip-table update does for the images.
        w->stripIMG->resize(kp::stripWidth, kp::stripHeight);
        w->stripIMG->SetPictureSize(kp::stripWidth, kp::stripHeight);
        w->fallIMG->resize(kp::stripWidth, w->fallIMG->height());
        w->fallIMG->SetPictureSize(kp::stripWidth, w->fallIMG->height());
        w->LayoutGraph();
        w->show();
        ProcessFor(100);
    }
    void TearDown() override {
        w.reset();
        kp::Release();
    }

    // One camera frame as the main window sees it: new strip pixels in the
    // preview, then the posted redraw (graph and history line).
    void Frame(int n) {
        platform::TImage* s = w->stripIMG;
        for (int y = 0; y < s->PictureHeight(); ++y)
            std::memset(s->ScanLine(y), (n * 37 + y) & 0xff, static_cast<size_t>(s->PictureWidth()) * 4);
        s->Changed();
        for (auto& c : kp::spectrum) c = {double(n % 200), 50, 60, 70, 80, double(n % 150), 0};
        w->RedrawSpectrum();
        QCoreApplication::processEvents();
    }
};

TEST_F(ImagePaint, FramesRepaintTheImagesNotTheirGroupBoxes) {
    struct View {
        const char* name;
        bool doubleSize;
        double zoom;
    } views[] = {{"normal", false, 1.0}, {"double size", true, 1.0}, {"zoom 3", false, 3.0}};
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        w->DoubleMN->setChecked(v.doubleSize);
        kp::verticalZoom = v.zoom;
        w->LayoutGraph();
        ProcessFor(50);

        PaintLog log;
        QWidget* boxes[3] = {w->measspgb, w->fallgb, w->livegb};
        QWidget* images[3] = {w->GrafIM, w->fallIMG, w->stripIMG};
        for (int i = 0; i < 3; ++i) {
            log.watched[i] = boxes[i];
            log.watched[i + 3] = images[i];
            boxes[i]->installEventFilter(&log);
            images[i]->installEventFilter(&log);
        }
        for (int n = 0; n < 30; ++n) {
            Frame(n);
            ProcessFor(5);
        }
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(boxes[i]->objectName().toStdString());
            // The frames did reach the screen ...
            EXPECT_FALSE(log.painted[i + 3].isEmpty());
            // ... without the box repainting anything under its image.
            const QRegion under = log.painted[i] & images[i]->geometry();
            EXPECT_TRUE(under.isEmpty()) << "box repainted " << under.boundingRect().width() << " x "
                                         << under.boundingRect().height() << " under its image";
            boxes[i]->removeEventFilter(&log);
            images[i]->removeEventFilter(&log);
        }
    }
}

TEST_F(ImagePaint, WhereThePictureDoesNotReachTheImageShowsTheBoxBehindIt) {
    // Pictures smaller than their controls, and an empty one; the rest of the
    // control must look as the group box does without the image.
    struct Case {
        const char* name;
        platform::TImage* image;
        int pictureWidth, pictureHeight;
    } cases[] = {
        {"graph, narrower and lower", w->GrafIM, 200, 7},
        {"history, empty picture (stretched)", w->fallIMG, 0, 0},
        {"strip, empty picture (stretched)", w->stripIMG, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.image->SetPictureSize(c.pictureWidth, c.pictureHeight);
        c.image->Fill(0x0000FF);  // red
        QWidget* box = c.image->parentWidget();
        const QRect r = c.image->geometry();
        const QImage with = box->grab(r).toImage();
        c.image->hide();
        const QImage without = box->grab(r).toImage();
        c.image->show();
        ASSERT_EQ(with.size(), without.size());
        int differ = 0, red = 0;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x) {
                const bool inPicture = x < c.pictureWidth && y < c.pictureHeight;
                if (inPicture) {
                    if (with.pixel(x, y) == qRgb(255, 0, 0))
                        ++red;
                    else if (red < 3)
                        ADD_FAILURE() << x << "," << y << " " << std::hex << with.pixel(x, y);
                } else if (with.pixel(x, y) != without.pixel(x, y)) {
                    if (differ++ == 0)
                        ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << with.pixel(x, y)
                                      << " instead of " << without.pixel(x, y);
                }
            }
        EXPECT_EQ(differ, 0);
        // The window may have laid the control out anew meanwhile; what counts
        // is the part of the picture that the control shows.
        EXPECT_EQ(red, std::min(c.pictureWidth, r.width()) * std::min(c.pictureHeight, r.height()));
    }
}

}  // namespace
