// The calibration window offscreen: the table, its row commands and limit,
// the generation's messages, the plot's pixels and the mouse readout.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <functional>
#include <random>

#include "app/appstate.h"
#include "app/configuration.h"
#include "calibration/autocalibrate.h"
#include "calibration/calibration.h"
#include "core/numfmt.h"
#include "platform/canvas.h"
#include "platform/dialogs.h"
#include "platform/imagewidget.h"
#include "platform/screenfit.h"
#include "real_spectra.h"

namespace {

// The area main() lays the windows out in: large enough for all of them.
const QRect kLargeScreen(0, 0, 4096, 2160);

struct Box {
    bool shown = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Runs action; the message box it shows (through the program's one message
// route) is read instead of shown. More than one box is a fault.
Box RunCatchingBox(const std::function<void()>& action) {
    Box box;
    platform::SetMessageHook([&box](const platform::ShownMessage& m) {
        EXPECT_FALSE(box.shown) << "a second box: " << m.text.toStdString();
        box.shown = true;
        box.title = m.caption;
        box.text = m.text;
        box.icon = m.icon;
    });
    action();
    platform::SetMessageHook(nullptr);
    return box;
}

class CalibrationWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        kp::Initialise();
        kp::nmMin = 400;
        kp::nmMax = 850;
        kp::stripWidth = 640;
        w = new Tcalokno;
    }
    void TearDown() override {
        delete w;
        kp::Release();
    }
    void SetTable(const std::vector<std::pair<QString, QString>>& rows) {
        w->nmsg->SetRowCount(static_cast<int>(rows.size()) + 1);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            w->nmsg->SetCells(0, static_cast<int>(i) + 1, rows[i].first);
            w->nmsg->SetCells(1, static_cast<int>(i) + 1, rows[i].second);
        }
    }
    // The mean wave of the real fluorescent lamp (800 columns) as the spectrum.
    void ShowFluorescentLamp() {
        const std::vector<double> wave = realspectra::LoadWave("cfl-pointsadded.txt");
        ASSERT_EQ(wave.size(), 800u);
        kp::stripWidth = 800;
        kp::ResizeArrays(800, 1);
        for (std::size_t c = 0; c < wave.size(); ++c) kp::spectrum[c][kp::mean] = wave[c];
    }
    // The simulated camera's lamp (tests/simcam/lamp.cfg: column 0 of the
    // strip is frame column 220, 450 nm over 1070 columns, exactly straight)
    // with the fluorescent lines it lacks (Hg 404.7, Tb 543.5, Eu 587.6 and
    // 631.0) so that the fluorescent list holds for it, and the camera's noise.
    void ShowDemoLamp() {
        const struct {
            double nm, intensity;
        } lines[] = {{404.6565, 0.3}, {435.8335, 0.70}, {487.7, 0.45}, {543.5, 0.3},  {546.075, 1.00}, {576.961, 0.40},
                     {587.6, 0.3},    {611.6, 0.90},    {631.0, 0.3},  {656.3, 0.35}, {706.5, 0.25}};
        kp::stripWidth = 1070;
        kp::ResizeArrays(1070, 1);
        std::mt19937 noise(7);
        for (int c = 0; c < 1070; ++c) {
            double v = 10 + 6.0 * (static_cast<double>(noise() % 1000) / 1000.0 - 0.5);
            for (const auto& l : lines) {
                const double centre = (l.nm - 400) * 1070.0 / 450.0;
                v += 200 * l.intensity * std::exp(-0.5 * std::pow((c - centre) / 2.5, 2));
            }
            kp::spectrum[static_cast<std::size_t>(c)][kp::mean] = v;
        }
    }
    QStringList Column(int col) const {
        QStringList out;
        for (int r = 0; r < w->nmsg->RowCount(); ++r) out << w->nmsg->Cells(col, r);
        return out;
    }
    Tcalokno* w = nullptr;
};

TEST_F(CalibrationWindow, StartsWithTheDesignTableAndComponents) {
    EXPECT_EQ(kp::calokno, w);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), " Calibration ");
    EXPECT_EQ(Column(0), QStringList({"pixel", "10", "24", ""}));
    EXPECT_EQ(Column(1), QStringList({"nm", "400", "424", ""}));
    EXPECT_FALSE(w->smoothmn->isChecked());
    EXPECT_TRUE(w->smoothmn->isCheckable());
    EXPECT_EQ(w->generateBT->text(), "Generate");
    // Right of the table and below the fit's summary, as designed or further.
    EXPECT_EQ(w->curvpan->size(), QSize(592, 432));
    EXPECT_GE(w->curvpan->x(), 216);
    EXPECT_GE(w->curvpan->y(), 32);
    EXPECT_EQ(w->fitlab->geometry().bottom() + 3, w->curvpan->y());
    // Pixel, nm and the residual column of a fit, as wide as their numbers
    // need; the residual plot under them.
    EXPECT_EQ(w->nmsg->y(), 104 + w->curvpan->y() - 32);
    EXPECT_LE(w->nmsg->geometry().right(), w->curvpan->x());
    EXPECT_EQ(w->residpan->x(), w->nmsg->x());
    EXPECT_EQ(w->residpan->width(), w->nmsg->width());
    EXPECT_GT(w->residpan->y(), w->nmsg->geometry().bottom());
    EXPECT_EQ(w->residpan->geometry().bottom(), w->nmsg->y() + 365 - 1);
    EXPECT_EQ(w->modelCB->currentIndex(), 0);  // the curve through the pairs
    for (const char* name : {"nmsg", "generateBT", "curvpan", "calstb", "closemn", "MenuItem3", "MenuItem2", "smoothmn",
                             "PlotCcurvemn", "calcamwmn"})
        EXPECT_NE(w->findChild<QObject*>(name), nullptr) << name;
}

TEST_F(CalibrationWindow, InsertAndDeleteRowAtTheCurrentRow) {
    w->nmsg->SetRow(2);
    w->MenuItem3->trigger();
    EXPECT_EQ(Column(0), QStringList({"pixel", "10", "0", "24", ""}));
    EXPECT_EQ(Column(1), QStringList({"nm", "400", "0", "424", ""}));

    w->nmsg->SetRow(1);
    w->MenuItem2->trigger();
    EXPECT_EQ(Column(0), QStringList({"pixel", "0", "24", ""}));
}

TEST_F(CalibrationWindow, MovingDownPastTheLastRowAddsARow) {
    w->nmsg->SetRow(3);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(w->nmsg, &down);
    EXPECT_EQ(w->nmsg->RowCount(), 5);
    EXPECT_EQ(w->nmsg->Row(), 4);

    // Typing into the new row and pressing Down keeps the text and adds a row.
    w->nmsg->SetCells(0, 4, "");
    w->nmsg->editItem(w->nmsg->item(3, 0));
    auto* editor = w->nmsg->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("31");
    QApplication::sendEvent(editor, &down);
    EXPECT_EQ(w->nmsg->Cells(0, 4), "31");
    EXPECT_EQ(w->nmsg->RowCount(), 6);
}

