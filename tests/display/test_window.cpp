// The graph handlers of the main window, driven through its components.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include "app/appstate.h"
#include "calibration/calibration.h"
#include "display/graphrender.h"
#include "display/hlavneOkno.h"
#include "display/lineswindow.h"
#include "platform/canvas.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/imagewidget.h"
#include "platform/menus.h"
#include "platform/screenfit.h"

namespace {

namespace kp = konstatyapremenne;

void ClickAt(QWidget* w, QPoint p) {
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

class MainWindowGraph : public ::testing::Test {
  protected:
    std::unique_ptr<Thlokno> w;

    void SetUp() override {
        kp::Initialise();
        w = std::make_unique<Thlokno>();
        SetStrip(1070);
    }
    void TearDown() override {
        platform::SetSaveDialogHook(nullptr);
        w.reset();
    }
    void SetStrip(int width) {
        kp::stripWidth = width;
        kp::stripHeight = 1;
        kp::nmMin = 400;
        kp::nmMax = 400 + width;
        kp::ResizeArrays(width, 1);
        w->fallIMG->resize(width, 50);
        w->fallIMG->SetPictureSize(width, 50);
        w->LayoutGraph();
    }
    // Every wave of every column at value n.
    static void Fill(double n) {
        for (auto& s : kp::spectrum) s = {n, n, n, n, n, n, 0};
    }
    QString Status() const { return w->StstBar->currentMessage(); }
    QString Readout() const { return w->Readout(); }
};

TEST_F(MainWindowGraph, LayoutSizesTheGraphAndTheWindow) {
    struct Case {
        double zoom;
        bool dbl, rel;
        int baseY, grafW, grafH, measH;
    } cases[] = {
        {1.0, false, false, 270, 1110, 300, 340}, {2.0, false, false, 525, 1110, 555, 595},
        {1.0, true, false, 560, 2180, 590, 628},  {1.0, false, true, 270, 1110, 560, 600},
        {-2.0, false, false, -495, 1110, 1, 41},  // the image stays valid
    };
    for (const auto& c : cases) {
        kp::verticalZoom = c.zoom;
        w->DoubleMN->setChecked(c.dbl);
        w->relativemn->setChecked(c.rel);
        w->LayoutGraph();
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " double " << c.dbl << " relative " << c.rel);
        EXPECT_EQ(kp::graphBaseY, c.baseY);
        EXPECT_EQ(w->GrafIM->width(), c.grafW);
        EXPECT_EQ(w->GrafIM->height(), c.grafH);
        EXPECT_EQ(w->GrafIM->PictureWidth(), c.grafW);
        EXPECT_EQ(w->GrafIM->PictureHeight(), c.grafH);
        EXPECT_EQ(w->measspgb->height(), c.measH);
        EXPECT_EQ(w->measspgb->width(), 2 * 12 + c.grafW + 6);
        EXPECT_EQ(w->FormClientWidth(), 2 * 24 + 2 * 12 + c.grafW + 6);
        EXPECT_EQ(w->FormClientHeight(), 19 + c.measH + 88 + 80 + 100 + 1);
        EXPECT_EQ(platform::TopOf(w->fallgb), 19 + c.measH + 88 + 80 + 100 - 19 - 88 - 80 - 70);
        EXPECT_EQ(w->fallgb->width(), w->measspgb->width());
        if (c.dbl) {
            EXPECT_EQ(kp::verticalZoom, 1.0);
        }
    }
}

// On the offscreen screen (800 x 600) double size and relative mode lay the
// window out larger than the screen: the window is cut to the screen, menu bar
// and status bar stay in it, the laid-out client area scrolls. Once the layout
// fits again the window takes its laid-out size.
TEST_F(MainWindowGraph, LargeLayoutsFitASmallScreen) {
    const struct RealScreen {
        RealScreen() { platform::SetAvailableAreaForTesting(QRect()); }
        ~RealScreen() { platform::SetAvailableAreaForTesting(QRect(0, 0, 4096, 2160)); }
    } realScreen;
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    w->show();
    QApplication::processEvents();  // what showing the window sets off
    SetStrip(1070);
    const auto inWindow = [this](const QWidget* c) {
        return c->isVisible() && w->rect().contains(QRect(c->mapTo(w.get(), QPoint(0, 0)), c->size()));
    };
    const struct {
        bool dbl, rel;
        int grafW, measH;
    } cases[] = {{true, false, 2180, 628}, {false, true, 1110, 600}, {false, false, 1110, 340}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "double " << c.dbl << " relative " << c.rel);
        kp::verticalZoom = 1.0;
        w->DoubleMN->setChecked(c.dbl);
        w->relativemn->setChecked(c.rel);
        w->LayoutGraph();
        EXPECT_TRUE(avail.contains(w->frameGeometry()));
        EXPECT_TRUE(inWindow(w->HlavneMenu));
        EXPECT_TRUE(inWindow(w->StstBar));
        EXPECT_EQ(w->GrafIM->width(), c.grafW);
        EXPECT_EQ(w->FormClientWidth(), 2 * 24 + 2 * 12 + c.grafW + 6);
        EXPECT_EQ(w->FormClientHeight(), 19 + c.measH + 88 + 80 + 100 + 1);
    }
    SetStrip(300);
    EXPECT_TRUE(avail.contains(w->frameGeometry()));
    EXPECT_EQ(w->width(), w->FormClientWidth());
    EXPECT_EQ(w->FormClientWidth(), 2 * 24 + 2 * 12 + 340 + 6);
}

