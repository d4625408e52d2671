#include "calibration/calibration.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/appstate.h"
#include "app/configuration.h"
#include "calibration/autocalibrate.h"
#include "calibration/curve.h"
#include "core/numfmt.h"
#include "core/striptables.h"
#include "platform/canvas.h"
#include "platform/dialogs.h"
#include "platform/imagewidget.h"
#include "platform/messages.h"
#include "platform/screenfit.h"

// ---------------------------------------------------------------------------
// TStringGrid

TStringGrid::TStringGrid(int colCount, QWidget* parent) : QTableWidget(0, colCount, parent) {}

void TStringGrid::SetRowCount(int n) { setRowCount(std::max(1, n) - 1); }

QString TStringGrid::Cells(int col, int row) const {
    if (col < 0 || col >= columnCount() || row < 0 || row >= RowCount()) return QString();
    const QTableWidgetItem* it = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
    return it ? it->text() : QString();
}

void TStringGrid::SetCells(int col, int row, const QString& text) {
    if (col < 0 || col >= columnCount() || row < 0 || row >= RowCount()) return;
    if (row == 0) {
        setHorizontalHeaderItem(col, new QTableWidgetItem(text));
        return;
    }
    if (QTableWidgetItem* it = item(row - 1, col))
        it->setText(text);
    else
        setItem(row - 1, col, new QTableWidgetItem(text));
}

int TStringGrid::Row() const { return currentRow() < 0 ? 0 : currentRow() + 1; }

void TStringGrid::SetRow(int row) {
    if (row >= 1 && row < RowCount()) setCurrentCell(row - 1, std::max(0, currentColumn()));
}

void TStringGrid::InsertRow(int index) {
    index = std::clamp(index, 1, RowCount());
    insertRow(index - 1);
    emit ColRowInserted(index);
}

void TStringGrid::DeleteRow(int index) {
    if (index >= 1 && index < RowCount()) removeRow(index - 1);
}

void TStringGrid::SetUseMark(int row, bool checked) {
    if (row < 1 || row >= RowCount()) return;
    QTableWidgetItem* it = item(row - 1, 0);
    if (!it) {
        it = new QTableWidgetItem;
        setItem(row - 1, 0, it);
    }
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    it->setToolTip(QStringLiteral("Untick to leave this pair out: Generate removes the unticked rows"));
}

bool TStringGrid::RowUsed(int row) const {
    if (row < 1 || row >= RowCount()) return false;
    const QTableWidgetItem* it = item(row - 1, 0);
    return !it || !it->data(Qt::CheckStateRole).isValid() || it->checkState() == Qt::Checked;
}

void TStringGrid::ClearUseMarks() {
    for (int r = 0; r < rowCount(); ++r) {
        if (QTableWidgetItem* it = item(r, 0)) {
            it->setData(Qt::CheckStateRole, QVariant());
            it->setData(Qt::BackgroundRole, QVariant());
            it->setFlags(it->flags() & ~Qt::ItemIsUserCheckable);
            it->setToolTip(QString());
        }
    }
}

void TStringGrid::keyPressEvent(QKeyEvent* e) {
    // Moving down past the last row adds a row to type the next pair into.
    if (e->key() == Qt::Key_Down && e->modifiers() == Qt::NoModifier && rowCount() > 0 &&
        currentRow() == rowCount() - 1) {
        const int col = std::max(0, currentColumn());
        InsertRow(RowCount());
        if (rowCount() > 0) setCurrentCell(rowCount() - 1, col);
        e->accept();
        return;
    }
    QTableWidget::keyPressEvent(e);
}

// ---------------------------------------------------------------------------
// The plot

int CalibrationPlotHeight(const std::array<double, kp::TableSize>& nm, int stripWidth) {
    const int W = std::clamp(stripWidth, 0, kp::TableSize - 1);
    const double span = nm[static_cast<std::size_t>(W)] - nm[0];
    if (!std::isfinite(span)) return 2;
    const double h = std::clamp(span, -1.0, static_cast<double>(PlotMaxHeight));
    return std::clamp(static_cast<int>(numfmt::Round(h)) + 2, 2, PlotMaxHeight);
}

namespace {

int RoundI(double x) {
    if (!std::isfinite(x)) return 0;
    return static_cast<int>(std::clamp<std::int64_t>(numfmt::Round(x), -1000000000, 1000000000));
}

// The toolkit's rectangle: corners in any order, right and bottom exclusive,
// outline in the pen colour, inside filled with the brush.
void Rectangle(platform::Canvas& c, int x1, int y1, int x2, int y2) {
    const int l = std::min(x1, x2), r = std::max(x1, x2) - 1;
    const int t = std::min(y1, y2), b = std::max(y1, y2) - 1;
    if (r < l || b < t) return;
    c.FillRect(l, t, r + 1, b + 1);
    c.MoveTo(l, t);
    c.LineTo(r, t);
    c.LineTo(r, b);
    c.LineTo(l, b);
    c.LineTo(l, t);
}

}  // namespace

