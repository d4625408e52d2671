// The dark and reference commands of the main window's Measurement menu and
// the saturation note of its status bar.
//
// Store Dark and Store Reference average the next N frames (N in the spin
// box beside them, kept as measurement::current.storeFrames) of the strip's
// blue, green, red and mean per column, with the strip geometry and the
// exposure setting; the status bar counts the frames while they collect.
// A change of the strip or the frame size during the collection stops it, and
// so does a change of source (a picture opened, a camera connected, unplugged
// or disconnected): what is stored comes from the frames that arrive now. When
// none arrive (the spectrum frozen, no source, a silent camera, the strip
// outside the frame) the command is refused at once with the reason.
// Clear Dark and Clear Reference forget them. Store Response asks for the
// lamp in front of the camera (a blackbody at a temperature, tungsten, or a
// spectrum file), collects frames the same way and computes the instrument's
// response from them with the stored dark (response::ComputeResponse);
// Clear Response forgets it. The results live in measurement::current,
// which the configuration saves and loads.
//
// What the graph shows: Intensity, Dark-corrected, Transmittance %,
// Absorbance or Relative irradiance (exclusive items), with Scans to average and Boxcar beside them,
// all kept in measurement::current.processing. A mode is taken only when its
// dark, reference or response is stored and fits the strip and, for the
// response, the calibration (measurement::ModeProblem);
// otherwise the status bar says what to do and the choice stays. Should that
// stop being so later (a cleared reference, another strip or configuration),
// the graph shows intensities and the status bar says why until it is so again.
// The processor is fed every frame of a mode other than intensity and set up
// again only when the strip, the settings, the dark, the reference, the
// response or the columns' wavelengths change.
//
// Frame() runs after every spectrum the camera window computes (GUI thread)
// and allocates nothing unless a text it shows changes or the processor is
// set up again.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "measurement/measurement.h"
#include "response/sensitivity.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSpinBox;
class QStatusBar;
class QWidget;

// The saturation note: a short text for the status bar and the whole advice
// as its tooltip. A picture cannot be exposed less, so for a picture the
// note says that the picture itself is saturated.
struct SaturationNote {
    QString text, tip;
};
SaturationNote SaturationNoteFor(int columns, bool pictureSource);

class MeasurementMenu : public QObject {
    Q_OBJECT
  public:
    MeasurementMenu(QObject* parent, QMenu* menu, QStatusBar* statusBar);

    QAction* storedarkmn = nullptr;       // "Store &Dark"
    QAction* storereferencemn = nullptr;  // "Store R&eference"
    QSpinBox* storeFramesSB = nullptr;    // N, inside the menu
    QAction* cleardarkmn = nullptr;       // "Clear Dark"
    QAction* clearreferencemn = nullptr;  // "Clear Reference"
    QAction* storeresponsemn = nullptr;   // "Store Res&ponse..."
    QAction* clearresponsemn = nullptr;   // "Clear Response"
    // Asks which lamp the camera sees; false when the user cancels. The
    // default is a small dialog (ResponseLampDialog).
    std::function<bool(response::KnownLamp&)> askLamp;
    QLabel* saturationLB = nullptr;  // permanent in the status bar; hidden without saturation
    // Whether the frames come from a picture rather than a camera.
    std::function<bool()> pictureSource;
    // The modes, in the order of measurement::DisplayMode ("Intensity", ...).
    QAction* modemn[measurement::DisplayModeCount] = {};
    QActionGroup* modeGroup = nullptr;
    QSpinBox* scansSB = nullptr;   // Scans to average, inside the menu
    QSpinBox* boxcarSB = nullptr;  // Boxcar, inside the menu

    void StoreDark();
    void StoreReference();
    void StoreResponse();
    void ClearResponse();
    // The source of the frames begins or ends: a collection in progress stops.
    void SourceChanged();
    // Told of every change of source as well.
    std::function<void()> sourceChanged;
    // Why no frames would reach Frame() now; empty when they do. The
    // default asks the measurement state and the camera window.
    std::function<std::string()> whyNoFrames;
    void ClearDark();
    void ClearReference();
    // After the spectrum of a frame of FW x FH was computed.
    void Frame(int FW, int FH);
    bool Collecting() const { return target_ != Target::None; }
    // Chooses what the graph shows; false (with the reason in the status bar)
    // when the mode cannot be shown.
    bool ChooseMode(measurement::DisplayMode mode);
    // The values the graph draws instead of intensities; null in intensity
    // mode, before the first frame and while the mode cannot be shown.
    const measurement::Processor* Processed() const;
    // The dark and the reference as the export's facts describe them.
    std::string DarkDescription() const;
    std::string ReferenceDescription() const;
    std::string ResponseDescription() const;

  private:
    enum class Target { None, Dark, Reference, Response };
    void Start(Target target);
    const char* Name(Target t) const {
        return t == Target::Dark ? "dark" : t == Target::Response ? "response" : "reference";
    }
    // The collected frames of the lamp become the response.
    void FinishResponse(const measurement::StoredSpectrum& lamp);
    void UpdateItems();
    // A status text that must outlive the closing of the menu it came from.
    void ShowLasting(const QString& text);
    QSpinBox* AddSpinRow(QMenu* menu, const char* name, const QString& label, int min, int max, const QString& tip);
    // Sets the processor up again when anything it was set up with changed.
    void SyncProcessor(int W, const measurement::StripGeometry& now);

    QStatusBar* statusBar_ = nullptr;
    QString stoppedText_;  // a collection stopped by a change of source, until the event loop turns
    Target target_ = Target::None;
    measurement::FrameAverager averager_;
    measurement::StripGeometry geometry_;
    std::vector<std::uint8_t> saturated_;  // per strip column of the last frame
    int shownSaturated_ = 0;
    bool shownPicture_ = false;
    int frameWidth_ = 0, frameHeight_ = 0;  // of the last frame

    // What the processor was set up with.
    measurement::Processor processor_;
    bool configured_ = false, applied_ = false;
    int configuredWidth_ = 0;
    measurement::StripGeometry configuredGeometry_;
    measurement::ProcessorSettings configuredSettings_;
    measurement::StoredSpectrum configuredDark_, configuredReference_;
    measurement::StoredResponse configuredResponse_;
    // Relative irradiance: the wavelength of each column now, and when the
    // processor was set up (a response belongs to its calibration).
    std::vector<double> nmNow_, configuredNm_;
    response::KnownLamp lamp_;  // of Store Response
};

// The dialog of Store Response: a blackbody temperature (with tungsten's
// emissivity or without) or a spectrum file. False when cancelled or when
// the file cannot be read (said in a message box).
bool ResponseLampDialog(QWidget* parent, response::KnownLamp& lamp);