// The window draws what the pixel tests draw: its redraw runs
// graph::RenderSpectrum with the window's checks, on its own bitmap.
TEST_F(MainWindowGraph, RedrawIsTheSequenceThePixelTestsDraw) {
    for (int k = 0; k < kp::stripWidth; ++k) {
        const double v = 60 + 50 * std::sin(k * 0.05);
        kp::spectrum[static_cast<std::size_t>(k)] = {v, v * 0.8, v * 0.6, v * 0.7, v, v * 0.9, v};
    }
    kp::cursorX = 5000;  // beyond the bitmap: both pull it back the same way
    for (QAction* a : {w->peakdetectmn, w->showmeanmn, w->showbluemn, w->showmaxmn})
        if (!a->isChecked()) a->setChecked(true);
    // One canvas for both, as the window has one: pen, brush and font carry
    // over from one drawing to the next.
    QImage plain;
    platform::Canvas canvas(&plain);
    for (bool doubleSize : {false, true}) {
        SCOPED_TRACE(doubleSize ? "double size" : "zoomable scale");
        w->DoubleMN->setChecked(doubleSize);
        const int cursor = kp::cursorX;
        plain = w->GrafIM->Picture().copy();  // what a redraw leaves alone stays in both
        w->RedrawSpectrum();
        const QImage shown = w->GrafIM->Picture().copy();
        const int clamped = kp::cursorX;

        graph::GraphView view;
        view.relative = w->relativemn->isChecked();
        view.doubleSize = w->DoubleMN->isChecked();
        view.peakDetect = w->peakdetectmn->isChecked();
        view.gridLines = w->graphlinesmn->isChecked();
        view.whiteChecked = w->whitegrafmn->isChecked();
        view.showMean = w->showmeanmn->isChecked();
        view.showReference = w->showreferencemn->isChecked();
        view.showBlue = w->showbluemn->isChecked();
        view.showGreen = w->showgreenmn->isChecked();
        view.showRed = w->showredmn->isChecked();
        view.showMax = w->showmaxmn->isChecked();
        view.showFiltered = w->showfilteredmn->isChecked();
        kp::cursorX = cursor;
        graph::RenderSpectrum(kp::AppState(), canvas, nullptr, view, true);
        EXPECT_EQ(kp::cursorX, clamped);
        EXPECT_TRUE(plain == shown);
    }
}