void DrawCalibrationPlot(platform::Canvas& c, const std::array<double, kp::TableSize>& nm, int stripWidth, int H,
                         double baseNm, const std::vector<int>& pointPixels, int pointCount) {
    const int W = std::clamp(stripWidth, 0, kp::TableSize - 1);
    auto at = [&nm, W](std::int64_t i) { return nm[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, W))]; };

    c.SetFontSize(8);
    c.SetFontColor(platform::RGBToColor(128, 128, 0));
    c.TextOut(41, H + 20, "pixel");
    for (int i = 1; i <= 19; ++i) {
        const std::int64_t px = numfmt::Round(i * W * 0.05);
        c.TextOut(RoundI(i * W * 0.05 + 41), H + 20, numfmt::IntToStr(px));
    }
    c.SetFontColor(platform::RGBToColor(0, 128, 0));
    c.TextOut(10, H, "nm");
    for (int j = 1; j <= 19; ++j) {
        const double v = at(numfmt::Round((20 - j) * W * 0.05));
        c.TextOut(10, RoundI(j * H * 0.05), numfmt::IntToStr(RoundI(v)));
    }

    c.MoveTo(40, H);
    c.SetPenColor(platform::RGBToColor(0, 0, 128));
    for (int m = 0; m <= W - 2; ++m) c.LineTo(m + 41, RoundI(H - (nm[static_cast<std::size_t>(m)] - baseNm)));

    c.SetPenColor(platform::RGBToColor(0, 0, 255));
    c.SetBrushColor(kp::clWhite);
    c.MoveTo(41, H);
    const int count = std::min<int>(pointCount, static_cast<int>(pointPixels.size()) - 1);
    for (int p = 1; p <= count; ++p) {
        const int px = pointPixels[static_cast<std::size_t>(p)];
        if (px < 0 || px >= kp::TableSize) continue;
        const double v = nm[static_cast<std::size_t>(px)] - baseNm;
        Rectangle(c, px + 38, RoundI(H - (v - 4)), px + 43, RoundI(H - (v + 1)));
    }
}

QString CalibrationReadout(const std::array<double, kp::TableSize>& nm, int x) {
    if (x <= 42 || x - 43 >= kp::TableSize) return QString();
    return QString::fromStdString(numfmt::Format(" pixel %d  :  %f nm", x - 43, nm[static_cast<std::size_t>(x - 43)]));
}

// ---------------------------------------------------------------------------
// The residual plot

int ResidualPlotScale::X(double nm) const {
    const double t = nmHi > nmLo ? (nm - nmLo) / (nmHi - nmLo) : 0.5;
    return left + RoundI(std::clamp(t, 0.0, 1.0) * (right - left));
}

int ResidualPlotScale::Y(double residualNm) const {
    const double mid = 0.5 * (top + bottom);
    const double t = limit > 0 && std::isfinite(residualNm) ? std::clamp(residualNm / limit, -1.0, 1.0) : 0.0;
    return RoundI(mid - t * 0.5 * (bottom - top));
}

ResidualPlotScale ResidualPlotScaleFor(int width, int height, const std::vector<calibration::CalPair>& pairs,
                                       const calibration::PolyFit& fit) {
    ResidualPlotScale s;
    // Room for the labels of the vertical scale on the left and the
    // wavelengths below; the marks (5 pixels) stay inside.
    s.left = 46;
    s.right = std::max(s.left + 1, width - 8);
    s.top = 18;
    s.bottom = std::max(s.top + 1, height - 18);
    double lo = HUGE_VAL, hi = -HUGE_VAL, limit = 0.1;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!std::isfinite(pairs[i].nm)) continue;
        lo = std::min(lo, pairs[i].nm);
        hi = std::max(hi, pairs[i].nm);
        if (i < fit.residuals.size() && std::isfinite(fit.residuals[i]))
            limit = std::max(limit, std::fabs(fit.residuals[i]));
        if (fit.check.checkable && i < fit.check.residuals.size() && std::isfinite(fit.check.residuals[i]))
            limit = std::max(limit, std::fabs(fit.check.residuals[i]));
    }
    if (lo <= hi) {
        s.nmLo = lo;
        s.nmHi = hi;
    }
    s.limit = std::min(limit, 1e6);
    return s;
}

