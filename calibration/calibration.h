// The calibration window: the pixel/wavelength table, the command that
// generates the calibration curve from it, and the plot of that curve with a
// readout of the wavelength under the mouse.
//
// The table is the string grid nmsg. Its row 0 is the fixed header
// ("pixel", "nm"); rows 1..RowCount()-1 are the pairs as the user typed them.
// The configuration code reads and writes the cells through Cells/SetCells and
// RowCount/SetRowCount, with the same row numbers.
//
// GUI thread only.
#pragma once

#include <QMainWindow>
#include <QTableWidget>
#include <array>
#include <vector>

#include "app/appstate.h"
#include "calibration/fit.h"
#include "calibration/lamps.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;

namespace platform {
class Canvas;
class TImage;
}  // namespace platform

namespace storage {
struct ConfigValues;
}  // namespace storage

// A string grid whose row 0 is a fixed header row shown as the column
// headers. Rows are numbered as the user sees them: 1 is the first data row.
class TStringGrid : public QTableWidget {
    Q_OBJECT
  public:
    explicit TStringGrid(int colCount, QWidget* parent = nullptr);

    // Rows including the header row (at least 1).
    int RowCount() const { return rowCount() + 1; }
    // Removes rows from the end or appends empty ones; n below 1 is taken as 1.
    // Never counts as an insertion (no ColRowInserted).
    void SetRowCount(int n);

    // Text of a cell; empty outside the grid. Row 0 is the header.
    QString Cells(int col, int row) const;
    // Writes a cell; outside the grid it does nothing.
    void SetCells(int col, int row, const QString& text);

    // The current row (1..RowCount()-1), or 0 when there is no data row.
    int Row() const;
    void SetRow(int row);

    // Inserts an empty row before row index (1..RowCount(); RowCount()
    // appends) and reports it with ColRowInserted.
    void InsertRow(int index);
    // Deletes a data row (1..RowCount()-1); anything else does nothing.
    void DeleteRow(int index);

    // A proposed pair carries a "use" check box in its pixel cell; a row
    // without one (typed by the user, loaded from a file) is always used.
    // Outside the grid nothing happens (SetUseMark) or the row counts as
    // unused (RowUsed). ClearUseMarks takes every check box away.
    void SetUseMark(int row, bool checked);
    bool RowUsed(int row) const;
    void ClearUseMarks();

  signals:
    // After a row was inserted by InsertRow or by moving down past the last row.
    void ColRowInserted(int index);

  protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// The wavelength axis of the plot: one pixel per nanometre, plus 2.
// Clamped to 2..PlotMaxHeight so that a damaged curve can neither shrink the
// panel below its empty size nor make it huge.
constexpr int PlotMaxHeight = 3000;
int CalibrationPlotHeight(const std::array<double, kp::TableSize>& nm, int stripWidth);

// Draws axes, labels, curve and pair marks of the calibration plot onto a
// canvas sized (W + 44) x (H + 50), as PlotCcurvemnClick shows them. baseNm is
// the wavelength at the baseline (y = H). Pair pixels outside the curve are
// skipped.
void DrawCalibrationPlot(platform::Canvas& c, const std::array<double, kp::TableSize>& nm, int stripWidth, int H,
                         double baseNm, const std::vector<int>& pointPixels, int pointCount);

// The residual plot under the table: each pair's residual (fitted minus
// given nm, filled square) and its leave-one-out residual (read on a fit
// through the other pairs, open square) against its wavelength, around a
// zero line. The vertical scale is symmetric and reaches the largest of them
// (at least 0.1 nm); the wavelengths span the pairs'.
struct ResidualPlotScale {
    // Where nmLo..nmHi and +limit..-limit fall, pixels inclusive; the axes
    // run 6 pixels beyond left and right.
    int left = 0, top = 0, right = 0, bottom = 0;
    double nmLo = 0, nmHi = 1;

    double limit = 0.1;  // nm at top (+) and bottom (-)
    int X(double nm) const;
    int Y(double residualNm) const;
};
ResidualPlotScale ResidualPlotScaleFor(int width, int height, const std::vector<calibration::CalPair>& pairs,
                                       const calibration::PolyFit& fit);
// Draws the plot over a canvas of width x height (its background already
// painted); with no fit (not ok or no pairs) only the caption.
void DrawResidualPlot(platform::Canvas& c, int width, int height, const std::vector<calibration::CalPair>& pairs,
                      const calibration::PolyFit& fit);
// Colours of the plot's parts.
constexpr unsigned ResidualZeroRgb = 0x808080, ResidualMarkRgb = 0x0000ff, ResidualLooRgb = 0xc00000;

// Text of the mouse readout over the plot at panel x, or empty when x is left
// of the curve (x <= 42) or beyond the curve's entries.
QString CalibrationReadout(const std::array<double, kp::TableSize>& nm, int x);

class Tcalokno : public QMainWindow {
    Q_OBJECT
  public:
    explicit Tcalokno(QWidget* parent = nullptr);
    ~Tcalokno() override;