TEST_F(MainWindowGraph, RedrawShowsTheSpectrumAndTheReadouts) {
    Fill(100);
    kp::samplesPerFrame = 53500;
    kp::mouseX = 45;
    w->RedrawSpectrum();
    EXPECT_EQ(w->livegb->toolTip(), " Total pixels : 53500");
    EXPECT_EQ(w->GrafIM->canvas().Pixel(60, 170), graph::FilteredColour);
    EXPECT_EQ(Readout(), "Mouse at Column: 5   405.0 nm  39.22 %");

    // A click left of the graph removes the cursor, one at graphLeft puts it on column 0.
    ClickAt(w->GrafIM, QPoint(39, 100));
    EXPECT_EQ(kp::cursorX, -1);
    ClickAt(w->GrafIM, QPoint(40, 100));
    EXPECT_EQ(kp::cursorX, 40);
    EXPECT_EQ(kp::cursorY, 100);
    kp::mouseX = -1;
    w->RedrawSpectrum();
    EXPECT_EQ(Readout(), " Cursor at: 400.0 nm   Level: 39.22 %,  Column: 0");
    EXPECT_EQ(QString::fromStdString(kp::statusText), Readout());

    // The wheel with no cursor: up shows it at column 0, down then up leaves none.
    w->measspgbClick();
    w->GrafIMMouseWheelUp();
    EXPECT_EQ(kp::cursorX, 0);
    w->RedrawSpectrum();
    EXPECT_EQ(kp::cursorX, 40);
    w->measspgbClick();
    w->GrafIMMouseWheelDown();
    w->GrafIMMouseWheelUp();
    EXPECT_EQ(kp::cursorX, -1);

    // Over the scale the hint tells the range; with the mouse readout off nothing follows the pointer.
    w->GrafIMMouseMove(10, 50);
    EXPECT_EQ(Readout(), " Intensity 0..255 (0..100%)");
    w->relativemn->setChecked(true);
    w->GrafIMMouseMove(10, 50);
    EXPECT_EQ(Readout(), " Intensity -100..100%)");
    w->ShowMousePosMN->setChecked(false);
    w->ShowMousePosMNClick();
    w->GrafIMMouseMove(300, 50);
    EXPECT_EQ(kp::mouseX, -1);
}

TEST_F(MainWindowGraph, ZoomStepsAccumulateAndKeepTheImageValid) {
    kp::verticalZoom = 1.0;
    for (int i = 0; i < 10; ++i) w->vzoomoutmnClick();
    EXPECT_NE(kp::verticalZoom, 0.0);
    EXPECT_LT(std::fabs(kp::verticalZoom), 1e-15);
    EXPECT_TRUE(Status().startsWith(" Vertical Zoom: ")) << Status().toStdString();
    EXPECT_TRUE(Status().contains('E')) << Status().toStdString();
    w->vzoomoutmnClick();
    EXPECT_LT(kp::verticalZoom, 0.0);
    EXPECT_GE(w->GrafIM->height(), 1);
    Fill(100);
    w->RedrawSpectrum();  // an upside-down graph draws without leaving the bitmap
    w->vzoominmnClick();
    w->vzoominmnClick();
    EXPECT_NEAR(kp::verticalZoom, 0.1, 1e-12);
}

// The zoom texts name the zoom the graph is drawn with: double size keeps it
// at 1 whatever key was pressed, and entering double size resets it.
TEST_F(MainWindowGraph, ZoomTextsFollowTheZoomDrawn) {
    const struct {
        bool dbl;
        QChar key;
        const char* item;
    } rows[] = {
        {false, '3', "Zoom : 3 / 1"},
        {true, '3', "Zoom : 1 / 1"},
        {true, '0', "Zoom : 1 / 1"},
        {false, '0', "Zoom : 0.5 / 1"},
    };
    for (const auto& r : rows) {
        w->DoubleMN->setChecked(r.dbl);
        w->LayoutGraph();
        w->FormKeyPress(r.key);
        SCOPED_TRACE(testing::Message() << "double " << r.dbl << " key " << r.key.toLatin1());
        EXPECT_EQ(w->vertzlevelmn->text().toStdString(), r.item);
        EXPECT_EQ(Status(), QStringLiteral(" Vertical Zoom: ") + QString(r.item).mid(7).chopped(4));
    }
    kp::verticalZoom = 3.0;
    w->DoubleMN->setChecked(false);
    w->LayoutGraph();
    EXPECT_EQ(w->vertzlevelmn->text(), "Zoom : 3 / 1");
    w->DoubleMN->setChecked(true);
    w->LayoutGraph();  // as the double size command's layout message does
    EXPECT_EQ(w->vertzlevelmn->text(), "Zoom : 1 / 1");
}