void DrawResidualPlot(platform::Canvas& c, int width, int height, const std::vector<calibration::CalPair>& pairs,
                      const calibration::PolyFit& fit) {
    c.SetFontSize(7);
    c.SetFontColor(kp::clBlack);
    c.TextOut(4, 2, "\xce\x94 nm against nm");
    if (!fit.ok || pairs.empty()) return;
    const ResidualPlotScale s = ResidualPlotScaleFor(width, height, pairs, fit);
    const platform::TColor grey = platform::Rgb32ToColor(ResidualZeroRgb);
    c.SetPenColor(grey);
    c.MoveTo(s.left - 6, s.Y(0));
    c.LineTo(s.right + 6, s.Y(0));
    c.MoveTo(s.left - 6, s.top);
    c.LineTo(s.left - 6, s.bottom + 1);
    c.SetFontColor(grey);
    const std::string limit = numfmt::Format("%.2f", s.limit);
    c.TextOut(2, s.top - 6, "+" + limit);
    c.TextOut(2, s.Y(0) - 6, "0");
    c.TextOut(2, s.bottom - 6, "-" + limit);
    c.TextOut(s.left - 6, s.bottom + 4, numfmt::Format("%.0f", s.nmLo));
    const std::string hi = numfmt::Format("%.0f", s.nmHi);
    c.TextOut(std::max(s.left, s.right + 6 - c.TextWidth(hi)), s.bottom + 4, hi);
    // Leave-one-out first, open, so that the fit's own filled mark stays
    // visible where both fall together.
    if (fit.check.checkable) {
        c.SetPenColor(platform::Rgb32ToColor(ResidualLooRgb));
        for (std::size_t i = 0; i < pairs.size() && i < fit.check.residuals.size(); ++i) {
            const int x = s.X(pairs[i].nm), y = s.Y(fit.check.residuals[i]);
            c.MoveTo(x - 3, y - 3);
            c.LineTo(x + 3, y - 3);
            c.LineTo(x + 3, y + 3);
            c.LineTo(x - 3, y + 3);
            c.LineTo(x - 3, y - 3);
        }
    }
    c.SetBrushColor(platform::Rgb32ToColor(ResidualMarkRgb));
    for (std::size_t i = 0; i < pairs.size() && i < fit.residuals.size(); ++i) {
        const int x = s.X(pairs[i].nm), y = s.Y(fit.residuals[i]);
        c.FillRect(x - 2, y - 2, x + 3, y + 3);
    }
}

// ---------------------------------------------------------------------------
// Tcalokno

namespace {

constexpr int kDesignWidth = 836;
constexpr int kDesignClientHeight = 517;
constexpr int kStatusHeight = 21;
// The panel's place when the table fits left of it and the fit's summary
// above in one line; the window grows by what they need beyond that.
constexpr int kPanelLeft = 216, kPanelTop = 32;
constexpr int kDesignPanelWidth = 592, kDesignPanelHeight = 432;
constexpr int kGridLeft = 32, kGridTop = 104;
constexpr int kGridBottomGap = 496 - (104 + 365);  // anchored to the bottom
constexpr int kResidualPlotHeight = 150;           // under the table, above the bottom gap
constexpr int kResidualPlotGap = 6;
constexpr int kMinGridHeight = 24 + 8 * 22;  // the header and eight rows
constexpr int kFitLabelLines = 4;            // the fit's summary: above the panel and the table, over the whole width

// Widths of the table's columns: the widest number each holds in the given
// font, with room for the cell's margins (and the use box in the pixel cell).
struct GridWidths {
    int pixel = 0, nm = 0, residual = 0;
    int Table(int chrome) const { return pixel + nm + residual + chrome; }
};
GridWidths GridWidthsFor(const QFontMetrics& fm, int checkBox) {
    const auto wide = [&fm](const char* text) { return fm.horizontalAdvance(QString::fromLatin1(text)) + 14; };
    GridWidths g;
    g.pixel = wide("8888.88") + checkBox;
    g.nm = wide("8888.8888");
    g.residual = std::max(wide("+88.88"), wide("\u0394 nm"));
    return g;
}

const char* const kGridHint =
    "Enter calibration point pairs: Pixel position and Wavelength at that position, start with smaller numbers, "
    "continue increasing ";

}  // namespace