    // Components, named as the handlers refer to them.
    TStringGrid* nmsg = nullptr;
    QPushButton* generateBT = nullptr;
    platform::TImage* curvpan = nullptr;
    QStatusBar* calstb = nullptr;
    QLabel* calstbText = nullptr;  // the status bar's simple text
    QMenuBar* calcamwmn = nullptr;
    QMenu* FileMenu = nullptr;
    QMenu* TableMenu = nullptr;
    QAction* closemn = nullptr;
    QAction* MenuItem3 = nullptr;  // "Insert row"
    QAction* MenuItem2 = nullptr;  // "Delete row"
    QAction* smoothmn = nullptr;
    QAction* PlotCcurvemn = nullptr;
    // The model Generate makes: 0 the curve through the pairs (straight or
    // smoothed pieces between Minimum, the pairs and Maximum), 1..3 a
    // least-squares polynomial of that order whose ends follow from the fit.
    QComboBox* modelCB = nullptr;
    QLabel* fitlab = nullptr;              // the fit's RMS, its leave-one-out figures and its wavelengths at both ends
    platform::TImage* residpan = nullptr;  // the residual plot under the table (DrawResidualPlot)

    // The polynomial in use (ok false for the curve through the pairs) and
    // the pairs it went through; the configuration stores both.
    calibration::PolyFit fit;
    std::vector<calibration::CalPair> fitPairs;
    // A stored fit back in the window (model choice, residuals, summary); a
    // fit that is not ok selects the curve through the pairs. The curve itself
    // comes from the configuration's Calibration section; stripWidth is the
    // strip that curve was stored for, whose last column the summary names
    // (the strip itself may be set up only after the configuration is read).
    void SetFit(const calibration::PolyFit& f, const std::vector<calibration::CalPair>& pairs, int stripWidth);

    // The window's part of the configuration (app::Configuration), attached
    // while the window exists. Put: the table becomes v.nmsg's rows (without
    // use marks) and the stored fit is taken up for the strip width v.widthud.
    // Take: the table without the proposed pairs the user unticked, and the
    // fit in use.
    void PutConfiguration(const storage::ConfigValues& v);
    void TakeConfiguration(storage::ConfigValues& v) const;

    // "Identify lines": one item per lamp. The lines of the current mean wave
    // are matched to the lamp's reference list (from the current scale when
    // it is close, else by their spacings) and the pairs found replace the
    // table, each ticked for use and with its residual on the matched scale.
    // The user unticks the pairs not to keep; Generate leaves the unticked
    // rows out, so only the kept pairs make the curve (and are saved). A
    // Generate that succeeds removes them from the table; a refused one
    // changes nothing.
    QMenu* identifymn = nullptr;
    void IdentifyLinesClick(calibration::Lamp lamp);
    // A line centre chosen in the main window's graph: its column goes into
    // the first row without a pixel (or a new row), its wavelength to be typed.
    void AddPixel(double column);

    // Status bar text (simple-text mode).
    QString SimpleText() const;
    void SetSimpleText(const QString& text);

    void generateBTClick();
    void PlotCcurvemnClick();
    void MenuItem3Click();
    void MenuItem2Click();
    void closemnClick();
    void nmsgColRowInserted(int index);
    void curvpanMouseMove(int x, int y);
    void FormCreate();

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void PlaceComponents(int clientHeight);
    void SizeWindow(int panelWidth, int panelHeight);
    void PaintPanelBackground();
    void GenerateFit(int order, const calibration::GenerateRows& rows);
    void ShowFit();
    void PlotResiduals();
    // Marks the pixel cells of the rows whose line's core is clipped
    // (saturated[k] for row k + 1) with a colour and a tooltip.
    void MarkSaturated(const std::vector<bool>& saturated);

    // The strip width the fit's curve was made or stored for.
    int fitWidth_ = 0;
    // Left edge of the curve's panel: right of the table, whose columns are
    // as wide as their numbers need in the window's font.
    int panelLeft_ = 0;
    int gridLeft_ = 0, gridWidth_ = 0;
    int top_ = 0;  // of the panel, below the fit's summary  // the table's place, and that of the buttons above it
    QWidget* client_ = nullptr;
    bool placed_ = false;
};