// Frozen, no frame redraws: a layout that resizes the bitmap draws it again
// at once, at the new size, with no black left beside the old picture.
TEST_F(MainWindowGraph, FrozenLayoutRedrawsTheResizedGraph) {
    SetStrip(100);
    Fill(100);
    kp::graphBackground = kp::clWhite;
    w->RedrawSpectrum();
    w->freezemnClick();
    const platform::Canvas& c = w->GrafIM->canvas();
    for (bool dbl : {true, false}) {
        w->DoubleMN->setChecked(dbl);
        w->LayoutGraph();
        SCOPED_TRACE(dbl ? "double" : "normal");
        ASSERT_EQ(w->GrafIM->PictureWidth(), dbl ? 240 : 140);
        // The far corner is background, not the black of a fresh bitmap.
        EXPECT_EQ(c.Pixel(w->GrafIM->PictureWidth() - 1, w->GrafIM->PictureHeight() - 1), kp::clWhite);
        // The filtered wave at its scale: value 100 doubled, or at zoom 1.
        const int y = dbl ? 560 - 200 : kp::graphBaseY - 100;
        EXPECT_EQ(c.Pixel(kp::graphLeft + (dbl ? 150 : 75), y), graph::FilteredColour);
    }
}

TEST_F(MainWindowGraph, HistoryFreezeRecallAndLive) {
    SetStrip(8);
    for (int n = 1; n <= 3; ++n) {
        Fill(10 * n);
        w->RedrawSpectrum();
    }
    EXPECT_EQ(w->fallIMG->canvas().Pixel(0, 0), platform::RGBToColor(30, 30, 30));
    EXPECT_EQ(w->fallIMG->canvas().Pixel(0, 2), platform::RGBToColor(20, 20, 20));

    Fill(99);  // a frame that never got drawn
    w->freezemnClick();
    EXPECT_TRUE(w->freezemn->isChecked());
    EXPECT_TRUE(kp::menuChecks.freezemn);
    EXPECT_EQ(w->Histla->text(), "1");
    EXPECT_EQ(w->measspgb->title(), " Me&asured Spectra - Frozen! ");
    EXPECT_FALSE(w->histbevel->isHidden());
    EXPECT_EQ(w->histbevel->width(), w->fallIMG->width() + 6);
    EXPECT_EQ(kp::spectrum[0][kp::mean], 30);
    // Frozen redraws push nothing.
    EXPECT_EQ(kp::history[0][0][kp::mean], 30);

    struct Step {
        const char* what;
        int clickRow;  // -1: wheel up, -2: wheel down, -3: Down key
        int line;
        double mean;
    } steps[] = {
        {"click row 2", 2, 2, 10},
        {"wheel up", -1, 1, 20},
        {"wheel up", -1, 0, 30},
        {"wheel up at the top", -1, 0, 30},
        {"wheel down", -2, 1, 20},
        {"click row 49", 49, 49, 0},
        {"Down key at the bottom", -3, 49, 0},
    };
    for (const auto& s : steps) {
        if (s.clickRow >= 0) ClickAt(w->fallIMG, QPoint(3, s.clickRow));
        if (s.clickRow == -1) w->fallIMGMouseWheelUp();
        if (s.clickRow == -2) w->histbevelMouseWheelDown();
        if (s.clickRow == -3) w->FormKeyDown(40);
        EXPECT_EQ(kp::historyLine, s.line) << s.what;
        EXPECT_EQ(kp::spectrum[0][kp::mean], s.mean) << s.what;
        EXPECT_EQ(w->Histla->text(), QString::number(s.line + 1)) << s.what;
        EXPECT_EQ(platform::TopOf(w->histbevel), platform::TopOf(w->fallIMG) + s.line - 1) << s.what;
    }

    w->histlaClick();  // back to live through the toggle box
    EXPECT_FALSE(w->freezemn->isChecked());
    EXPECT_EQ(w->measspgb->title(), " Me&asured Spectra - live ");
    EXPECT_EQ(w->Histla->text(), "&Live");
    EXPECT_TRUE(w->histbevel->isHidden());
    EXPECT_EQ(kp::spectrum[0][kp::mean], 30);

    // While live the lines only change the stored number.
    w->fallIMGMouseWheelUp();
    EXPECT_EQ(kp::spectrum[0][kp::mean], 30);
}