Tcalokno::Tcalokno(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("calokno"));
    // A tool window stays out of the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral(" Calibration "));

    calcamwmn = menuBar();
    calcamwmn->setObjectName(QStringLiteral("calcamwmn"));
    calcamwmn->setNativeMenuBar(false);
    FileMenu = calcamwmn->addMenu(QStringLiteral("File"));
    closemn = FileMenu->addAction(QStringLiteral("&Close"));
    closemn->setObjectName(QStringLiteral("closemn"));
    TableMenu = calcamwmn->addMenu(QStringLiteral("Table"));
    MenuItem3 = TableMenu->addAction(QStringLiteral("Insert row"));
    MenuItem3->setObjectName(QStringLiteral("MenuItem3"));
    MenuItem2 = TableMenu->addAction(QStringLiteral("Delete row"));
    MenuItem2->setObjectName(QStringLiteral("MenuItem2"));
    TableMenu->addSeparator();
    smoothmn = TableMenu->addAction(QStringLiteral("Smooth curve"));
    smoothmn->setObjectName(QStringLiteral("smoothmn"));
    smoothmn->setCheckable(true);
    smoothmn->setChecked(false);
    TableMenu->addSeparator();
    PlotCcurvemn = TableMenu->addAction(QStringLiteral("Plot Calibration Curve"));
    PlotCcurvemn->setObjectName(QStringLiteral("PlotCcurvemn"));
    TableMenu->addSeparator();
    identifymn = TableMenu->addMenu(QStringLiteral("Identify lines"));
    identifymn->setObjectName(QStringLiteral("identifymn"));
    for (calibration::Lamp lamp : calibration::AllLamps()) {
        QAction* a = identifymn->addAction(QString::fromUtf8(calibration::LampName(lamp)));
        a->setObjectName(QStringLiteral("identify%1").arg(static_cast<int>(lamp)));
        connect(a, &QAction::triggered, this, [this, lamp] { IdentifyLinesClick(lamp); });
    }
    connect(closemn, &QAction::triggered, this, [this] { closemnClick(); });
    connect(MenuItem3, &QAction::triggered, this, [this] { MenuItem3Click(); });
    connect(MenuItem2, &QAction::triggered, this, [this] { MenuItem2Click(); });
    connect(PlotCcurvemn, &QAction::triggered, this, [this] { PlotCcurvemnClick(); });

    // The window's size follows the plot; on a screen too small for it the
    // content scrolls between the menu bar and the status bar.
    client_ = platform::SetScrollingClient(this, QStringLiteral("calview"), QStringLiteral("calclient"));

    generateBT = new QPushButton(QStringLiteral("Generate"), client_);
    generateBT->setObjectName(QStringLiteral("generateBT"));
    generateBT->setToolTip(QStringLiteral("Click to generate calibration curve from entered pairs"));
    connect(generateBT, &QPushButton::clicked, this, [this] { generateBTClick(); });

    modelCB = new QComboBox(client_);
    modelCB->setObjectName(QStringLiteral("modelCB"));
    modelCB->addItems({QStringLiteral("Pieces through the pairs"), QStringLiteral("Fit: straight line"),
                       QStringLiteral("Fit: order 2"), QStringLiteral("Fit: order 3")});
    modelCB->setToolTip(
        QStringLiteral("Pieces: Minimum, the pairs and Maximum joined as before. Fit: a least-squares "
                       "polynomial through the pairs; its ends follow from the fit"));

    // Above the panel and the table across the window, one part of the
    // summary a line: the figures of the fit (and the leave-one-out ones)
    // must not be cut.
    fitlab = new QLabel(client_);
    fitlab->setObjectName(QStringLiteral("fitlab"));
    fitlab->setWordWrap(true);
    fitlab->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    nmsg = new TStringGrid(3, client_);
    nmsg->setObjectName(QStringLiteral("nmsg"));
    nmsg->setToolTip(QString::fromLatin1(kGridHint));
    nmsg->verticalHeader()->hide();
    nmsg->verticalHeader()->setDefaultSectionSize(22);
    nmsg->horizontalHeader()->setDefaultSectionSize(56);
    nmsg->horizontalHeader()->setStretchLastSection(false);
    nmsg->horizontalHeader()->setHighlightSections(false);
    {
        const int box = nmsg->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, nmsg) + 4;
        const GridWidths widths = GridWidthsFor(nmsg->fontMetrics(), box);
        nmsg->setColumnWidth(0, widths.pixel);
        nmsg->setColumnWidth(1, widths.nm);
        nmsg->setColumnWidth(2, widths.residual);
        const int chrome =
            2 * nmsg->frameWidth() + nmsg->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, nmsg);
        gridWidth_ = widths.Table(chrome);
        gridLeft_ = std::clamp(kPanelLeft - 2 - gridWidth_, 8, kGridLeft);
        panelLeft_ = std::max(kPanelLeft, gridLeft_ + gridWidth_ + 2);
    }
    nmsg->setSelectionBehavior(QAbstractItemView::SelectRows);
    nmsg->setSelectionMode(QAbstractItemView::ContiguousSelection);
    nmsg->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    nmsg->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    nmsg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    nmsg->SetRowCount(4);
    nmsg->SetCells(0, 0, QStringLiteral("pixel"));
    nmsg->SetCells(1, 0, QStringLiteral("nm"));
    nmsg->SetCells(2, 0, QString::fromUtf8("\u0394 nm"));
    nmsg->horizontalHeaderItem(2)->setToolTip(QStringLiteral("Residual of the fit: fitted minus given wavelength"));
    nmsg->SetCells(0, 1, QStringLiteral("10"));
    nmsg->SetCells(1, 1, QStringLiteral("400"));
    nmsg->SetCells(0, 2, QStringLiteral("24"));
    nmsg->SetCells(1, 2, QStringLiteral("424"));
    nmsg->SetRow(1);
    connect(nmsg, &TStringGrid::ColRowInserted, this, [this](int index) { nmsgColRowInserted(index); });

    curvpan = new platform::TImage(client_);
    curvpan->setObjectName(QStringLiteral("curvpan"));
    curvpan->setCursor(Qt::ArrowCursor);
    top_ = std::max(kPanelTop, 4 + kFitLabelLines * fitlab->fontMetrics().lineSpacing());
    curvpan->setGeometry(panelLeft_, top_, kDesignPanelWidth, kDesignPanelHeight);
    curvpan->SetPictureSize(kDesignPanelWidth, kDesignPanelHeight);
    PaintPanelBackground();
    connect(curvpan, &platform::TImage::mouseMoved, this, [this](QPoint p) { curvpanMouseMove(p.x(), p.y()); });

    residpan = new platform::TImage(client_);
    residpan->setObjectName(QStringLiteral("residpan"));
    residpan->setToolTip(
        QStringLiteral("Residual of each pair against its wavelength: filled, of the fit; open, read on a fit "
                       "through the other pairs (leave-one-out)"));

    calstb = new QStatusBar(this);
    calstb->setObjectName(QStringLiteral("calstb"));
    calstb->setSizeGripEnabled(false);
    calstb->setFixedHeight(kStatusHeight);
    calstbText = new QLabel(calstb);
    calstbText->setObjectName(QStringLiteral("calstbText"));
    calstb->addWidget(calstbText, 1);
    setStatusBar(calstb);

    SizeWindow(kDesignWidth + panelLeft_ - kPanelLeft, kDesignClientHeight + top_ - kPanelTop);
    kp::calokno = this;
    app::ConfigPart part;
    part.put = [this](const storage::ConfigValues& v) { PutConfiguration(v); };
    part.take = [this](storage::ConfigValues& v) { TakeConfiguration(v); };
    app::Config().Attach(app::ConfigWindow::Calibration, std::move(part));
    FormCreate();
}

