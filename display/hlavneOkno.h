// The main window: the program's first window and the owner of its life.
//
// Threading: everything here runs on the GUI thread. Handlers of posted
// messages, timers and frames can run inside WaitWithMessages (message 22 and
// the end-of-session wait), so no handler may rely on nothing else running
// while it waits.
//
// Components are public, named as the other windows and the tests refer to
// them, each with the same objectName. The shell (menus, keys, messages,
// start-up, close) lives in hlavneOkno.cpp; the graph, cursor, history,
// reference and export handlers live in hlavneOkno_graph.cpp and its siblings.
#pragma once

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "display/graph.h"
#include "display/graphrender.h"
#include "mlog/mlog.h"
#include "platform/imagewidget.h"
#include "platform/messages.h"
#include "source/origin.h"
#include "spectrumio/export.h"
#include "spectrumio/facts.h"
#include "storage/folders.h"

namespace storage {
struct ConfigValues;
}  // namespace storage

class QWindow;
class TLinesWindow;
class TLightWindow;
class TTimeSeriesWindow;
class TLogWindow;

// The components' classes are included above so that every window using the
// main window's components can call them directly.
class MeasurementMenu;

class Thlokno : public QMainWindow, public platform::MessageReceiver {
    Q_OBJECT
  public:
    explicit Thlokno(QWidget* parent = nullptr);
    ~Thlokno() override;

    // ---- Components ----
    QStatusBar* StstBar = nullptr;
    // The cursor and pointer readouts, at the right of the status bar: they
    // follow every frame, so they have a place of their own and never
    // replace a message.
    QLabel* readoutlab = nullptr;
    QGroupBox* measspgb = nullptr;
    platform::TImage* GrafIM = nullptr;
    QGroupBox* fallgb = nullptr;
    platform::TImage* fallIMG = nullptr;
    QFrame* histbevel = nullptr;
    QPushButton* Histla = nullptr;
    QGroupBox* livegb = nullptr;
    platform::TImage* stripIMG = nullptr;
    QFileDialog* savesppicd = nullptr;
    QFileDialog* savespectrumdg = nullptr;
    QFileDialog* savedatadg = nullptr;   // CSV and JCAMP-DX
    QFileDialog* openimagedg = nullptr;  // spectrum pictures
    QFileDialog* loadreferencedg = nullptr;
    QTimer* Timer1 = nullptr;

    // ---- Main menu ----
    QMenuBar* HlavneMenu = nullptr;
    QMenu* filemn = nullptr;
    QMenu* measurementmn = nullptr;
    QMenu* viewmn = nullptr;
    QMenu* cameramn = nullptr;
    QMenu* helpmn = nullptr;

    // "&File"
    QAction* saveimgmn = nullptr;
    QAction* savetxtmn = nullptr;
    QAction* savecsvmn = nullptr;        // "Save Spectrum as CS&V", Ctrl+S
    QAction* savejdxmn = nullptr;        // "Save Spectrum as &JCAMP-DX"
    QAction* evengridmn = nullptr;       // CSV and JCAMP-DX on an even 1 nm grid (checkable)
    QAction* openimagemn = nullptr;      // "&Open Spectrum Image..."
    QAction* loadreferencemn = nullptr;  // "&Load Spectrum as Reference..."
    QAction* graphtoclipmn = nullptr;
    QAction* keepmn = nullptr;  // "&Keep Spectrum in Log", Ctrl+K
    QAction* closemn = nullptr;
    // "&Measurement"
    QAction* freezemn = nullptr;
    QAction* MenuItem12 = nullptr;
    QAction* MenuItem8 = nullptr;
    QAction* MenuItem10 = nullptr;
    QAction* MenuItem9 = nullptr;
    QAction* MenuItem16 = nullptr;
    QAction* MenuItem17 = nullptr;
    QAction* relativemn = nullptr;
    QAction* currtorelative = nullptr;
    QAction* MenuItem22 = nullptr;
    QAction* lightmn = nullptr;  // "Light...": the Light window, after the measurement commands
    // "&View"
    QAction* showreferencemn = nullptr;
    QAction* ShowMousePosMN = nullptr;
    QAction* showmeanmn = nullptr;
    QAction* showmaxmn = nullptr;
    QAction* showfilteredmn = nullptr;
    QAction* horfiltermn = nullptr;
    QAction* agressivefiltermn = nullptr;
    QAction* showredmn = nullptr;
    QAction* showgreenmn = nullptr;
    QAction* showbluemn = nullptr;
    QAction* colourfiltwmn = nullptr;
    QAction* MenuItem29 = nullptr;
    QAction* MenuItem30 = nullptr;
    QAction* MenuItem32 = nullptr;
    QAction* graphlinesmn = nullptr;
    QAction* blackgraphmn = nullptr;
    QAction* defaultgracmn = nullptr;
    QAction* whitegrafmn = nullptr;
    QAction* peakdetectmn = nullptr;
    QAction* DoubleMN = nullptr;
    QMenu* vertzommn = nullptr;
    QAction* vertzlevelmn = nullptr;
    QAction* vzoominmn = nullptr;
    QAction* vzoomoutmn = nullptr;
    QAction* showtotal = nullptr;
    QAction* showlinesmn = nullptr;  // "Show Lines ...": the Lines window
    QAction* showlogmn = nullptr;    // "Measurement &Log ...": the Log window
    // "&Camera"
    QAction* connectcammn = nullptr;
    QAction* camnamemn = nullptr;
    QAction* MenuItem35 = nullptr;
    QMenu* MenuItem24 = nullptr;
    QAction* MenuItem28 = nullptr;  // design child of MenuItem24; null once the first rebuild has removed it
    QAction* MenuItem4 = nullptr;
    QAction* MenuItem2 = nullptr;
    QAction* showcameralivemn = nullptr;
    QAction* previewstripmn = nullptr;
    QAction* usecalcumn = nullptr;
    // "&Help"
    QAction* aboutmn = nullptr;
    QAction* MenuItem33 = nullptr;
    QAction* MenuItem34 = nullptr;
    QAction* showcpumn = nullptr;