// Any insertion that would make 51 rows is refused with "Too many rows!" and
// leaves the table as it was: every pair, in place, and the current row.
TEST_F(CalibrationWindow, TheTableKeepsAtMostFiftyRows) {
    auto menu = [](Tcalokno* w) { w->MenuItem3->trigger(); };
    auto downKey = [](Tcalokno* w) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(w->nmsg, &down);
    };
    const struct {
        const char* how;
        std::function<void(Tcalokno*)> insert;
        int current;
    } inserts[] = {{"menu, last row", menu, 49},
                   {"menu, middle row", menu, 20},
                   {"menu, first row", menu, 1},
                   {"down key", downKey, 49}};
    for (const auto& in : inserts) {
        SCOPED_TRACE(in.how);
        std::vector<std::pair<QString, QString>> pairs;
        for (int i = 1; i <= 49; ++i) pairs.emplace_back(QString::number(10 * i), QString::number(400 + i));
        SetTable(pairs);
        w->nmsg->SetRow(in.current);
        const QStringList pixels = Column(0), nms = Column(1);
        const Box box = RunCatchingBox([&] { in.insert(w); });
        EXPECT_TRUE(box.shown);
        EXPECT_EQ(box.text, "Too many rows!");
        EXPECT_EQ(box.title, "ORVEX");
        EXPECT_EQ(box.icon, QMessageBox::NoIcon);
        EXPECT_EQ(w->nmsg->RowCount(), 50);
        EXPECT_EQ(Column(0), pixels);
        EXPECT_EQ(Column(1), nms);
        EXPECT_EQ(w->nmsg->Row(), in.current);
    }
    // Just below the limit the row is kept without a message.
    w->nmsg->SetRowCount(49);
    w->nmsg->SetRow(48);
    const Box box = RunCatchingBox([&] { w->MenuItem3->trigger(); });
    EXPECT_FALSE(box.shown);
    EXPECT_EQ(w->nmsg->RowCount(), 50);
}

TEST_F(CalibrationWindow, GenerateCleansTheTableAndPlotsTheCurve) {
    SetTable({{"10", "400"}, {"24", "424,0"}, {"30", ""}, {"", ""}});
    const Box box = RunCatchingBox([&] { w->generateBT->click(); });
    EXPECT_FALSE(box.shown) << box.text.toStdString();
    EXPECT_EQ(Column(0), QStringList({"pixel", "10", "24"}));
    EXPECT_EQ(Column(1), QStringList({"nm", "400", "424.0"}));
    EXPECT_DOUBLE_EQ(kp::calibratedNm[10], 400);
    EXPECT_DOUBLE_EQ(kp::calibratedNm[24], 424);
    EXPECT_NEAR(kp::calibratedNm[639], 850, 1e-9);
    EXPECT_EQ(w->curvpan->height(), 502);  // plotted: 400..850 nm
}

TEST_F(CalibrationWindow, GenerateRefusesBadRowsWithTheirCells) {
    struct Case {
        QString pixel, nm;
        QString text;
    };
    const std::vector<Case> cases = {
        {"20", "0,5", "Incorrect data: 20 0.5\n\n Calibration Aborted!"},
        {"-3", "410", "Incorrect data: -3 410\n\n Calibration Aborted!"},
        {"abc", "410", "Incorrect data: abc 410\n\n Calibration Aborted!"},
    };
    for (const Case& c : cases) {
        kp::calibratedNm.fill(0);
        kp::calibratedNm[0] = 123;  // an older curve, to be kept
        SetTable({{"10", "400"}, {c.pixel, c.nm}, {"30", "440"}});
        w->nmsg->SetRow(3);
        const Box box = RunCatchingBox([&] { w->generateBT->click(); });
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.title, "ORVEX");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(w->nmsg->Row(), 2) << c.text.toStdString();
        EXPECT_DOUBLE_EQ(kp::calibratedNm[0], 123);
    }
}

// The window's other refusals reach the user in the same error box, and the
// curve in use stays.
TEST_F(CalibrationWindow, GenerateShowsEveryOtherRefusal) {
    struct Case {
        std::vector<std::pair<QString, QString>> rows;
        int stripWidth;
        QString text;
    };
    const std::vector<Case> cases = {
        {{{"5", ""}}, 640, "No calibration pairs entered.\n\n Calibration Aborted!"},
        {{{"0", "400"}, {"2999", "500"}, {"0", "450"}, {"2999", "600"}},
         640,
         "Pixels must increase from row to row: 0 450\n\n Calibration Aborted!"},
        {{{"10", "400"}},
         0,
         "The strip is 0 columns wide; a calibration curve needs 1 to 3002.\n\n Calibration Aborted!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        kp::calibratedNm.fill(0);
        kp::calibratedNm[0] = 123;
        kp::stripWidth = c.stripWidth;
        SetTable(c.rows);
        const Box box = RunCatchingBox([&] { w->generateBT->click(); });
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.title, "ORVEX");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_DOUBLE_EQ(kp::calibratedNm[0], 123);
    }
}

// A polynomial through pairs with decimal pixels: the curve follows the
// fit at every column (Minimum and Maximum no longer pin its ends), the
// table shows each pair's residual and the window the RMS and both ends.
TEST_F(CalibrationWindow, FittedModelFillsTheCurveResidualsAndSummary) {
    const auto truth = [](double x) { return 380.0 + 0.7 * x + 1.0e-4 * x * x; };
    SetTable(
        {{"20.25", "394.23"}, {"150,5", "487.62"}, {"300.75", "599.57"}, {"450.5", "715.65"}, {"600.1", "836.08"}});
    w->modelCB->setCurrentIndex(2);
    const Box box = RunCatchingBox([&] { w->generateBT->click(); });
    EXPECT_FALSE(box.shown) << box.text.toStdString();
    ASSERT_TRUE(w->fit.ok);
    EXPECT_EQ(w->fit.order, 2);
    EXPECT_EQ(w->nmsg->Cells(0, 2), "150.5");  // commas cleaned as for the pieces
    for (int c : {0, 100, 639}) EXPECT_NEAR(kp::calibratedNm[static_cast<std::size_t>(c)], truth(c), 0.02) << c;
    EXPECT_EQ(kp::calibratedNm[640], kp::calibratedNm[639]);  // the entries past the strip repeat the last column
    EXPECT_NEAR(kp::calibratedNm[0], 380.0, 0.02);            // not nmMin = 400
    // The residuals: fitted minus given, two decimals with a sign.
    for (int r = 1; r <= 5; ++r) {
        const QString cell = w->nmsg->Cells(2, r);
        EXPECT_TRUE(cell.startsWith('+') || cell.startsWith('-')) << cell.toStdString();
        EXPECT_NEAR(cell.toDouble(), w->fit.residuals[static_cast<std::size_t>(r - 1)], 0.005);
        EXPECT_LT(std::fabs(cell.toDouble()), 0.02);
    }
    const QString summary = w->fitlab->text();
    EXPECT_TRUE(summary.startsWith("Order 2 through 5 pairs: RMS 0.0")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("380.0")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("at column 639")) << summary.toStdString();

    // Back to the pieces (whole pixels): the residuals and the summary go.
    SetTable({{"10", "410"}, {"600", "836"}});
    w->modelCB->setCurrentIndex(0);
    const Box pieces = RunCatchingBox([&] { w->generateBT->click(); });
    EXPECT_FALSE(pieces.shown) << pieces.text.toStdString();
    EXPECT_FALSE(w->fit.ok);
    EXPECT_EQ(w->nmsg->Cells(2, 1), "");
    EXPECT_EQ(w->fitlab->text(), "");
    EXPECT_DOUBLE_EQ(kp::calibratedNm[0], 400);
}