Tcalokno::~Tcalokno() {
    if (kp::calokno == this) {
        kp::calokno = nullptr;
        app::Config().Detach(app::ConfigWindow::Calibration);
    }
}

void Tcalokno::FormCreate() {}

QString Tcalokno::SimpleText() const { return calstbText->text(); }

void Tcalokno::SetSimpleText(const QString& text) { calstbText->setText(text); }

// The window has a fixed size; width and height are those of the form below
// its frame (menu bar included), the client area is what lies below the menu.
// Cut to the screen, the client area keeps its size and scrolls.
void Tcalokno::SizeWindow(int width, int clientHeight) {
    const int menuHeight = calcamwmn->sizeHint().height();
    client_->setMinimumSize(width, std::max(0, clientHeight - kStatusHeight));
    setFixedSize(platform::FitSizeFor(this, QSize(width, clientHeight + menuHeight), parentWidget()));
    PlaceComponents(clientHeight);
    if (isVisible()) platform::PlaceOnScreen(this, frameGeometry().topLeft(), this);
}

void Tcalokno::PlaceComponents(int clientHeight) {
    const int shift = top_ - kPanelTop;  // below the fit's summary
    const int gridTop = kGridTop + shift;
    const int bottom = std::max(gridTop, clientHeight - kStatusHeight - kGridBottomGap);
    const int gridHeight = std::max(0, bottom - gridTop - kResidualPlotHeight - kResidualPlotGap);
    generateBT->setGeometry(gridLeft_, 32 + shift, gridWidth_, 25);
    modelCB->setGeometry(gridLeft_, 66 + shift, gridWidth_, 24);
    nmsg->setGeometry(gridLeft_, gridTop, gridWidth_, gridHeight);
    const QRect plot(gridLeft_, gridTop + gridHeight + kResidualPlotGap, gridWidth_,
                     std::max(1, bottom - (gridTop + gridHeight + kResidualPlotGap)));
    if (residpan->geometry() != plot) {
        residpan->setGeometry(plot);
        residpan->SetPictureSize(plot.width(), plot.height());
        PlotResiduals();
    }
    fitlab->setGeometry(gridLeft_, 2, std::max(0, client_->minimumWidth() - gridLeft_ - 8), top_ - 4);
}

void Tcalokno::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (placed_ || e->spontaneous()) return;
    placed_ = true;
    // Centred on the main window the first time it appears; after that the
    // window stays where the user put it.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != this && w->inherits("Thlokno")) {
            platform::PlaceCentredOn(this, w);
            break;
        }
    }
}

// The panel's look before anything is plotted: its face colour, a raised
// one-pixel bevel and the caption centred in grey text.
void Tcalokno::PaintPanelBackground() {
    QImage& img = curvpan->Picture();
    if (img.isNull()) return;
    const QPalette pal = QApplication::palette();
    img.fill(pal.color(QPalette::Button));
    QPainter p(&img);
    const int w = img.width(), h = img.height();
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, 0, 0, h - 1);
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(w - 1, 0, w - 1, h - 1);
    p.drawLine(0, h - 1, w - 1, h - 1);
    QFont f = QApplication::font();
    f.setPixelSize(21);
    p.setFont(f);
    p.setPen(pal.color(QPalette::Disabled, QPalette::WindowText));
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, QStringLiteral("Calibration curve"));
    p.end();
    curvpan->Changed();
}

void Tcalokno::closemnClick() { close(); }

void Tcalokno::MenuItem3Click() {
    const int at = nmsg->Row() > 0 ? nmsg->Row() : nmsg->RowCount();
    const int before = nmsg->RowCount();
    nmsg->InsertRow(at);
    // The row limit may have taken the insertion back: then the row at `at`
    // is the user's again.
    if (nmsg->RowCount() > before) {
        nmsg->SetCells(0, at, QStringLiteral("0"));
        nmsg->SetCells(1, at, QStringLiteral("0"));
    }
}

void Tcalokno::MenuItem2Click() { nmsg->DeleteRow(nmsg->Row()); }

