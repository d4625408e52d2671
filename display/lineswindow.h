// The Lines window: the spectral lines of the current mean wave with their
// centre column, wavelength, width at half height and height. The table text
// comes from display/peaklines.h; the window only shows it, copies it to the
// clipboard and reports a click on a row.
//
// GUI thread only.
#pragma once

#include <QMainWindow>
#include <functional>
#include <vector>

#include "calibration/peaklines.h"

class QCheckBox;
class QPushButton;
class QTableWidget;
class QTimer;

class TLinesWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit TLinesWindow(QWidget* parent = nullptr);

    QTableWidget* linesgrid = nullptr;
    QPushButton* refreshBT = nullptr;
    QPushButton* copyBT = nullptr;
    QCheckBox* liveCB = nullptr;  // refresh once a second while shown
    QTimer* liveTimer = nullptr;

    // Called with the centre column of a row the user clicks.
    std::function<void(double column)> onLineChosen;

    // Finds the lines of the mean wave again and shows them.
    void Refresh();
    // The table as tab-separated text onto the clipboard.
    void CopyToClipboard();
    const std::vector<calibration::LineRow>& Rows() const { return rows_; }

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    calibration::PeakScratch scratch_;
    std::vector<calibration::LineRow> rows_;
};