TEST_F(MainWindowGraph, PreviewSwitchBlanksAndHidesTheStrip) {
    w->stripIMG->SetPictureSize(4, 4);
    w->stripIMG->Fill(kp::clWhite);
    w->previewstripmn->setChecked(false);
    w->previewstripmnClick();
    EXPECT_EQ(w->stripIMG->canvas().Pixel(1, 1), kp::clBlack);
    EXPECT_TRUE(w->livegb->isHidden());
    const int before = w->FormClientHeight();
    w->LayoutGraph();
    EXPECT_EQ(w->FormClientHeight(), before - (80 + 10));
}

TEST_F(MainWindowGraph, ReferenceAndRelativeMode) {
    SetStrip(4);
    for (auto& s : kp::spectrum) s = {0, 0, 0, 7.5, 10.5, 20, 0};
    for (auto& s : kp::referenceSpectrum) s = {0, 0, 0, 0, 99, 0, 0};
    w->MenuItem8Click();
    EXPECT_EQ(kp::referenceWave[0], 10);
    EXPECT_TRUE(w->showreferencemn->isChecked());
    w->relativemn->setChecked(true);
    w->MenuItem8Click();  // the base's maximum in relative mode
    EXPECT_EQ(kp::referenceWave[3], 99);
    w->MenuItem10Click();
    EXPECT_EQ(kp::referenceWave[3], 0);

    w->relativemn->setChecked(false);
    w->currtorelativeClick();
    EXPECT_EQ(kp::referenceSpectrum, kp::spectrum);
    w->relativemn->setChecked(true);
    kp::cursorX = 41;
    w->RedrawSpectrum();
    EXPECT_EQ(kp::statusText, " Cursor at: 401.0 nm  Level: 7.84 %,  0.00 %");
    w->MenuItem22Click();
    w->RedrawSpectrum();
    EXPECT_EQ(kp::statusText, " Cursor at: 401.0 nm  Level: 7.84 %,  7.84 %");

    w->relativemn->setChecked(false);
    w->DoubleMN->setChecked(true);
    w->relativemn->setChecked(true);
    w->relativemnClick();
    EXPECT_FALSE(w->DoubleMN->isChecked());
    EXPECT_FALSE(w->DoubleMN->isEnabled());
    w->relativemn->setChecked(false);
    w->relativemnClick();
    EXPECT_TRUE(w->DoubleMN->isEnabled());
    EXPECT_FALSE(w->DoubleMN->isChecked());
}

TEST_F(MainWindowGraph, BackgroundAndColourisationCommands) {
    w->blackgraphmn->setChecked(true);
    w->blackgraphmnClick();
    EXPECT_EQ(kp::graphBackground, kp::clBlack);
    w->MenuItem29->setChecked(true);  // clears the background marks of the same group
    w->MenuItem29Click();
    EXPECT_EQ(kp::colourizedWave, kp::maximum);
    EXPECT_EQ(kp::graphBackground, kp::clBlack);
    w->whitegrafmnClick();  // unchecked: nothing changes
    EXPECT_EQ(kp::graphBackground, kp::clBlack);
    w->MenuItem32Click();
    EXPECT_EQ(kp::colourizedWave, 0);
}