void Tcalokno::nmsgColRowInserted(int index) {
    if (nmsg->RowCount() > 50) {
        platform::ShowMessageBox(this, QMessageBox::NoIcon, QStringLiteral("ORVEX"), QStringLiteral("Too many rows!"));
        // The new row goes again, wherever it was put: removing the last row
        // instead would throw away the user's last pair after an insertion
        // in the middle.
        nmsg->DeleteRow(index);
    }
}

void Tcalokno::curvpanMouseMove(int x, int) {
    const QString text = CalibrationReadout(kp::calibratedNm, x);
    if (!text.isEmpty()) SetSimpleText(text);
}

void Tcalokno::PlotCcurvemnClick() {
    const int W = std::clamp(kp::stripWidth, 0, kp::TableSize - 1);
    const int H = CalibrationPlotHeight(kp::calibratedNm, W);
    kp::calNmMin = kp::calibratedNm[0];

    const int panelWidth = W + 44, panelHeight = H + 50;
    const int formWidth = panelWidth + panelLeft_ + kPanelTop;
    // The table keeps room for a few rows above the residual plot however
    // flat the curve.
    const int leftColumn = kGridTop + (top_ - kPanelTop) + kMinGridHeight + kResidualPlotGap + kResidualPlotHeight +
                           kGridBottomGap + kStatusHeight + calcamwmn->sizeHint().height();
    const int formHeight = std::max(panelHeight + top_ + kPanelTop + kStatusHeight + 20, leftColumn);
    curvpan->setGeometry(panelLeft_, top_, panelWidth, panelHeight);
    curvpan->SetPictureSize(panelWidth, panelHeight);
    SizeWindow(formWidth, formHeight - calcamwmn->sizeHint().height());

    // Show the empty panel and the resized window before drawing over them.
    PaintPanelBackground();
    curvpan->repaint();
    QApplication::processEvents();
    repaint();
    QApplication::processEvents();
    for (int i = 0; i < 2; ++i) platform::WaitWithMessages(5);

    platform::Canvas& c = curvpan->canvas();
    c.BeginUpdate();
    DrawCalibrationPlot(c, kp::calibratedNm, W, H, kp::calNmMin, kp::calPointPixels, kp::calPointCount);
    c.EndUpdate();
}