// A fit read from the configuration names the last column of the strip it
// was stored for, not of whatever strip is set up when it is read (none at
// start): the summary after a restart is the one before.
TEST_F(CalibrationWindow, StoredFitSummaryNamesTheStoredStrip) {
    SetTable({{"20.5", "394.2"}, {"300", "599.6"}, {"450.25", "715.7"}, {"600", "836"}});
    w->modelCB->setCurrentIndex(2);
    w->generateBT->click();
    ASSERT_TRUE(w->fit.ok);
    const QString summary = w->fitlab->text();
    EXPECT_TRUE(summary.endsWith(QString::fromStdString(numfmt::Format("%.2f nm at column 639", w->fit.Evaluate(639)))))
        << summary.toStdString();
    const calibration::PolyFit fit = w->fit;
    const std::vector<calibration::CalPair> pairs = w->fitPairs;

    delete w;
    kp::stripWidth = 0;
    w = new Tcalokno;
    w->SetFit(fit, pairs, 640);
    EXPECT_EQ(w->fitlab->text(), summary);
    EXPECT_EQ(w->modelCB->currentIndex(), 2);
}

// The calibration window holds the table and the fit of the configuration
// by itself: with no camera or main window open they are saved through the
// application's configuration (without a proposed pair the user unticked)
// and come back into a new window as they were. Once the window is gone the
// configuration no longer asks it.
TEST_F(CalibrationWindow, TableAndFitGoThroughTheConfigurationWithoutTheOtherWindows) {
    SetTable({{"20.5", "394.2"}, {"300", "599.6"}, {"450.25", "715.7"}, {"600", "836"}});
    w->modelCB->setCurrentIndex(2);
    w->generateBT->click();
    ASSERT_TRUE(w->fit.ok);
    const int proposed = w->nmsg->RowCount();
    w->nmsg->SetRowCount(proposed + 1);
    w->nmsg->SetCells(0, proposed, QStringLiteral("777"));
    w->nmsg->SetCells(1, proposed, QStringLiteral("901"));
    w->nmsg->SetUseMark(proposed, false);

    const storage::ConfigValues out = app::Config().Gather();
    EXPECT_EQ(out.calFit.order, 2);
    EXPECT_EQ(out.calFit.pairs.size(), 4u);
    ASSERT_GE(out.nmsg.size(), 5u);
    EXPECT_EQ(out.nmsg[1], (storage::CalGridRow{"20.5", "394.2"}));
    for (const storage::CalGridRow& row : out.nmsg) EXPECT_NE(row[0], "777") << "an unticked pair is saved";
    EXPECT_EQ(out.name, "") << "no camera window, no camera";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath(QStringLiteral("cal.orvex")).toStdString();
    ASSERT_TRUE(app::Config().Save(file).ok);

    delete w;
    w = nullptr;
    const storage::ConfigValues without = app::Config().Gather();
    EXPECT_EQ(without.nmsg, storage::DesignCalGrid());
    EXPECT_TRUE(without.calFit == storage::CalFitValues{});

    w = new Tcalokno;
    app::Config().Load(file);
    EXPECT_EQ(w->modelCB->currentIndex(), 2);
    storage::ConfigValues back;
    w->TakeConfiguration(back);
    storage::CalGrid expected = out.nmsg;
    expected.push_back({"", ""});  // the row to type the next pair into
    EXPECT_EQ(back.nmsg, expected);
    EXPECT_TRUE(back.calFit == out.calFit);
}

// A fit that cannot be made says why and keeps the curve and the fit in use.
TEST_F(CalibrationWindow, RefusedFitKeepsThePreviousCurve) {
    SetTable({{"20", "394"}, {"300", "599.6"}, {"600", "836"}});
    w->modelCB->setCurrentIndex(1);
    w->generateBT->click();
    ASSERT_TRUE(w->fit.ok);
    const auto curve = kp::calibratedNm;
    const calibration::PolyFit before = w->fit;
    struct Case {
        int order;
        std::vector<std::pair<QString, QString>> rows;
        const char* says;
        int badRow;
    } cases[] = {
        {3, {{"20", "394"}, {"300", "599.6"}, {"600", "836"}}, "at least 4", -1},  // too few pairs for order 3
        {2, {{"20", "394"}, {"100", "700"}, {"200", "400"}}, "turns back", -1},    // not monotonic over the strip
        {1, {{"20", "394"}, {"30.5.1", "420"}}, "Incorrect data: 30.5.1 420", 2},
    };
    for (const Case& c : cases) {
        SetTable(c.rows);
        w->modelCB->setCurrentIndex(c.order);
        const Box box = RunCatchingBox([&] { w->generateBT->click(); });
        EXPECT_TRUE(box.shown);
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_TRUE(box.text.contains(c.says)) << box.text.toStdString();
        if (c.badRow > 0) {
            EXPECT_EQ(w->nmsg->Row(), c.badRow);
        }
        EXPECT_TRUE(kp::calibratedNm == curve) << c.says;
        EXPECT_TRUE(w->fit.ok);
        EXPECT_EQ(w->fit.coef, before.coef);
    }
}

// Every cell of the table with its use box (-1 for a row without one).
struct TableState {
    std::vector<QStringList> cells;
    std::vector<int> boxes;
    bool operator==(const TableState& o) const { return cells == o.cells && boxes == o.boxes; }
};

