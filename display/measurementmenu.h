// The dark and reference commands of the main window's Measurement menu and
// the saturation note of its status bar.
//
// Store Dark and Store Reference average the next N frames (N in the spin
// box beside them, kept as measurement::current.storeFrames) of the strip's
// blue, green, red and mean per column, with the strip geometry and the
// exposure setting; the status bar counts the frames while they collect.
// A change of the strip or the frame size during the collection stops it.
// Clear Dark and Clear Reference forget them. The results live in
// measurement::current, which the configuration saves and loads.
//
// Frame() runs after every spectrum the camera window computes (GUI thread)
// and allocates nothing unless a text it shows changes.
#pragma once

#include <QObject>
#include <cstdint>
#include <vector>

#include "measurement/measurement.h"

class QAction;
class QLabel;
class QMenu;
class QSpinBox;
class QStatusBar;

class MeasurementMenu : public QObject {
    Q_OBJECT
  public:
    MeasurementMenu(QObject* parent, QMenu* menu, QStatusBar* statusBar);

    QAction* storedarkmn = nullptr;       // "Store &Dark"
    QAction* storereferencemn = nullptr;  // "Store R&eference"
    QSpinBox* storeFramesSB = nullptr;    // N, inside the menu
    QAction* cleardarkmn = nullptr;       // "Clear Dark"
    QAction* clearreferencemn = nullptr;  // "Clear Reference"
    QLabel* saturationLB = nullptr;       // permanent in the status bar; hidden without saturation

    void StoreDark();
    void StoreReference();
    void ClearDark();
    void ClearReference();
    // After the spectrum of a frame of FW x FH was computed.
    void Frame(int FW, int FH);
    bool Collecting() const { return target_ != Target::None; }

  private:
    enum class Target { None, Dark, Reference };
    void Start(Target target);
    const char* Name(Target t) const { return t == Target::Dark ? "dark" : "reference"; }
    void UpdateItems();

    QStatusBar* statusBar_ = nullptr;
    Target target_ = Target::None;
    measurement::FrameAverager averager_;
    measurement::StripGeometry geometry_;
    std::vector<std::uint8_t> saturated_;  // per strip column of the last frame
    int shownSaturated_ = 0;
};