namespace {

calibration::GridRows GridOf(const TStringGrid& g) {
    calibration::GridRows grid(static_cast<std::size_t>(g.RowCount()));
    for (int r = 0; r < g.RowCount(); ++r)
        for (int c = 0; c < 2; ++c)
            grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = g.Cells(c, r).toStdString();
    return grid;
}

std::vector<bool> UsedRows(const TStringGrid& g) {
    std::vector<bool> used(static_cast<std::size_t>(g.RowCount()), true);
    for (int r = 1; r < g.RowCount(); ++r) used[static_cast<std::size_t>(r)] = g.RowUsed(r);
    return used;
}

// Brings the table to the rows a generation worked on: the rows left out go
// with their boxes and residuals, the others show their cleaned cells.
void ShowRows(TStringGrid& g, const calibration::GenerateRows& rows) {
    if (!rows.changed) return;
    std::vector<bool> keep(static_cast<std::size_t>(g.RowCount()), false);
    for (int r : rows.tableRow)
        if (r >= 0 && r < g.RowCount()) keep[static_cast<std::size_t>(r)] = true;
    for (int r = g.RowCount() - 1; r >= 1; --r)
        if (!keep[static_cast<std::size_t>(r)]) g.DeleteRow(r);
    for (int r = 1; r < g.RowCount() && r < static_cast<int>(rows.grid.size()); ++r) {
        for (int c = 0; c < 2; ++c) {
            const QString text =
                QString::fromStdString(rows.grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
            if (g.Cells(c, r) != text) g.SetCells(c, r, text);
        }
    }
}

}  // namespace

void Tcalokno::SetFit(const calibration::PolyFit& f, const std::vector<calibration::CalPair>& pairs, int stripWidth) {
    fit = f.ok ? f : calibration::PolyFit{};
    fitPairs = f.ok ? pairs : std::vector<calibration::CalPair>{};
    fitWidth_ = stripWidth;
    modelCB->setCurrentIndex(fit.ok ? fit.order : 0);
    ShowFit();
}

namespace {

// A proposed pair the user unticked is not part of the table that is saved.
storage::CalGrid GridFromWindow(const TStringGrid& g) {
    storage::CalGrid grid;
    for (int r = 0; r < g.RowCount(); ++r)
        if (r == 0 || g.RowUsed(r)) grid.push_back({g.Cells(0, r).toStdString(), g.Cells(1, r).toStdString()});
    return grid;
}

void GridToWindow(const storage::CalGrid& grid, TStringGrid& g) {
    g.ClearUseMarks();
    g.SetRowCount(static_cast<int>(grid.size()));
    // Row 0 is the header the grid shows itself.
    for (std::size_t r = 1; r < grid.size(); ++r) {
        g.SetCells(0, static_cast<int>(r), QString::fromStdString(grid[r][0]));
        g.SetCells(1, static_cast<int>(r), QString::fromStdString(grid[r][1]));
    }
}

}  // namespace

void Tcalokno::PutConfiguration(const storage::ConfigValues& v) {
    GridToWindow(v.nmsg, *nmsg);
    std::vector<calibration::CalPair> pairs;
    const calibration::PolyFit stored = calibration::FitOfStored(v.calFit, pairs);
    // The strip is set up from the width control only after this, so the
    // fit is told the width its curve was stored for.
    SetFit(stored, pairs, std::clamp<int>(v.widthud, 1, kp::MaxStripWidth));
}

void Tcalokno::TakeConfiguration(storage::ConfigValues& v) const {
    v.nmsg = GridFromWindow(*nmsg);
    v.calFit = calibration::StoredFitOf(fit, fitPairs);
}

// The residual column and the summary line of the fit in use.
void Tcalokno::ShowFit() {
    for (int r = 1; r < nmsg->RowCount(); ++r) {
        const std::size_t k = static_cast<std::size_t>(r - 1);
        nmsg->SetCells(2, r,
                       fit.ok && k < fit.residuals.size()
                           ? QString::fromStdString(numfmt::Format("%+.2f", fit.residuals[k]))
                           : QString());
        if (QTableWidgetItem* it = nmsg->item(r - 1, 2)) it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    }
    QString summary =
        fit.ok ? QString::fromStdString(calibration::FitSummary(fit, static_cast<int>(fitPairs.size()), fitWidth_))
               : QString();
    // One part a line, the fit's figures and the leave-one-out ones together.
    summary.replace(QStringLiteral("; "), QStringLiteral("\n"));
    summary.replace(QStringLiteral("\nleave-one-out"), QStringLiteral("; leave-one-out"));
    fitlab->setText(summary);
    fitlab->setToolTip(summary);
    PlotResiduals();
}

void Tcalokno::PlotResiduals() {
    QImage& img = residpan->Picture();
    if (img.isNull()) return;
    img.fill(QApplication::palette().color(QPalette::Base));
    platform::Canvas& c = residpan->canvas();
    c.BeginUpdate();
    DrawResidualPlot(c, img.width(), img.height(), fitPairs, fit);
    c.EndUpdate();
}

void Tcalokno::MarkSaturated(const std::vector<bool>& saturated) {
    for (std::size_t k = 0; k < saturated.size(); ++k) {
        if (!saturated[k]) continue;
        QTableWidgetItem* it = nmsg->item(static_cast<int>(k), 0);
        if (!it) continue;
        it->setBackground(QColor(255, 214, 153));
        it->setToolTip(QStringLiteral("Saturated: the line's core is clipped, so its centre is the midpoint of its "
                                      "half-height crossings. ") +
                       it->toolTip());
    }
}

void Tcalokno::GenerateFit(int order, const calibration::GenerateRows& rows) {
    calibration::AutoCalibration cal;
    calibration::FitPairs(rows.grid, order, kp::stripWidth, cal);
    if (!cal.ok()) {
        // Nothing changes: the table with its boxes and residuals, the curve,
        // its pairs and the fit in use stay as they were. Only the row at
        // fault becomes the current one.
        const int badRow = cal.fit.badRow;
        if (badRow > 0 && badRow < static_cast<int>(rows.tableRow.size()))
            nmsg->SetRow(rows.tableRow[static_cast<std::size_t>(badRow)]);
        platform::ShowMessageBox(this, QMessageBox::Critical, QStringLiteral("ORVEX"),
                                 QString::fromStdString(cal.message));
        return;
    }
    const calibration::GridFit& g = cal.fit;
    kp::calibratedNm = cal.curve;
    kp::CalibrationMadeHere(kp::AppState());
    ShowRows(*nmsg, rows);
    kp::calPointCount = static_cast<int>(g.pairs.size());
    kp::calPointPixels.assign(std::max<std::size_t>(56, g.pairs.size() + 1), 0);
    kp::calPixelMin = kp::calNmMin = 1000000;
    kp::calPixelMax = kp::calNmMax = 0;
    for (std::size_t i = 0; i < g.pairs.size(); ++i) {
        const calibration::CalPair& p = g.pairs[i];
        kp::calPointPixels[i + 1] = static_cast<int>(numfmt::Round(p.pixel));
        kp::calPixelMin = std::min(kp::calPixelMin, p.pixel);
        kp::calPixelMax = std::max(kp::calPixelMax, p.pixel);
        kp::calNmMin = std::min(kp::calNmMin, p.nm);
        kp::calNmMax = std::max(kp::calNmMax, p.nm);
    }
    fit = g.fit;
    fitPairs = g.pairs;
    fitWidth_ = kp::stripWidth;
    ShowFit();
    PlotCcurvemnClick();
}

void Tcalokno::IdentifyLinesClick(calibration::Lamp lamp) {
    calibration::AutoCalibrationRequest request = calibration::RequestFor(kp::AppState());
    request.lamps = {lamp};
    const calibration::AutoCalibration cal = calibration::ProposePairs(request);
    if (!cal.ok()) {
        const std::string hint = cal.refusal == calibration::Refusal::LooseMatch
                                     ? " Try another lamp, or enter the pairs of lines you know into the table."
                                     : "";
        platform::ShowMessageBox(this, QMessageBox::Critical, QStringLiteral("ORVEX"),
                                 QString::fromStdString(cal.message + hint + "\n\nThe table has not been changed."));
        return;
    }
    // The table takes the proposed pairs row for row (every match: no lines
    // were named).
    const std::vector<calibration::LineMatch>& matches = cal.identification.matches;
    const std::size_t pairs = std::min(matches.size(), cal.grid.size() - 1);
    nmsg->ClearUseMarks();
    nmsg->SetRowCount(static_cast<int>(pairs) + 2);
    for (std::size_t i = 0; i < pairs; ++i) {
        const int row = static_cast<int>(i) + 1;
        nmsg->SetCells(0, row, QString::fromStdString(cal.grid[i + 1][0]));
        nmsg->SetCells(1, row, QString::fromStdString(cal.grid[i + 1][1]));
        // The residual on the scale the matches were refined on: what the
        // user judges each pair by before keeping it.
        nmsg->SetCells(2, row, QString::fromStdString(numfmt::Format("%+.2f", matches[i].residual)));
        if (QTableWidgetItem* it = nmsg->item(row - 1, 2)) it->setFlags(it->flags() & ~Qt::ItemIsEditable);
        nmsg->SetUseMark(row, true);
    }
    MarkSaturated(cal.saturated);
    for (int c = 0; c < 3; ++c) nmsg->SetCells(c, nmsg->RowCount() - 1, QString());
    // Pixels with decimals need a fitted model: the order whose fits predict
    // the pairs they were not made from best, as "orvex calibrate" takes it.
    modelCB->setCurrentIndex(std::clamp(cal.order, 1, calibration::MaxFitOrder));
    nmsg->SetRow(1);
    SetSimpleText(QStringLiteral(" %1 lines of the %2 list: untick the pairs you do not trust, then Generate")
                      .arg(pairs)
                      .arg(QString::fromUtf8(calibration::LampName(lamp))));
}

void Tcalokno::AddPixel(double column) {
    if (!std::isfinite(column)) return;
    int row = -1;
    for (int r = 1; r < nmsg->RowCount() && row < 0; ++r)
        if (nmsg->Cells(0, r).trimmed().isEmpty()) row = r;
    if (row < 0) {
        const int before = nmsg->RowCount();
        nmsg->InsertRow(before);
        if (nmsg->RowCount() <= before) return;  // the table is full: the row limit said so
        row = nmsg->RowCount() - 1;
    }
    const QString pixel = QString::fromStdString(numfmt::Format("%.2f", column));
    nmsg->SetCells(0, row, pixel);
    nmsg->SetCells(1, row, QString());
    nmsg->SetCells(2, row, QString());
    nmsg->SetRow(row);
    SetSimpleText(QStringLiteral(" Pixel %1 added: type its wavelength in nm").arg(pixel));
}

void Tcalokno::generateBTClick() {
    // The generation works on a copy of the rows in use; the table follows
    // only when it succeeds, so that it keeps showing the pairs the curve is
    // made from, as it is saved.
    const calibration::GridRows table = GridOf(*nmsg);
    const calibration::GenerateRows rows = calibration::RowsToGenerate(table, UsedRows(*nmsg));
    const int order = modelCB->currentIndex();
    if (order >= 1 && order <= calibration::MaxFitOrder) {
        GenerateFit(order, rows);
        return;
    }
    calibration::GridRows grid = rows.grid;
    const calibration::CurveResult res = calibration::GenerateCalibration(kp::AppState(), grid, smoothmn->isChecked());
    if (res.outcome == calibration::Outcome::Generated) {
        ShowRows(*nmsg, rows);
        fit = calibration::PolyFit{};
        fitPairs.clear();
        ShowFit();
        PlotCcurvemnClick();
        return;
    }
    // The curve through the pairs shows its clean-up even when it refuses
    // the table (commas as points, incomplete rows gone); the proposals the
    // user unticked stay, to be ticked again.
    const calibration::GenerateRows cleaned = calibration::RowsToGenerate(table, {});
    ShowRows(*nmsg, cleaned);
    if (res.badRow > 0 && res.badRow < static_cast<int>(rows.tableRow.size())) {
        const int source = rows.tableRow[static_cast<std::size_t>(res.badRow)];
        const auto at = std::find(cleaned.tableRow.begin(), cleaned.tableRow.end(), source);
        if (at != cleaned.tableRow.end()) nmsg->SetRow(static_cast<int>(at - cleaned.tableRow.begin()));
    }
    // A pixel beyond the curve is a plain refusal; a wrong table is an error.
    const QMessageBox::Icon icon =
        res.outcome == calibration::Outcome::TooManyPixels ? QMessageBox::NoIcon : QMessageBox::Critical;
    platform::ShowMessageBox(this, icon, QStringLiteral("ORVEX"), QString::fromStdString(res.message));
}