TEST_F(MainWindowGraph, ExportTextImageAndClipboard) {
    SetStrip(3);
    kp::nmMin = 400;
    kp::nmMax = 430;
    kp::videoWidth = 640;
    kp::videoHeight = 480;
    w->camnamemn->setText("Cam");
    for (int c = 0; c < 3; ++c) kp::spectrum[c] = {12.5, 0, 255, double(c), 1.25, -3, 77};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    QString proposed;
    platform::SetSaveDialogHook([&](QFileDialog* d) -> std::optional<QString> {
        proposed = d->selectedFiles().value(0);
        return d == w->savespectrumdg ? dir.filePath("s.txt") : dir.filePath("s.bmp");
    });
    w->savetxtmnClick();
    EXPECT_TRUE(QFileInfo(proposed).fileName().contains(
        QRegularExpression("^ORVEX-spectra_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.txt$")))
        << proposed.toStdString();
    EXPECT_EQ(Status(), "Creating TXT file: " + dir.filePath("s.txt"));
    QFile txt(dir.filePath("s.txt"));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    EXPECT_EQ(txt.readAll().toStdString(),
              ";Device: \tCam\n;Resolution: \t640\xC3\x97"
              "480\n;Spectra: \t3\xC3\x97"
              "1\n"
              ";px\tnm\tB\tG\tR\tmean\tMax\tFiltered\n"
              "0\t400.00\t12.50\t0.00\t255.00\t0.00\t1.25\t-3.00\n"
              "1\t410.00\t12.50\t0.00\t255.00\t1.00\t1.25\t-3.00\n"
              "2\t420.00\t12.50\t0.00\t255.00\t2.00\t1.25\t-3.00\n");

    w->RedrawSpectrum();
    w->saveimgmnClick();
    EXPECT_TRUE(QFileInfo(proposed).fileName().endsWith(".png"));
    QFile bmp(dir.filePath("s.bmp"));
    ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
    EXPECT_EQ(bmp.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    QImage back;
    ASSERT_TRUE(back.load(dir.filePath("s.bmp"), "PNG"));
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), w->GrafIM->Picture());

    w->graphtoclipmnClick();
    EXPECT_EQ(Status(), " Spectra Image copied to clipboard...");
    EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), w->GrafIM->Picture());

    // Cancelling writes nothing.
    platform::SetSaveDialogHook([](QFileDialog*) -> std::optional<QString> { return std::nullopt; });
    QFile::remove(dir.filePath("s.txt"));
    w->savetxtmnClick();
    EXPECT_FALSE(QFile::exists(dir.filePath("s.txt")));
}

