// The Time series window: bands of the spectrum the main window shows,
// sampled over time into a CSV file (the file orvex record writes) and drawn
// live as a strip chart, one trace per band.
//
// The bands, the sampling, the trigger and the duration are the series
// library's (series/series.h); the chart's geometry is display/stripchart.h.
// A run ends with Stop, at its duration or the end of its trigger's
// recording, when the window closes or is destroyed, when the source of the
// frames changes, or when the strip or the display mode changes under it; the
// file is finished in every case.
//
// GUI thread only. Frame() runs after every spectrum while a run lasts; its
// buffers are sized when the run starts, and the chart is drawn by a timer a
// few times a second.
#pragma once

#include <QColor>
#include <QMainWindow>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "series/series.h"
#include "spectrumio/facts.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTimer;
class TTimeSeriesWindow;
namespace measurement {
class Processor;
}

// The colour of band i's trace.
QColor TraceColour(int i);

// The chart: the samples of the window's run, the legend, and the time and
// values under the pointer (shown by the window).
class TStripChart : public QWidget {
    Q_OBJECT
  public:
    explicit TStripChart(TTimeSeriesWindow* owner);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

  private:
    TTimeSeriesWindow* owner_;
};

class TTimeSeriesWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit TTimeSeriesWindow(QWidget* parent = nullptr);
    ~TTimeSeriesWindow() override;

    QTableWidget* bandsgrid = nullptr;  // name, LO nm, HI nm, kind (a list in each row)
    QPushButton* addbandBT = nullptr;
    QPushButton* removebandBT = nullptr;
    QRadioButton* everyframesRB = nullptr;
    QSpinBox* everyframesSB = nullptr;
    QRadioButton* everysecondsRB = nullptr;
    QDoubleSpinBox* everysecondsSB = nullptr;
    QCheckBox* triggerCB = nullptr;
    QComboBox* triggerbandCB = nullptr;  // the band's name, editable
    QComboBox* triggerdirCB = nullptr;   // "rises above", "falls below"
    QDoubleSpinBox* triggerlevelSB = nullptr;
    QSpinBox* preSB = nullptr;
    QCheckBox* untilreturnCB = nullptr;
    QCheckBox* durationCB = nullptr;
    QDoubleSpinBox* durationSB = nullptr;
    QLineEdit* fileED = nullptr;
    QPushButton* browseBT = nullptr;
    QPushButton* startBT = nullptr;
    QPushButton* stopBT = nullptr;
    QLabel* statusLB = nullptr;
    QLabel* readoutLB = nullptr;
    TStripChart* chart = nullptr;

    // Set by the main window: the facts of the source (with a mode's own
    // facts), and the values the graph shows in a mode (null: intensities,
    // the mean wave).
    std::function<spectrumio::Acquisition()> acquisition;
    std::function<const measurement::Processor*()> processed;
    // Seconds on a monotonic clock (steady_clock unless a test sets it).
    std::function<double()> now;

    // Adds a row to the band table.
    void AddBand(const QString& name, double lo, double hi, series::BandKind kind);
    // Checks the settings and starts a run; false with the reason shown.
    bool Start();
    // Ends a run and finishes its file; why (if not empty) is said with it.
    void Stop(const QString& why = QString());
    bool Running() const { return running_; }
    // After every spectrum the main window shows.
    void Frame();
    // The source of the frames changed: a run ends.
    void SourceChanged();
    // Draws the chart now (the timer does it a few times a second).
    void RedrawChart();

    // What the chart draws: sample times, and per sample one value per band.
    const std::vector<double>& Times() const { return times_; }
    const std::vector<double>& Values() const { return values_; }
    const std::vector<series::Band>& Bands() const { return recipe_.bands; }

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    friend class TStripChart;
    // The recipe from the controls; false with the message.
    bool ReadRecipe(series::Recipe& r, QString& message) const;
    void Enable();
    // The trigger's list: the names in the table.
    void OfferBandNames();
    void Say(const QString& text, bool bad);
    void Take(const series::Sample& s);
    void WriteHeader(bool intensity);
    void ShowPointer(int x);

    series::Recipe recipe_;
    series::Recorder recorder_;
    series::ProgressiveFile file_;
    std::string path_;
    bool running_ = false, started_ = false;
    int width_ = 0;
    int mode_ = -1;  // the display mode at the first frame (-1: intensity)
    double start_ = 0;
    std::vector<double> nm_, spectrum_;
    std::string row_, failure_;
    std::vector<double> times_, values_;
    std::size_t capacity_ = 0;  // samples the chart keeps before thinning them
    bool dirty_ = false;
    QTimer* redrawTimer_ = nullptr;
};