TableState StateOf(const TStringGrid& g) {
    TableState s;
    for (int r = 0; r < g.RowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < 3; ++c) row << g.Cells(c, r);
        s.cells.push_back(row);
        const QTableWidgetItem* it = r > 0 ? g.item(r - 1, 0) : nullptr;
        s.boxes.push_back(it && it->data(Qt::CheckStateRole).isValid() ? static_cast<int>(it->checkState()) : -1);
    }
    return s;
}

std::string Describe(const TableState& s) {
    std::string out;
    for (std::size_t r = 0; r < s.cells.size(); ++r)
        out += s.cells[r].join(" | ").toStdString() + " [" + std::to_string(s.boxes[r]) + "]\n";
    return out;
}

// Identified pairs with most of them unticked: a Generate that is refused,
// whatever the reason, leaves the table (rows, boxes, residuals), the curve
// and the fit in use exactly as they were; it only makes the row at fault
// the current one.
TEST_F(CalibrationWindow, RefusedGenerateChangesNothing) {
    ShowFluorescentLamp();
    if (HasFatalFailure()) return;
    kp::nmMin = 400;
    kp::nmMax = 682;
    // The fit in use before.
    SetTable({{"20", "394"}, {"300", "599.6"}, {"600", "836"}});
    w->modelCB->setCurrentIndex(1);
    w->generateBT->click();
    ASSERT_TRUE(w->fit.ok);
    const auto curve = kp::calibratedNm;
    const calibration::PolyFit fitBefore = w->fit;
    const std::size_t fitPairsBefore = w->fitPairs.size();
    const QString summary = w->fitlab->text();
    const int pointCount = kp::calPointCount;

    TStringGrid* g = w->nmsg;
    struct Case {
        const char* what;
        int order;
        std::function<void()> prepare;
        const char* says;
        int badRow;  // the table row made current, or -1
    };
    // Rows 2 and 4 stay ticked; the others are unticked, as the user does
    // with pairs not to trust.
    const auto keepTwo = [g] {
        for (int r = 1; r < g->RowCount() - 1; ++r) g->SetUseMark(r, r == 2 || r == 4);
    };
    const Case cases[] = {
        {"too few pairs", 3, keepTwo, "at least 4", -1},
        {"turns back", 2,
         [&] {
             keepTwo();
             g->SetUseMark(5, true);
             g->SetCells(1, 5, QString::number(g->Cells(1, 4).toDouble() - 10));
         },
         "turns back", -1},
        {"bad cell", 1,
         [&] {
             keepTwo();
             g->SetCells(0, 4, QStringLiteral("30,5.1"));
         },
         "Incorrect data: 30.5.1", 4},
        {"no pair in use", 1,
         [g] {
             for (int r = 1; r < g->RowCount() - 1; ++r) g->SetUseMark(r, false);
         },
         "at least 2", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetTable({{"10", "400"}});
        w->findChild<QAction*>("identify7")->trigger();  // fluorescent
        ASSERT_GE(g->RowCount() - 2, 5);
        c.prepare();
        w->modelCB->setCurrentIndex(c.order);
        g->SetRow(1);
        const TableState before = StateOf(*g);
        const Box box = RunCatchingBox([&] { w->generateBT->click(); });
        EXPECT_TRUE(box.shown);
        EXPECT_TRUE(box.text.contains(c.says)) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains("previous calibration curve is kept") || c.badRow > 0) << box.text.toStdString();
        const TableState after = StateOf(*g);
        EXPECT_TRUE(after == before) << "before:\n" << Describe(before) << "after:\n" << Describe(after);
        EXPECT_EQ(g->Row(), c.badRow > 0 ? c.badRow : 1);
        EXPECT_TRUE(kp::calibratedNm == curve);
        EXPECT_EQ(kp::calPointCount, pointCount);
        ASSERT_TRUE(w->fit.ok);
        EXPECT_EQ(w->fit.coef, fitBefore.coef);
        EXPECT_EQ(w->fitPairs.size(), fitPairsBefore);
        EXPECT_EQ(w->fitlab->text(), summary);
    }

    // The curve through the pairs refuses the decimal pixels after cleaning
    // up the table as it always has (the empty last row goes); the unticked
    // proposals stay, unticked, and the first pair in use is named.
    SetTable({{"10", "400"}});
    w->findChild<QAction*>("identify7")->trigger();
    const int pairs = g->RowCount() - 2;
    keepTwo();
    w->modelCB->setCurrentIndex(0);
    const Box pieces = RunCatchingBox([&] { w->generateBT->click(); });
    EXPECT_TRUE(pieces.text.startsWith("Incorrect data: " + g->Cells(0, 2))) << pieces.text.toStdString();
    EXPECT_EQ(g->RowCount(), pairs + 1);
    for (int r = 1; r <= pairs; ++r) EXPECT_EQ(g->RowUsed(r), r == 2 || r == 4) << r;
    EXPECT_EQ(g->Row(), 2);
    EXPECT_TRUE(kp::calibratedNm == curve);

    // Generate that succeeds takes the unticked rows away, with the kept
    // pairs' residuals from the new fit.
    keepTwo();
    g->SetUseMark(5, true);
    w->modelCB->setCurrentIndex(2);
    const Box fitted = RunCatchingBox([&] { w->generateBT->click(); });
    EXPECT_FALSE(fitted.shown) << fitted.text.toStdString();
    ASSERT_EQ(g->RowCount(), 4);
    ASSERT_EQ(w->fitPairs.size(), 3u);
    for (int r = 1; r <= 3; ++r) {
        EXPECT_TRUE(g->RowUsed(r));
        EXPECT_DOUBLE_EQ(g->Cells(0, r).toDouble(), w->fitPairs[static_cast<std::size_t>(r - 1)].pixel);
        EXPECT_EQ(g->Cells(2, r),
                  QString::fromStdString(numfmt::Format("%+.2f", w->fit.residuals[static_cast<std::size_t>(r - 1)])));
    }
}