// The Lines window lists the lines of the mean wave at their centres, copies
// them as text and puts the cursor on the line of a clicked row.
TEST_F(MainWindowGraph, LinesWindowListsCopiesAndPointsTheCursor) {
    Fill(10);
    for (int c = 0; c < kp::stripWidth; ++c) {  // 1 nm per column from 400 nm
        auto& s = kp::spectrum[static_cast<std::size_t>(c)];
        for (double m : {100.4, 300.7}) s[kp::mean] += 120 * std::exp(-0.5 * (c - m) * (c - m) / 4.0);
    }
    platform::Click(w->showlinesmn);
    ASSERT_NE(w->linesokno, nullptr);
    EXPECT_TRUE(w->linesokno->isVisible());
    QTableWidget* grid = w->linesokno->linesgrid;
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("100.40"));
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("500.40"));
    EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("700.70"));
    // FWHM of sigma 2 columns, 1 nm each; the height above the baseline of the sampled line.
    EXPECT_NEAR(grid->item(1, 2)->text().toDouble(), 2.3548 * 2, 0.1);
    EXPECT_NEAR(grid->item(1, 3)->text().toDouble(), 120, 2);

    w->linesokno->copyBT->click();
    const QStringList text = QApplication::clipboard()->text().split('\n');
    ASSERT_EQ(text.size(), 4);  // header, two lines, the empty rest after the last line feed
    EXPECT_EQ(text[0], QStringLiteral("column\tnm\tfwhm_nm\theight\tsaturated"));
    EXPECT_TRUE(text[2].startsWith(QStringLiteral("300.70\t700.70\t"))) << text[2].toStdString();

    const QRect cell = grid->visualItemRect(grid->item(1, 0));
    ClickAt(grid->viewport(), cell.center());
    EXPECT_EQ(kp::cursorX, kp::graphLeft + 301);
    platform::Click(w->DoubleMN);  // twice as wide: the cursor goes to twice the column
    ClickAt(grid->viewport(), grid->visualItemRect(grid->item(0, 0)).center());
    EXPECT_EQ(kp::cursorX, kp::graphLeft + 201);
    // A line whose core is clipped (a 255 in the strip's pixels) is flagged
    // in its column cell; the other is not.
    EXPECT_EQ(grid->item(0, 0)->toolTip(), "");
    kp::stripHeight = std::max(kp::stripHeight, 1);
    for (std::size_t c = 97; c <= 104; ++c) kp::stripPixels[0][c].r = 255;
    w->linesokno->refreshBT->click();
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_TRUE(grid->item(0, 0)->toolTip().startsWith("Saturated")) << grid->item(0, 0)->toolTip().toStdString();
    EXPECT_NE(grid->item(0, 0)->background().style(), Qt::NoBrush);
    EXPECT_EQ(grid->item(1, 0)->toolTip(), "");
    EXPECT_EQ(grid->item(1, 0)->background().style(), Qt::NoBrush);
    // The copied table says so in its last column.
    w->linesokno->copyBT->click();
    const QStringList flagged = QApplication::clipboard()->text().split('\n');
    ASSERT_EQ(flagged.size(), 4);
    EXPECT_TRUE(flagged[1].endsWith(QStringLiteral("\t1"))) << flagged[1].toStdString();
    EXPECT_TRUE(flagged[2].endsWith(QStringLiteral("\t0"))) << flagged[2].toStdString();
    // A second showing reuses the window.
    TLinesWindow* first = w->linesokno;
    platform::Click(w->showlinesmn);
    EXPECT_EQ(w->linesokno, first);
}

// While the calibration window is open, a click on a line of the graph adds
// the line's centre as the pixel of a new pair; a click beside any line adds
// nothing, and with the window closed a click only sets the cursor.
TEST_F(MainWindowGraph, ClickOnALineAddsItsCentreToTheCalibrationTable) {
    Fill(10);
    for (int c = 0; c < kp::stripWidth; ++c)
        kp::spectrum[static_cast<std::size_t>(c)][kp::mean] += 120 * std::exp(-0.5 * (c - 300.7) * (c - 300.7) / 4.0);
    auto* cal = new Tcalokno();
    const QPoint nearLine(kp::graphLeft + 302, 100), beside(kp::graphLeft + 500, 100);
    ClickAt(w->GrafIM, nearLine);
    EXPECT_EQ(cal->nmsg->Cells(0, 3), "") << "closed: only the cursor moves";
    EXPECT_EQ(kp::cursorX, nearLine.x());
    cal->show();
    ClickAt(w->GrafIM, beside);
    EXPECT_EQ(cal->nmsg->Cells(0, 3), "");
    ClickAt(w->GrafIM, nearLine);
    EXPECT_EQ(cal->nmsg->Cells(0, 3), "300.70");
    delete cal;
}

}  // namespace

namespace {

// The x range (in the client area) of the pixels of row y of image `shot`
// that `marked` accepts, between x0 and x1; {-1, -1} when none.
template <typename Marked>
std::pair<int, int> MarkedRange(const QImage& shot, int y, int x0, int x1, Marked marked) {
    std::pair<int, int> r{-1, -1};
    for (int x = std::max(0, x0); x < std::min(x1, shot.width()); ++x) {
        if (!marked(shot.pixel(x, y))) continue;
        if (r.first < 0) r.first = x;
        r.second = x;
    }
    return r;
}

}  // namespace