    // Radio groups: 1 = cursor wave, 4 = colourisation and background.
    QActionGroup* radioGroup1 = nullptr;
    QActionGroup* radioGroup4 = nullptr;

    // Store/Clear Dark and Reference in the Measurement menu, the saturation
    // note in the status bar (display/measurementmenu.h).
    MeasurementMenu* measurementMenu = nullptr;
    // After every spectrum computed from a frame of FW x FH.
    void MeasurementFrame(int FW, int FH);

    // ---- Shell (hlavneOkno.cpp) ----
    void HandleMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) override;
    void FormCreate();
    void FormShow();
    void CreateOtherWindows();
    void FormResize();
    void FormChangeBounds();
    // Sets canClose to false when the user refuses.
    void FormCloseQuery(bool& canClose);
    void FormDestroy();
    // Virtual key codes (Up 38, Down 40, Left 37, Right 39, 107/187 plus, 109/189 minus).
    void FormKeyDown(int key);
    void FormKeyPress(QChar key);
    void Timer1Timer();
    // Shows text in the status bar and repaints it at once.
    void ShowStatusNow(const QString& text);
    // The cursor or pointer readout (its own place in the status bar).
    void ShowReadout(const QString& text);
    QString Readout() const;
    // The last message: a menu or control hint shows over it only while the
    // pointer is on that item, then the message comes back.
    QString LastMessage() const { return lastMessage_; }
    // After every change of verticalZoom: LayoutGraph (which sets the zoom level caption and,
    // in double size, the zoom back to 1), then the status text with the zoom drawn.
    void ZoomChanged();
    void ShowZoomLevel();  // caption of vertzlevelmn from verticalZoom

    // The form's client size as the layout formulas count it: the window
    // without its menu bar, status bar included. Components are placed in the
    // client widget below (its height is the client height minus the status bar).
    int FormClientWidth() const;
    int FormClientHeight() const;
    // Sizes the window for that client size and moves the anchored components
    // at once (fallgb and livegb keep their distance to the bottom).
    void SetFormClientSize(int width, int height);
    QWidget* ClientArea() const { return client_; }

    // Whether the camera window holds a capture component (the close question
    // asks it); tests may replace it.
    std::function<bool()> captureQuery;

    // ---- The settings against the configuration file last loaded or saved ----
    // The current settings as text (storage::SettingsText of the values a
    // save would gather; empty without the camera window), and the save of
    // the current settings to a file (false once its error has been shown).
    // Tests may replace both.
    std::function<std::string()> settingsText;
    std::function<bool(const std::string& path)> saveSettings;
    // Remembers the current settings as those of file: after a load of file
    // has put its values into the windows, and after a save.
    void NoteSettingsStored(const std::string& file);
    // A save of the settings to path succeeded: says so in the status bar
    // and remembers them.
    void SettingsSaved(const std::string& path);
    // The window's part of the configuration (app::Configuration), attached
    // while the window exists: the menu checks "&Preview Camera Strip" and
    // "Use calibration c&urve". A successful save is SettingsSaved.
    void PutConfiguration(const storage::ConfigValues& v);
    void TakeConfiguration(storage::ConfigValues& v) const;
    // Whether the settings differ from the ones last loaded or saved (false
    // while none were).
    bool SettingsChanged() const;
    // Asks whether to save changed settings before closing (Save, Discard,
    // Cancel); Save writes them to the file last loaded or saved. Returns
    // whether the program may close: Discard, or Save that succeeded.
    bool AskToSaveChangedSettings();

    void closemnClick();
    void MenuItem4Click();
    void MenuItem2Click();
    void showcameralivemnClick();
    void connectcammnClick();
    void showtotalClick();
    void MenuItem33Click();
    void MenuItem34Click();
    void agressivefiltermnClick();
    void showcpumnClick();
    void aboutmnClick();

    // ---- Saved configurations (hlavneOkno_configs.cpp) ----
    void MenuItem24Click();            // rebuilds the "Saved configurations ..." submenu
    void savedconfigmnClick(int tag);  // loads entry tag of kp::savedConfigList, after the question
    void MenuItem35Click();            // loads the default configuration

    // ---- Graph (hlavneOkno_graph.cpp and siblings) ----
    void RedrawSpectrum();  // graph::RenderSpectrum on GrafIM and fallIMG
    void LayoutGraph();
    // The scale the graph is drawn at: the layout's, spread over the image
    // when the user made the window larger or smaller (graph::FitGraph).
    graph::GraphFit CurrentFit() const;
    // After the graph image changed size: its bitmap takes the image's size
    // (drawn, not stretched), and the history and strip rows take the width
    // that puts each strip column under the same column of the graph.
    void FitGraphToImage();
    // Whether a spectrum has been drawn since the start (until then the
    // graph shows how to get one).
    bool SpectrumShown() const { return spectrumShown_; }
    void blackgraphmnClick();
    void whitegrafmnClick();
    void defaultgracmnClick();
    void colourfiltwmnClick();
    void MenuItem29Click();
    void MenuItem30Click();
    void MenuItem32Click();
    void DoubleMNClick();
    // Cursor, pointer readout, zoom
    void GrafIMClick();
    void measspgbClick();
    void GrafIMMouseWheelDown();
    void GrafIMMouseWheelUp();
    void GrafIMMouseMove(int x, int y);
    void GrafIMMouseLeave();
    void FormMouseMove(int x, int y);
    void ShowMousePosMNClick();
    void MenuItem9Click();
    void MenuItem16Click();
    void MenuItem17Click();
    // The Lines window, made on first use; a click on one of its rows puts
    // the cursor at that line's centre.
    void showlinesmnClick();
    TLinesWindow* linesokno = nullptr;
    // The Light window, made on first use; it measures the spectrum of the
    // current mode when the graph has shown a new one (SpectrumCount).
    void lightmnClick();
    TLightWindow* lightokno = nullptr;
    std::uint64_t SpectrumCount() const { return spectrumCount_; }
    // "Time series...": bands of the shown spectrum over time, made on first use.
    QAction* timeseriesmn = nullptr;
    void timeseriesmnClick();
    TTimeSeriesWindow* timeseriesokno = nullptr;
    // The cursor onto a strip column (fractional: the nearest graph x).
    void PutCursorAtColumn(double column);
    void vzoominmnClick();
    void vzoomoutmnClick();
    // History, freeze, strip preview
    void ShowHistoryLine();
    void freezemnClick();
    void histlaClick();
    void fallIMGClick();
    void fallIMGDblClick();
    void fallIMGMouseWheelDown();
    void fallIMGMouseWheelUp();
    void histbevelMouseWheelDown();
    void histbevelMouseWheelUp();
    void previewstripmnClick();
    // Reference and relative mode
    void MenuItem12Click();
    void MenuItem8Click();
    void MenuItem10Click();
    void currtorelativeClick();
    void MenuItem22Click();
    void relativemnClick();
    // Export
    void savetxtmnClick();
    void saveimgmnClick();
    void graphtoclipmnClick();
    void WriteSpectrumText(const QString& path);
    // Runs a file dialog in the folder that the last dialog of its kind
    // chose (home at first) and remembers the folder of the file chosen.
    std::optional<QString> RunFileDialog(QFileDialog* dialog, storage::FolderKind kind);
    // Pictures, science formats and saved spectra (hlavneOkno_pictures.cpp).
    void savecsvmnClick();
    void savejdxmnClick();
    void openimagemnClick();
    void loadreferencemnClick();
    // The displayed spectrum as a CSV or JCAMP-DX file (by the extension of
    // path; the grid when evengridmn is checked). Failures are shown in a box.
    bool WriteSpectrumData(const QString& path);
    // True (with the reason in the status bar and a box) when the spectrum
    // must not be saved: the strip does not fit the frame, so it was cleared.
    bool RefuseExport();
    // An export that failed: the status bar says so (the reason's first
    // line) and the error box shows the whole reason, with one title for
    // every format, the image and the clipboard.
    void ReportExportFailure(const QString& path, const QString& reason);
    // What an export says about the data: the source and frame size of the
    // frames the spectrum was computed from (the current ones before the
    // first frame).
    source::SpectrumOrigin SpectrumFacts() const;
    // The acquisition facts of an export now: source, frame size, the
    // calibration pairs of a curve in use and the facts of the mode shown.
    spectrumio::Acquisition ExportAcquisition() const;
    // The spectrum written by ORVEX at path (TXT or CSV) becomes the
    // reference wave, shown at once. Failures are shown in a box.
    bool LoadReferenceSpectrum(const QString& path);

    // ---- Measurement log (hlavneOkno_log.cpp) ----
    // The log of kept spectra, read from LogFolder() when the window is made.
    mlog::Log& MeasurementLog() { return log_; }
    std::string LogFolder() const;  // <configuration folder>/log
    // Reads the log (the constructor does); a damaged one is said in the
    // status bar and what could be read is kept.
    void LoadMeasurementLog();
    void keepmnClick();
    void showlogmnClick();
    TLogWindow* logokno = nullptr;
    // The displayed spectrum into the log under name (empty: "Spectrum <n>");
    // the status bar tells a spectrum dropped past the maximum or a log that
    // cannot be written. quiet: no status line when all went well (an export
    // has its own). Returns whether it was kept.
    bool KeepSpectrum(const QString& name, bool quiet = false);
    // Writes the log (the files of the entries in changed again); a failure
    // is shown in the status bar. Returns whether it was written.
    bool StoreLog(const std::vector<std::uint64_t>& changed = {});
    // The entries drawn over the graph, in the order shown.
    void SetOverlayIds(std::vector<std::uint64_t> ids);
    const std::vector<std::uint64_t>& OverlayIds() const { return overlayIds_; }
    const std::vector<graph::Overlay>& Overlays() const { return overlays_; }
    // What an export of the displayed spectrum writes about it: source,
    // frame, calibration, and a mode's column with its facts.
    spectrumio::ExportRequest CurrentExportRequest();

  protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;

  private:
    void CreateComponents();
    void CreateMenu();
    void ConnectHandlers();
    void ConnectImageEvents();
    void AppendKeyHints();
    void InstallKeyPreview();
    void SetHelpCaption(const QString& caption);
    QWidget* client_ = nullptr;
    QWindow* keyPreviewWindow_ = nullptr;
    bool keyHintsAppended_ = false;
    QString lastMessage_;
    // What LayoutGraph last gave the graph image.
    int laidGrafWidth_ = 0, laidGrafHeight_ = 0;
    bool spectrumShown_ = false;
    std::uint64_t spectrumCount_ = 0;  // spectra drawn
    void GraphImageResized();
    bool showingHint_ = false;
    bool settingsStored_ = false;
    std::string storedSettings_;
    std::string storedSettingsFile_;
    // The four other windows (calibration, camera settings, live video,
    // totaliser): created by CreateOtherWindows, destroyed with this window,
    // in the reverse order and while its handle is still valid for their
    // destructors.
    std::unique_ptr<QWidget> calibrationWindow_, cameraWindow_, liveWindow_, totaliserWindow_;
    mlog::Log log_;
    std::vector<std::uint64_t> overlayIds_;
    std::vector<graph::Overlay> overlays_;
    // What the overlays' points were made for; made again when it changes.
    std::array<double, 17> overlayScale_{};
    bool overlaysPrepared_ = false;
    void PrepareOverlaysFor(const graph::GraphView& view);
};

// Program entry helpers (display/main.cpp calls them in this order).
// Before the application object exists: scaling to the screen's resolution.
void PrepareApplication();
// After it exists: title " ORVEX", live refresh every frame, the main window
// (owned here until DestroyWindows; it owns the other windows).
Thlokno* StartApplication();
// After the message loop: frees the main window, which frees the others first.
void DestroyWindows();