// Identify lines on a real fluorescent-lamp spectrum: from no scale, from a
// close one and from one too far off to start from, the proposed pairs are
// the lamp's lines at their centres, and a fit through them follows.
TEST_F(CalibrationWindow, IdentifyLinesProposesPairsForTheFit) {
    ShowFluorescentLamp();
    if (HasFatalFailure()) return;
    const realspectra::Known known[] = {{435.8335, 118}, {546.0750, 430}, {611.6, 608}};
    const int scales[][2] = {{0, 0}, {400, 682}, {470, 752}};  // none, close, 70 nm off
    for (const auto& sc : scales) {
        SCOPED_TRACE(sc[0]);
        kp::nmMin = sc[0];
        kp::nmMax = sc[1];
        SetTable({{"10", "400"}});
        w->modelCB->setCurrentIndex(0);
        const Box box = RunCatchingBox([&] { w->findChild<QAction*>("identify7")->trigger(); });  // fluorescent
        ASSERT_FALSE(box.shown) << box.text.toStdString();
        const int pairs = w->nmsg->RowCount() - 2;
        ASSERT_GE(pairs, 4);
        EXPECT_EQ(w->nmsg->Cells(0, pairs + 1), "");  // an empty row to type into
        EXPECT_GE(w->modelCB->currentIndex(), 1);     // decimals need a fit
        for (const auto& k : known) {
            bool found = false;
            for (int r = 1; r <= pairs; ++r) {
                if (std::fabs(w->nmsg->Cells(1, r).toDouble() - k.nm) > 1e-9) continue;
                found = true;
                EXPECT_NEAR(w->nmsg->Cells(0, r).toDouble(), k.column, 2.0) << k.nm;
            }
            EXPECT_TRUE(found) << k.nm;
        }
        EXPECT_TRUE(w->SimpleText().contains("lines of the Fluorescent lamp list")) << w->SimpleText().toStdString();
    }
    const Box fitted = RunCatchingBox([&] { w->generateBT->click(); });
    EXPECT_FALSE(fitted.shown) << fitted.text.toStdString();
    ASSERT_TRUE(w->fit.ok);
    EXPECT_NEAR(kp::calibratedNm[430], 546.07, 1.0);

    // A list the lines do not fit: a clear message and the table as it was.
    SetTable({{"10", "400"}});
    const Box refused = RunCatchingBox([&] { w->findChild<QAction*>("identify6")->trigger(); });  // He-Ne laser
    EXPECT_TRUE(refused.shown);
    EXPECT_TRUE(refused.text.endsWith("The table has not been changed.")) << refused.text.toStdString();
    EXPECT_EQ(Column(0), QStringList({"pixel", "10"}));
    // Helium or sodium lines read into the fluorescent lamp match only
    // loosely: refused with what to try, not proposed.
    for (const char* lamp : {"identify3", "identify4"}) {
        kp::nmMin = 400;
        kp::nmMax = 682;
        const Box wrong = RunCatchingBox([&] { w->findChild<QAction*>(lamp)->trigger(); });
        EXPECT_TRUE(wrong.shown) << lamp;
        EXPECT_TRUE(wrong.text.contains("likely another lamp. Try another lamp")) << wrong.text.toStdString();
        EXPECT_EQ(Column(0), QStringList({"pixel", "10"}));
    }
}

// Identify lines then Generate in the window give what the library's
// automatic calibration (the one "orvex calibrate" runs) gives for the same
// wave, lamp and scale: the same table, fit with its pairs (as the
// configuration stores them) and curve.
TEST_F(CalibrationWindow, IdentifyAndGenerateStoreWhatTheAutomaticCalibrationGives) {
    ShowFluorescentLamp();
    if (HasFatalFailure()) return;
    kp::nmMin = 400;
    kp::nmMax = 682;
    calibration::AutoCalibrationRequest request;
    request.wave = calibration::MeanWave(kp::AppState());
    request.lamps = {calibration::Lamp::Fluorescent};
    request.scale = calibration::StartingScale(kp::AppState());
    request.stripWidth = kp::stripWidth;
    const calibration::AutoCalibration cal = calibration::AutoCalibrate(request);
    ASSERT_TRUE(cal.ok()) << cal.message;

    w->modelCB->setCurrentIndex(0);
    w->findChild<QAction*>("identify7")->trigger();  // fluorescent
    const Box box = RunCatchingBox([&] { w->generateBT->click(); });
    ASSERT_FALSE(box.shown) << box.text.toStdString();
    EXPECT_EQ(w->modelCB->currentIndex(), cal.order);
    calibration::GridRows table;
    for (int r = 0; r < w->nmsg->RowCount(); ++r)
        table.push_back({w->nmsg->Cells(0, r).toStdString(), w->nmsg->Cells(1, r).toStdString()});
    EXPECT_EQ(table, cal.grid);
    EXPECT_TRUE(calibration::StoredFitOf(w->fit, w->fitPairs) == cal.Stored());
    EXPECT_TRUE(kp::calibratedNm == cal.curve);
}

// The demo lamp's scale is exactly straight: the order the window proposes
// is the straight line (a cubic through five lines follows their reading
// errors and runs nm away at the far end), and the figures beside the RMS
// say how well it predicts lines left out.
TEST_F(CalibrationWindow, DemoLampGetsTheStraightLine) {
    ShowDemoLamp();
    kp::nmMin = 400;
    kp::nmMax = 850;
    w->modelCB->setCurrentIndex(3);  // a choice from before: the new pairs bring their own
    const Box box = RunCatchingBox([&] { w->findChild<QAction*>("identify7")->trigger(); });  // fluorescent
    ASSERT_FALSE(box.shown) << box.text.toStdString();
    EXPECT_EQ(w->modelCB->currentIndex(), 1);
    const Box fitted = RunCatchingBox([&] { w->generateBT->click(); });
    ASSERT_FALSE(fitted.shown) << fitted.text.toStdString();
    ASSERT_TRUE(w->fit.ok);
    EXPECT_EQ(w->fit.order, 1);
    const auto truth = [](double c) { return 400 + c * 450.0 / 1070.0; };
    for (int c : {0, 535, 1069}) EXPECT_NEAR(kp::calibratedNm[static_cast<std::size_t>(c)], truth(c), 0.3) << c;
    // The summary names the leave-one-out figures and is not cut.
    const QString summary = w->fitlab->text();
    EXPECT_TRUE(summary.contains("leave-one-out RMS")) << summary.toStdString();
    EXPECT_LE(w->fitlab->heightForWidth(w->fitlab->width()), w->fitlab->height()) << summary.toStdString();
}