// The user resizes the window: the graph is drawn at the image's size (the
// bitmap is the image, nothing is stretched), and the history row and the
// strip show each strip column under the same column of the graph. The
// saturation mark of a single saturated column shows where the graph puts
// it; the history row and the strip are lit at that column alone.
TEST_F(MainWindowGraph, AResizedWindowKeepsHistoryAndStripUnderTheGraphsColumns) {
    SetStrip(640);
    kp::nmMax = 700;  // every column a visible colour
    w->stripIMG->SetPictureSize(640, 40);
    kp::mainStarting = false;  // the window alone, without the camera window's strip
    w->show();
    struct Case {
        bool dbl;
        int dw, dh;  // added to the laid-out window size
    } cases[] = {
        {false, 0, 0},      {false, 1, 0}, {false, 320, 0},  {false, 640, 300},
        {false, -200, -80}, {true, 0, 0},  {true, 333, 120},
    };
    for (const Case& c : cases) {
        w->DoubleMN->setChecked(c.dbl);
        w->LayoutGraph();
        const QSize laid = w->size();
        w->resize(laid.width() + c.dw, laid.height() + c.dh);
        QCoreApplication::processEvents();
        SCOPED_TRACE(testing::Message() << "double " << c.dbl << ", window " << w->width() << " x " << w->height());
        ASSERT_EQ(w->GrafIM->Picture().size(), w->GrafIM->size());
        if (c.dw > 0) {
            EXPECT_GT(w->GrafIM->width(), laid.width() - 2 * 24 - 2 * 12 - 6 - 10);
        }
        QWidget* client = w->ClientArea();
        const int graphY = w->GrafIM->mapTo(client, QPoint(0, 10)).y();
        const int historyY = w->fallIMG->mapTo(client, QPoint(0, 0)).y();
        const int stripY = w->stripIMG->mapTo(client, QPoint(0, 20)).y();
        for (int col : {0, 101, 333, 639}) {
            SCOPED_TRACE(testing::Message() << "column " << col);
            Fill(0);
            kp::spectrum[static_cast<size_t>(col)] = {200, 200, 200, 200, 255, 200, 0};
            w->RedrawSpectrum();
            w->stripIMG->Fill(kp::clBlack);
            for (int y = 0; y < 40; ++y) w->stripIMG->canvas().SetPixel(col, y, kp::clWhite);
            const QImage shot = client->grab().toImage();
            const int left = w->GrafIM->mapTo(client, QPoint(0, 0)).x() + kp::graphLeft;
            const auto graph =
                MarkedRange(shot, graphY, left, client->width(), [](QRgb p) { return p == qRgb(0, 0, 0); });
            const auto lit = [](QRgb p) { return qRed(p) + qGreen(p) + qBlue(p) > 60; };
            const int histLeft = w->fallIMG->mapTo(client, QPoint(0, 0)).x();
            const auto history = MarkedRange(shot, historyY, histLeft, histLeft + w->fallIMG->width(), lit);
            const int stripLeft = w->stripIMG->mapTo(client, QPoint(0, 0)).x();
            const auto strip = MarkedRange(shot, stripY, stripLeft, stripLeft + w->stripIMG->width(), lit);
            ASSERT_GE(graph.first, 0);
            ASSERT_GE(history.first, 0);
            ASSERT_GE(strip.first, 0);
            EXPECT_LE(std::abs(history.first - graph.first), 1) << graph.first << ".." << graph.second;
            EXPECT_LE(std::abs(history.second - graph.second), 1) << history.first << ".." << history.second;
            EXPECT_LE(std::abs(strip.first - graph.first), 1);
            EXPECT_LE(std::abs(strip.second - graph.second), 1);
            // The pointer over that column reads that column.
            kp::mouseX = (graph.first + graph.second) / 2 - w->GrafIM->mapTo(client, QPoint(0, 0)).x();
            kp::cursorX = -1;
            w->RedrawSpectrum();
            EXPECT_TRUE(w->Readout().startsWith(QStringLiteral("Mouse at Column: %1 ").arg(col)))
                << w->Readout().toStdString();
            kp::mouseX = -1;
        }
    }
}
