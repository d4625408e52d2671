// The Light window (Measurement > Light...): the light metrics of the
// spectrum the main window shows, with the CIE 1931 chromaticity diagram and
// the colour rendering indices R1–R14 as bars.
//
// While it is shown and Live is checked it looks a few times a second
// whether the main window has shown a new spectrum (spectrumCount) and, when
// it has, measures the spectrum that input gives. The main window's frame
// path does nothing for it. Every figure is a number with its unit or "—"
// with the reason; without a spectrum to measure (another display mode, no
// calibration, the CIE tables missing) the window says what it needs and
// shows no numbers.
//
// GUI thread only.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "light/lightview.h"
#include "light/metrics.h"
#include "light/tables.h"

class QCheckBox;
class QLabel;
class QTimer;

namespace platform {
class TImage;
}  // namespace platform

class TLightWindow : public QMainWindow {
    Q_OBJECT
  public:
    // The CIE tables are read once, from colordRoot.
    explicit TLightWindow(QWidget* parent = nullptr, const std::string& colordRoot = light::kColordRoot);

    QLabel* messagelab = nullptr;  // what the window needs; hidden while it measures
    platform::TImage* diagramIMG = nullptr;
    // The figures' values, named after FigureRow::key + "lab" ("cctlab", ...).
    std::array<QLabel*, light::kFigureCount> valuelab{};
    QLabel* reasonslab = nullptr;  // why the figures shown as "—" are not defined
    platform::TImage* barsIMG = nullptr;
    QLabel* barswhylab = nullptr;  // instead of the bars when R1–R14 are not defined
    QCheckBox* liveCB = nullptr;
    QTimer* liveTimer = nullptr;

    // The spectrum to measure, or why there is none.
    std::function<light::LightInput()> input;
    // Counts the spectra the main window has shown.
    std::function<std::uint64_t()> spectrumCount;

    // Measures what input gives now and shows it.
    void Recompute();
    // Measures this spectrum and shows it.
    void ShowSpectrum(const std::vector<double>& nm, const std::vector<double>& values);
    // Says what is needed and shows no numbers.
    void ShowProblem(const std::string& text);
    const light::LightMetrics& Metrics() const { return metrics_; }

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    void LiveTick();
    void ShowFigures(const std::vector<light::FigureRow>& rows);

    light::CieTables tables_;
    std::string tablesProblem_;
    light::DiagramShape shape_;
    // The diagram without the light: drawn once, the light's mark over a copy.
    QImage diagramBase_;
    void ShowDiagram(const std::optional<light::XyPoint>& point);
    std::vector<std::uint32_t> colours_;
    light::LightMetrics metrics_;
    std::uint64_t shownCount_ = 0;
    bool shownAny_ = false;
};