// The longest summary (a cubic that reaches beyond its pairs) fits the
// label over the design window; every cell of the table shows its whole
// number (what the cell's delegate needs fits the column).
TEST_F(CalibrationWindow, SummaryAndCellsAreNotCut) {
    SetTable(
        {{"120.25", "435.8335"}, {"250.5", "487.7"}, {"400.75", "546.075"}, {"500.5", "611.6"}, {"560.1", "631.06"}});
    w->modelCB->setCurrentIndex(3);
    ASSERT_FALSE(RunCatchingBox([&] { w->generateBT->click(); }).shown);
    ASSERT_TRUE(w->fit.ok);
    const QString summary = w->fitlab->text();
    ASSERT_TRUE(summary.contains("extrapolated")) << summary.toStdString();
    EXPECT_LE(w->fitlab->heightForWidth(w->fitlab->width()), w->fitlab->height()) << summary.toStdString();

    // The widest numbers a table holds, on a proposed (ticked) row.
    SetTable({{"1279.63", "1064.2345"}, {"12.5", "404.6565"}});
    w->nmsg->SetCells(2, 1, "-12.34");
    w->nmsg->SetCells(2, 2, "+0.15");
    w->nmsg->SetUseMark(1, true);
    for (int r = 0; r < w->nmsg->rowCount(); ++r)
        for (int c = 0; c < 3; ++c) {
            const QModelIndex index = w->nmsg->model()->index(r, c);
            QStyleOptionViewItem option;
            option.initFrom(w->nmsg->viewport());
            option.font = w->nmsg->font();
            option.features |= QStyleOptionViewItem::HasDisplay;
            const int needs = w->nmsg->itemDelegate()->sizeHint(option, index).width();
            EXPECT_LE(needs, w->nmsg->columnWidth(c)) << r << "," << c << " " << index.data().toString().toStdString();
        }
    const QString delta = w->nmsg->horizontalHeaderItem(2)->text();
    EXPECT_LE(w->nmsg->horizontalHeader()->fontMetrics().horizontalAdvance(delta) + 8, w->nmsg->columnWidth(2));
    // The columns and the vertical scroll bar fit inside the table.
    EXPECT_LE(w->nmsg->columnWidth(0) + w->nmsg->columnWidth(1) + w->nmsg->columnWidth(2) +
                  w->nmsg->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * w->nmsg->frameWidth(),
              w->nmsg->width());
}

// A line whose core is clipped (a 255 in the strip's pixels) is found as
// saturated by the identification and flagged in the table.
TEST_F(CalibrationWindow, IdentifyFlagsASaturatedLine) {
    ShowFluorescentLamp();
    if (HasFatalFailure()) return;
    kp::nmMin = 400;
    kp::nmMax = 682;
    kp::stripHeight = 1;
    for (int c = 114; c <= 124; ++c) kp::stripPixels[0][static_cast<std::size_t>(c)].b = 255;  // Hg 435.8 nm
    ASSERT_FALSE(RunCatchingBox([&] { w->findChild<QAction*>("identify7")->trigger(); }).shown);
    int flagged = 0;
    for (int r = 1; r < w->nmsg->RowCount() - 1; ++r) {
        const QTableWidgetItem* it = w->nmsg->item(r - 1, 0);
        ASSERT_NE(it, nullptr);
        const bool saturated = it->toolTip().startsWith("Saturated");
        EXPECT_EQ(saturated, w->nmsg->Cells(1, r) == "435.8335") << w->nmsg->Cells(1, r).toStdString();
        EXPECT_EQ(it->background().style() != Qt::NoBrush, saturated);
        flagged += saturated;
    }
    EXPECT_EQ(flagged, 1);
    // Another identification without clipping takes the flags away.
    kp::stripPixels[0].assign(kp::stripPixels[0].size(), kp::Pixel{});
    ASSERT_FALSE(RunCatchingBox([&] { w->findChild<QAction*>("identify7")->trigger(); }).shown);
    for (int r = 1; r < w->nmsg->RowCount() - 1; ++r)
        EXPECT_FALSE(w->nmsg->item(r - 1, 0)->toolTip().startsWith("Saturated")) << r;
}

// The residual plot: each pair's residual (filled) and leave-one-out
// residual (open) at its wavelength, above the zero line when positive, the
// wavelengths from left to right.
TEST(ResidualPlot, DrawsEachPairAtItsWavelengthAndResidual) {
    const std::vector<calibration::CalPair> pairs = {{30, 404.66},  {120, 435.83}, {265, 487.7}, {430, 546.07},
                                                     {515, 576.96}, {610, 611.6},  {663, 631.0}};
    std::vector<calibration::CalPair> shifted = pairs;
    shifted[3].nm -= 0.4;  // one pair off the straight line: the fit passes above it
    const calibration::PolyFit fit = calibration::FitPolynomial(shifted, 1, 800);
    ASSERT_TRUE(fit.ok);
    ASSERT_TRUE(fit.check.checkable);
    QImage img(220, 150, QImage::Format_RGB32);
    img.fill(Qt::white);
    platform::Canvas c(&img);
    DrawResidualPlot(c, img.width(), img.height(), shifted, fit);
    const ResidualPlotScale s = ResidualPlotScaleFor(img.width(), img.height(), shifted, fit);
    EXPECT_GE(s.limit, std::fabs(fit.check.residuals[3]));
    const auto at = [&img](int x, int y) { return img.pixel(x, y) & 0xffffffu; };
    int previous = -1;
    for (std::size_t i = 0; i < shifted.size(); ++i) {
        const int x = s.X(shifted[i].nm), y = s.Y(fit.residuals[i]);
        EXPECT_GT(x, previous) << i;
        previous = x;
        EXPECT_EQ(at(x, y), ResidualMarkRgb) << i;
        EXPECT_EQ(at(x + 3, s.Y(fit.check.residuals[i])), ResidualLooRgb) << i;
    }
    EXPECT_LT(s.Y(fit.residuals[3]), s.Y(0));                       // fitted minus given: positive, above zero
    EXPECT_LT(s.Y(fit.check.residuals[3]), s.Y(fit.residuals[3]));  // left out, it is read further off
    EXPECT_EQ(at((s.X(pairs[0].nm) + s.X(pairs[1].nm)) / 2, s.Y(0)), ResidualZeroRgb);
    EXPECT_EQ(s.X(404.66), s.left);
    EXPECT_EQ(s.X(631.0), s.right);

    // Without a fit: no marks at all.
    img.fill(Qt::white);
    DrawResidualPlot(c, img.width(), img.height(), shifted, calibration::PolyFit{});
    int marks = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) marks += at(x, y) == ResidualMarkRgb;
    EXPECT_EQ(marks, 0);
}

// After Generate the window's residual plot shows the fit's pairs.
TEST_F(CalibrationWindow, GenerateDrawsTheResidualPlot) {
    SetTable(
        {{"20.25", "394.23"}, {"150.5", "487.82"}, {"300.75", "599.57"}, {"450.5", "715.45"}, {"600.1", "836.08"}});
    w->modelCB->setCurrentIndex(1);
    ASSERT_FALSE(RunCatchingBox([&] { w->generateBT->click(); }).shown);
    ASSERT_TRUE(w->fit.ok);
    const QImage& img = w->residpan->Picture();
    const ResidualPlotScale s = ResidualPlotScaleFor(img.width(), img.height(), w->fitPairs, w->fit);
    for (std::size_t i = 0; i < w->fitPairs.size(); ++i)
        EXPECT_EQ(img.pixel(s.X(w->fitPairs[i].nm), s.Y(w->fit.residuals[i])) & 0xffffffu, ResidualMarkRgb) << i;
}

// Each proposed pair is ticked for use and shows its residual; the user
// unticks the one not to keep, and Generate fits only the kept pairs and
// leaves them alone in the table. Typed rows carry no box and are used.
TEST_F(CalibrationWindow, IdentifiedPairsAreKeptOrRemovedOneByOne) {
    ShowFluorescentLamp();
    if (HasFatalFailure()) return;
    kp::nmMin = 400;
    kp::nmMax = 682;
    SetTable({{"10", "400"}});
    w->findChild<QAction*>("identify7")->trigger();  // fluorescent
    const int pairs = w->nmsg->RowCount() - 2;
    ASSERT_GE(pairs, 5);
    int eu = -1;
    for (int r = 1; r <= pairs; ++r) {
        EXPECT_TRUE(w->nmsg->RowUsed(r)) << r;
        EXPECT_EQ(w->nmsg->item(r - 1, 0)->checkState(), Qt::Checked) << r;
        bool number = false;
        EXPECT_LT(std::fabs(w->nmsg->Cells(2, r).toDouble(&number)), 1.0) << r;
        EXPECT_TRUE(number) << w->nmsg->Cells(2, r).toStdString();
        if (w->nmsg->Cells(1, r) == "611.6") eu = r;
    }
    ASSERT_GT(eu, 0);
    EXPECT_TRUE(w->nmsg->RowUsed(pairs + 1));  // the empty row to type into has no box

    w->nmsg->item(eu - 1, 0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(w->nmsg->RowUsed(eu));
    w->modelCB->setCurrentIndex(2);
    const Box box = RunCatchingBox([&] { w->generateBT->click(); });
    EXPECT_FALSE(box.shown) << box.text.toStdString();
    ASSERT_TRUE(w->fit.ok);
    ASSERT_EQ(w->fitPairs.size(), static_cast<std::size_t>(pairs - 1));
    for (const calibration::CalPair& p : w->fitPairs) EXPECT_NE(p.nm, 611.6);
    EXPECT_FALSE(Column(1).contains("611.6"));
    EXPECT_EQ(w->nmsg->RowCount(), pairs);  // the kept pairs and the header
    std::vector<calibration::CalPair> kept;
    for (int r = 1; r < w->nmsg->RowCount(); ++r) {
        EXPECT_TRUE(w->nmsg->RowUsed(r));
        kept.push_back({w->nmsg->Cells(0, r).toDouble(), w->nmsg->Cells(1, r).toDouble()});
    }
    const calibration::PolyFit alone = calibration::FitPolynomial(kept, 2, 800);
    ASSERT_TRUE(alone.ok);
    for (int c : {0, 430, 799})
        EXPECT_NEAR(kp::calibratedNm[static_cast<std::size_t>(c)], alone.Evaluate(c), 1e-6) << c;

    // Loaded or typed rows carry no box; clearing the marks makes every row used.
    w->nmsg->SetUseMark(1, false);
    w->nmsg->ClearUseMarks();
    for (int r = 1; r < w->nmsg->RowCount(); ++r) EXPECT_TRUE(w->nmsg->RowUsed(r));
    EXPECT_FALSE(w->nmsg->item(0, 0)->data(Qt::CheckStateRole).isValid());
    EXPECT_FALSE(w->nmsg->RowUsed(0));
    EXPECT_FALSE(w->nmsg->RowUsed(w->nmsg->RowCount()));
}

// A line centre chosen in the graph goes into the first row without a pixel,
// or a new row; a full table refuses it with the row limit's message.
TEST_F(CalibrationWindow, AddPixelFillsTheFirstFreeRow) {
    w->AddPixel(300.714);
    EXPECT_EQ(Column(0), QStringList({"pixel", "10", "24", "300.71"}));
    EXPECT_EQ(w->nmsg->Row(), 3);
    w->AddPixel(412.5);
    EXPECT_EQ(Column(0), QStringList({"pixel", "10", "24", "300.71", "412.50"}));
    EXPECT_EQ(w->nmsg->Cells(1, 4), "");
    w->nmsg->SetRowCount(50);
    for (int r = 1; r < 50; ++r) w->nmsg->SetCells(0, r, "1");
    const Box box = RunCatchingBox([&] { w->AddPixel(5); });
    EXPECT_EQ(box.text, "Too many rows!");
    EXPECT_EQ(w->nmsg->RowCount(), 50);
}

TEST_F(CalibrationWindow, GenerateRefusesAPixelBeyondTheCurve) {
    kp::calibratedNm.fill(500);
    SetTable({{"10", "400"}, {"3000", "800"}});
    const Box box = RunCatchingBox([&] { w->generateBT->click(); });
    EXPECT_EQ(box.text, "Too many pixels. Calibration Failed.");
    EXPECT_EQ(box.title, "ORVEX");
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);  // a refusal, not an error
    EXPECT_EQ(kp::calibratedNm[0], 0);
    EXPECT_EQ(kp::calibratedNm[100], 0);
}

// On the offscreen screen (800 x 600) the plotted window (932 x 607) is cut
// to the screen: the menu, the status bar and the button stay in the window,
// the panel keeps its size and the client area scrolls.
TEST_F(CalibrationWindow, AfterGenerateTheWindowFitsASmallScreen) {
    const struct RealScreen {
        RealScreen() { platform::SetAvailableAreaForTesting(QRect()); }
        ~RealScreen() { platform::SetAvailableAreaForTesting(kLargeScreen); }
    } realScreen;
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    w->show();
    RunCatchingBox([&] { w->generateBT->click(); });
    QApplication::processEvents();
    EXPECT_EQ(w->curvpan->size(), QSize(684, 502));
    EXPECT_TRUE(avail.contains(w->frameGeometry())) << w->frameGeometry().width() << "x" << w->frameGeometry().height();
    const auto inWindow = [this](const QWidget* c) {
        return c->isVisible() && w->rect().contains(QRect(c->mapTo(w, QPoint(0, 0)), c->size()));
    };
    EXPECT_TRUE(inWindow(w->calcamwmn));
    EXPECT_TRUE(inWindow(w->statusBar()));
    EXPECT_TRUE(inWindow(w->generateBT));
    auto* view = w->findChild<QScrollArea*>();
    ASSERT_NE(view, nullptr);
    EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
    // The readout still names the panel's pixels.
    w->curvpanMouseMove(43 + 100, 10);
    EXPECT_TRUE(w->SimpleText().startsWith(QStringLiteral(" pixel 100  :  ")));
}

// The plot of the example curve (400 to 850 nm over 640 columns).
class CalibrationPlot : public CalibrationWindow {
  protected:
    void SetUp() override {
        CalibrationWindow::SetUp();
        RunCatchingBox([&] { w->generateBT->click(); });
    }
    QRgb At(int x, int y) const { return w->curvpan->Picture().pixel(x, y) & 0xffffff; }
    static constexpr int H = 452;
};

TEST_F(CalibrationPlot, SizesPanelAndWindowFromTheCurve) {
    const int left = w->curvpan->x(), top = w->curvpan->y();  // right of the table, below the summary
    EXPECT_EQ(w->curvpan->size(), QSize(684, 502));
    EXPECT_EQ(w->curvpan->PictureWidth(), 684);
    EXPECT_EQ(w->curvpan->PictureHeight(), 502);
    EXPECT_EQ(w->width(), 684 + left + 32);
    EXPECT_EQ(w->height(), 502 + top + 32 + 21 + 20);
    EXPECT_DOUBLE_EQ(kp::calNmMin, 400);
}

TEST_F(CalibrationPlot, DrawsTheXLabelsAtTheirColumns) {
    // Reference: the expected labels drawn alone on the panel's background.
    QImage ref(w->curvpan->Picture().size(), QImage::Format_RGB32);
    ref.fill(0);
    platform::Canvas c(&ref);
    c.SetFontSize(8);
    c.SetFontColor(platform::RGBToColor(128, 128, 0));
    c.TextOut(41, H + 20, "pixel");
    for (int i = 1; i <= 19; ++i) c.TextOut(41 + 32 * i, H + 20, std::to_string(32 * i));
    const QRgb olive = 0x808000;
    int compared = 0;
    for (int y = H + 20; y < ref.height(); ++y)
        for (int x = 0; x < ref.width(); ++x) {
            const bool expected = (ref.pixel(x, y) & 0xffffff) == olive;
            ASSERT_EQ(At(x, y) == olive, expected) << x << "," << y;
            compared += expected;
        }
    EXPECT_GT(compared, 0);
}

TEST_F(CalibrationPlot, DrawsTheCurveAndThePairMarks) {
    const QRgb navy = 0x000080, blue = 0x0000ff, white = 0xffffff;
    // Columns 100 and 500: start points of their curve segments.
    for (int m : {100, 500}) EXPECT_EQ(At(m + 41, H - static_cast<int>(std::lround(kp::calibratedNm[m] - 400))), navy);
    // The pair (10, 400): outline x 48..52, y 451..455, white inside.
    EXPECT_EQ(At(48, 451), blue);
    EXPECT_EQ(At(52, 455), blue);
    EXPECT_EQ(At(50, 453), white);
    EXPECT_NE(At(53, 453), blue);
    // The pair (24, 424): 24 nm higher, at x 62..66.
    EXPECT_EQ(At(62, 427), blue);
    EXPECT_EQ(At(66, 431), blue);
    EXPECT_EQ(At(64, 429), white);
}

TEST_F(CalibrationPlot, MouseReadoutNamesTheColumnTwoLeftOfTheCurve) {
    auto move = [&](int x) {
        QMouseEvent e(QEvent::MouseMove, QPointF(x, 100), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w->curvpan, &e);
    };
    w->SetSimpleText("before");
    move(42);
    EXPECT_EQ(w->SimpleText(), "before");
    move(43);
    EXPECT_EQ(w->SimpleText(), " pixel 0  :  400.00 nm");
    move(67);
    EXPECT_EQ(w->SimpleText(), " pixel 24  :  424.00 nm");
}

TEST_F(CalibrationWindow, PlotWithoutACurveRunsAlongTheBaseline) {
    w->PlotCcurvemn->trigger();
    EXPECT_EQ(w->curvpan->height(), 52);
    EXPECT_EQ(w->curvpan->Picture().pixel(141, 2) & 0xffffff, 0x000080u);
}

TEST_F(CalibrationWindow, DamagedCurveKeepsThePanelBounded) {
    for (double last : {-5000.0, 1e12}) {
        kp::calibratedNm.fill(400);
        kp::calibratedNm[640] = last;
        w->PlotCcurvemn->trigger();
        EXPECT_GE(w->curvpan->height(), 52);
        EXPECT_LE(w->curvpan->height(), PlotMaxHeight + 50);
    }
}

// Wavelengths far beyond the plot (typed 1e300, or a loaded curve near
// 9.2e12 nm): the plot is drawn, clipped to the panel, and the window goes on
// answering. Straight parts of the curve on the panel are where they belong.
TEST_F(CalibrationWindow, FarOffCurvesAreClippedAndTheWindowStaysResponsive) {
    const QRgb navy = 0x000080;
    auto at = [&](int x, int y) { return w->curvpan->Picture().pixel(x, y) & 0xffffff; };

    // Typed: 400 nm up to pair 10, then up and off the panel to 1e300 at 24.
    SetTable({{"10", "400"}, {"24", "1e300"}});
    const Box box = RunCatchingBox([&] { w->generateBT->click(); });
    EXPECT_FALSE(box.shown) << box.text.toStdString();
    EXPECT_EQ(kp::calibratedNm[24], 1e300);
    const int H = 452;  // 400..850 nm
    ASSERT_EQ(w->curvpan->height(), H + 50);
    // On the baseline up to column 10 (the pair's mark covers columns 7..11),
    // then straight up out of the panel.
    for (int m = 0; m < 7; ++m) EXPECT_EQ(at(m + 41, H), navy) << m;
    for (int y : {0, 1, 200, H - 10}) EXPECT_EQ(at(51, y), navy) << y;
    for (int x : {40, 52, 53, 300, 680}) EXPECT_NE(at(x, 200), navy) << x;
    QMouseEvent over24(QEvent::MouseMove, QPointF(67, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w->curvpan, &over24);
    EXPECT_TRUE(w->SimpleText().startsWith(" pixel 24  :  1000000000000000")) << w->SimpleText().toStdString();
    EXPECT_TRUE(w->SimpleText().endsWith(".00 nm"));
    EXPECT_EQ(w->SimpleText().size(), 14 + 301 + 6);  // all 301 digits

    // Loaded: the largest values the configuration file can hold.
    kp::calibratedNm.fill(9223372036854.775807);
    kp::calibratedNm[0] = 400;
    kp::calibratedNm[640] = 850;
    kp::calPointCount = 0;
    w->PlotCcurvemn->trigger();
    EXPECT_EQ(at(41, 100), navy);  // column 0 rises off the panel at once
    EXPECT_NE(at(42, 100), navy);

    // Still answering: the readout follows the mouse and a new table plots.
    QMouseEvent move(QEvent::MouseMove, QPointF(43, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w->curvpan, &move);
    EXPECT_EQ(w->SimpleText(), " pixel 0  :  400.00 nm");
    SetTable({{"10", "400"}, {"24", "424"}});
    RunCatchingBox([&] { w->generateBT->click(); });
    EXPECT_EQ(at(20 + 41, 435), navy);  // 417.14 nm at column 20
    EXPECT_NE(at(51, 200), navy);
}

TEST_F(CalibrationWindow, CloseHidesTheWindow) {
    w->show();
    w->closemn->trigger();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(kp::calokno, w);
}

}  // namespace
