// The camera settings window: device and frame-size choice, the connection to
// the camera and the frame handler, the camera's image controls, the strip
// position, wavelength range, level cut and noise options, and the commands
// that save the configuration.
//
// Threading: everything here runs on the GUI thread. The capture component's
// thread only hands frames over; MFraImg runs on the GUI thread while that
// thread waits, so no handler here ever runs concurrently with a frame.
//
// Start-up order (an invariant that is easy to break): the constructor posts
// command 0; command 0 posts command 1 (device list, configuration load and,
// when the file asks for it, the automatic connection) and processes it, then
// posts command 2 (strip tables) and processes it. The configuration must be
// loaded before the strip tables are sized, and the device list must exist
// before the configuration can find its stored camera.
//
// The window is split by concern: kameroveOkno.cpp (layout, menus, commands,
// lifecycle), kameroveOkno_devices.cpp (device list and frame sizes),
// kameroveOkno_connect.cpp (connection, frames, watchdog, strip tables),
// kameroveOkno_controls.cpp (the camera's image controls),
// kameroveOkno_strip.cpp (strip, wavelength, level cut, noise, save commands),
// kameroveOkno_exposure.cpp (the exposure assistant),
// kameroveOkno_response.cpp (the camera's transfer curve).
#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/appstate.h"
#include "core/pipeline.h"
#include "measurement/exposure.h"
#include "platform/messages.h"
#include "response/linearityfit.h"
#include "source/origin.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTimer;

namespace storage {
struct ConfigValues;
}  // namespace storage

namespace platform {
class TSdpoVideo4L2;
struct StreamEnd;
class TUpDown;
class TLabeledEdit;
}  // namespace platform

class Tkmokno : public QMainWindow, public platform::MessageReceiver {
    Q_OBJECT
  public:
    explicit Tkmokno(QWidget* parent = nullptr);
    ~Tkmokno() override;

    // ---- Components (objectName = member name) ----
    QComboBox* DevCB = nullptr;
    QComboBox* ResolCB = nullptr;
    QLabel* VideoInfoL = nullptr;

    QGroupBox* GroupBox1 = nullptr;  // " Camera &Strip position "
    // The captions over the four strip fields (their buddies).
    QLabel* TopLB = nullptr;
    QLabel* HeightLB = nullptr;
    QLabel* LeftLB = nullptr;
    QLabel* WidthLB = nullptr;
    QLineEdit* toped = nullptr;
    platform::TUpDown* topud = nullptr;
    QLineEdit* bottomed = nullptr;
    platform::TUpDown* heightud = nullptr;
    QLineEdit* lefted = nullptr;
    platform::TUpDown* leftud = nullptr;
    QLineEdit* righted = nullptr;
    platform::TUpDown* widthud = nullptr;
    QComboBox* striptypecb = nullptr;
    QCheckBox* FlipStripCB = nullptr;

    QGroupBox* GroupBox2 = nullptr;  // " Spectru&m nm "
    platform::TLabeledEdit* nmminle = nullptr;
    platform::TUpDown* nmminud = nullptr;
    QLabel* pxnmlab = nullptr;
    platform::TLabeledEdit* nmmaxle = nullptr;
    platform::TUpDown* nmmaxud = nullptr;
    platform::TLabeledEdit* levcutle = nullptr;
    platform::TUpDown* levcutUD = nullptr;
    QCheckBox* AutoLevelSubCB = nullptr;

    QGroupBox* GroupBox3 = nullptr;  // " &Image settings "
    platform::TLabeledEdit* BrightnessLE = nullptr;
    platform::TUpDown* BrightnessUD = nullptr;
    platform::TLabeledEdit* ContrastLE = nullptr;
    platform::TUpDown* ContrastUD = nullptr;
    platform::TLabeledEdit* SaturationLE = nullptr;
    platform::TUpDown* SaturationUD = nullptr;
    platform::TLabeledEdit* HueLE = nullptr;
    platform::TUpDown* HueUD = nullptr;
    QCheckBox* FlipHorixontalCB = nullptr;
    platform::TLabeledEdit* GammaLE = nullptr;
    platform::TUpDown* GammaUD = nullptr;
    platform::TLabeledEdit* SharpnessLE = nullptr;
    platform::TUpDown* SharpnessUD = nullptr;
    platform::TLabeledEdit* BackLightLE = nullptr;
    platform::TUpDown* backlightUD = nullptr;
    QCheckBox* AutoGainCB = nullptr;
    platform::TLabeledEdit* GainLE = nullptr;
    platform::TUpDown* GainUD = nullptr;
    QLabel* ExposureAutoLB = nullptr;
    QComboBox* EposureAutoCB = nullptr;
    QLabel* PlFeLB = nullptr;
    QComboBox* PlFeCB = nullptr;
    QCheckBox* AutoWhiteCB = nullptr;
    platform::TLabeledEdit* WhiteTempLE = nullptr;
    platform::TUpDown* WhiteTempUD = nullptr;
    QCheckBox* AutoExpPriCB = nullptr;
    platform::TLabeledEdit* ExposureLE = nullptr;
    platform::TUpDown* ExposureUD = nullptr;
    QLabel* ExposureMsLB = nullptr;         // the exposure in milliseconds (the control counts 100 us)
    QPushButton* AutoExposureBT = nullptr;  // "Auto exposure for spectrum"

    QGroupBox* DevInfoGB = nullptr;  // " Camera Info "
    QPlainTextEdit* devinfom = nullptr;
    QStatusBar* StatusBar = nullptr;
    QTimer* Timer1 = nullptr;
    QFileDialog* savesetasDG = nullptr;

    // ---- Menu kameramenuhl ----
    QMenuBar* kameramenuhl = nullptr;
    QMenu* cameramenu = nullptr;   // "&Camera"
    QMenu* programmenu = nullptr;  // "P&rogram"
    QAction* connectmn = nullptr;
    QAction* getdeviceinfomn = nullptr;
    QAction* getcamcontrlmn = nullptr;
    QAction* CalibMN = nullptr;
    QAction* livevideowindmn = nullptr;
    QAction* UseLibV4lmn = nullptr;
    QAction* autoconnectmn = nullptr;
    QAction* refreshdevicesmn = nullptr;
    QAction* MenuItem7 = nullptr;
    QAction* allownoresmn = nullptr;
    QAction* savecurconfig = nullptr;
    QAction* cursetmn = nullptr;
    QAction* savesetasmn = nullptr;
    QAction* saveConfigmn = nullptr;
    // Camera > Camera response: the transfer curve undone before averaging
    // (exclusive items, kept in step with kp::AppState().linearity), and
    // the exposure series that measures it.
    QMenu* responsemenu = nullptr;
    QAction* responseNoneMN = nullptr;    // "&None (raw codes)"
    QAction* responseSrgbMN = nullptr;    // "&sRGB"
    QAction* responseRec709MN = nullptr;  // "Rec. &709"
    QAction* responseGammaMN = nullptr;   // "&Gamma..." (asks the power)
    QAction* measureLinearityMN = nullptr;

    // The capture component while connected; null otherwise. The window owns
    // it alone (no Qt parent).
    std::unique_ptr<platform::TSdpoVideo4L2> MVid1;

    // ---- Hooks the tests replace (process-wide: there is one camera window,
    // and the main window creates it, so they must be set beforehand) ----
    // Where the device names are read ("/sys/class/video4linux").
    static std::string sysfsRoot;
    // The millisecond clock of the frame handler and the watchdog.
    static std::function<std::uint32_t()> tickSource;
    // How long ending a connection waits for a capture thread stuck in the
    // driver (platform::kCaptureStopLimitMs; tests of a stuck driver shorten it).
    static int captureStopLimitMs;
    // Ends the process (SIGKILL). Used only when a silent camera's capture
    // thread cannot be stopped because its driver does not return.
    static std::function<void()> killProcess;

    // ---- Commands (MSG_CAMERA_COMMAND) ----
    void HandleMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) override;
    void StartupSequence();  // command 0
    bool HasCaptureComponent() const { return MVid1 != nullptr; }

    // ---- Device list and frame sizes ----
    void RebuildDeviceList(bool listAll);
    QString ProbeResolutions(const QString& devicePath);
    void DevCBSelect();
    void DevCBUserSelect();  // the user chose an entry of DevCB
    void ResolCBSelect();
    void SelectStoredCamera(const QString& name, const QString& resolution);
    void refreshdevicesmnClick();
    void MenuItem7Click();
    void getdeviceinfomnClick();
    QString SelectedDevicePath() const;  // the hint of DevCB

    // ---- Connection, frames, watchdog, strip tables ----
    void connectmnClick();  // the toggle of command 10
    void Connect();
    void Disconnect();
    void FreeCaptureComponent();  // command 11
    void MFraImg(platform::TSdpoVideo4L2* Sender, const std::uint8_t* FramePtr);
    void Timer1Timer();
    // Command 2. forSource: the rebuild a new source (a camera connecting, a
    // picture opening) starts; it leaves the strip's size as the user set it,
    // where the live window's guard would cut a strip reaching past the live
    // image back to 1 (the image has the old source's size, or the new one's).
    void UpdateStripTables(bool forSource = false);
    // Frames handed to MFraImg since the last connection.
    std::uint64_t FramesHandled() const { return framesHandled_; }
    // How the last connection ended: None while connected (and before the
    // first connection); ByUser for a disconnection by command or menu;
    // NoData when the watchdog ended a camera that had stopped delivering;
    // Unplugged when the camera's stream ended by itself (the camera was
    // pulled out). An attempt that does not connect leaves it as it was.
    // Reconnecting is the ordinary connect (connectmnClick, command 10).
    // Only Unplugged is followed by the device-list watch, which reconnects
    // the same camera (by name) when it is back; a user's disconnection is
    // never undone, and a camera that stalled is not retried, as it would
    // stall again.
    enum class ConnectionEnd { None, ByUser, NoData, Unplugged };
    ConnectionEnd LastConnectionEnd() const { return connectionEnd_; }
    // True while the device list is watched for an unplugged camera.
    bool WatchingForReplug() const;
    // One look at the device list for the unplugged camera (the watch's
    // timer runs this), reconnecting it when it is there.
    void ReplugTimerTimer();

    // ---- A spectrum picture as the source (kameroveOkno_picture.cpp) ----
    // Loads the picture at path and makes it the source: the camera is
    // disconnected, the frame size becomes the picture's, and the picture
    // goes through the frame handler ten times a second, as camera frames
    // would. A picture that cannot be used is reported (ShowError) and the
    // source stays as it was; returns whether the picture is shown.
    bool OpenPicture(const QString& path);
    // Ends the picture source (Connect does so first): the frame size of the
    // selected camera comes back. Nothing when no picture is shown. The
    // caller tells the measurement of the change (SourceChanged).
    void ClosePicture();
    // The picture's path as given; empty when no picture is the source.
    QString PicturePath() const;
    // Why the frame handler gets no frames now (no source, a camera that has
    // sent none for 3 s); empty while a picture or a camera delivers them.
    QString WhyNoFrames() const;
    // One frame of the picture through the handler (the picture's timer).
    void PictureTimerTimer();

    // ---- Image controls ----
    void getcamcontrlmnClick();
    void ReadControls();
    void ApplyStoredControls();
    // Up-down clicks of the numeric controls (also run by Enter and double clicks).
    void BrightnessUDClick();
    void ContrastUDClick();
    void SaturationUDClick();
    void HueUDClick();
    void GammaUDClick();
    void GainUDClick();
    void WhiteTempUDClick();
    void SharpnessUDClick();
    void backlightUDClick();
    void ExposureUDClick();
    void AutoWhiteCBChange();
    void AutoGainCBChange();
    void AutoExpPriCBChange();
    void FlipHorixontalCBChange();
    void EposureAutoCBChange();
    void PlFeCBChange();
    void ExposureAutoLBDblClick();
    void PlFeLBDblClick();
    // "Auto exposure for spectrum": sets exposure to manual and steps it until
    // the strip's highest column sits between 80 % and 90 % of full scale with
    // no saturated column (measurement::NextExposure), a few frames after
    // every change; the result goes into the status bar. Needs the camera's
    // absolute exposure control.
    void AutoExposureBTClick();
    bool AutoExposureRunning() const { return autoExposure_.running; }
    // The outcome of the last run (Continue while none has ended).
    const measurement::ExposureStep& AutoExposureResult() const { return autoExposure_.last; }
    // The camera's response (kameroveOkno_response.cpp). ChooseResponse
    // makes curve the one the pipeline undoes and shows it in the menu.
    void ChooseResponse(const kp::Linearity& curve);
    void ShowResponse();  // the menu's check from the state
    void ResponseGammaClick();
    // "Measure linearity...": sets exposure to manual, steps it through
    // response::SeriesExposures around the exposure in use, takes the strip a
    // few frames after every change, fits the curve (response::FitLinearity),
    // puts the exposure and its mode back and asks whether to use the curve.
    // Needs the camera's absolute exposure control and a steady lamp.
    void MeasureLinearityClick();
    bool LinearityRunning() const { return linearityRun_.running; }
    // The fit of the last series that ended with one.
    const response::LinearityFit& LinearityResult() const { return linearityRun_.last; }
    void UpdateLinearityAction();
    // Double click on a numeric control's edit (BrightnessLEDblClick and siblings), by edit.
    void NumericLEDblClick(platform::TLabeledEdit* edit);
    // Enter in a numeric control's edit (BrightnessLEKeyPress and siblings).
    // False when the camera refused the value with an error box.
    bool NumericLEKeyPress(platform::TLabeledEdit* edit, int key);

    // ---- Strip, wavelength, level cut, noise, calibration ----
    void topudClick();
    void heightudClick();
    void leftudClick();
    void widthudClick();
    void striptypecbChange();
    void FlipStripCBChange();
    void nmminudClick();
    void nmmaxudClick();
    void nmminleKeyPress(int key);
    void nmmaxleKeyPress(int key);
    void levcutUDClick();
    void AutoLevelSubCBChange();
    void CalibMNClick();
    void livevideowindmnClick();

    // ---- Configuration commands ----
    void savecurconfigClick();
    void savesetasmnClick();
    void saveConfigmnClick();

    // The window's part of the configuration (app::Configuration), attached
    // while the window exists. Put: the strip up-downs (as 16-bit signed
    // numbers), the wavelength up-downs, the automatic connection, the strip
    // type and flip, the level cut and the noise option. Take: the strip
    // up-downs, the automatic connection, and the selected camera and frame
    // size as their lists show them (the other values are the state's, which
    // the window's handlers keep up to date).
    void PutConfiguration(const storage::ConfigValues& v);
    void TakeConfiguration(storage::ConfigValues& v);

    // ---- Window events ----
    void FormShow();
    void FormClose();

    // Applies what was typed into each numeric field of the window as leaving
    // the field does (see eventFilter). The save commands run it first, so that
    // what is saved is what the fields show.
    void ApplyTypedFields();

    // The camera window's status-bar text, and writing it with a repaint.
    QString StatusText() const;
    void SetStatusText(const QString& text);

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    struct ControlBinding;  // one of the sixteen image controls

    QWidget* client_ = nullptr;  // the controls, inside a scroll area for screens too small for them

    void CreateComponents();
    void CreateMenu();
    void CreateStripGroup();
    void CreateWavelengthGroup();
    void CreateImageGroup();
    void ConnectHandlers();
    void SetReadingOrder();
    void FitWindowWidth(int width);

    // A numeric field: its edit, the up-down that holds its value, and the
    // name its status texts use. A value typed there takes effect on Enter
    // and when the field is left; a number outside the range is clamped and a
    // text that is no number is put back, each with a note in the status bar.
    struct TypedField {
        QLineEdit* edit = nullptr;
        platform::TUpDown* ud = nullptr;
        QString name;
    };
    std::vector<TypedField> typedFields_;
    const TypedField* TypedFieldOf(const QObject* edit) const;
    void ApplyTypedField(const TypedField& f, bool onEnter);

    // Image controls (kameroveOkno_controls.cpp).
    ControlBinding* BindingById(std::uint32_t id);
    ControlBinding* BindingByEdit(const QObject* edit);
    // False when the camera's value cannot be read (the widgets are enabled
    // and bound by then).
    bool ReadOneControl(ControlBinding& b, std::int32_t minimum, std::int32_t maximum, std::int32_t def,
                        std::uint32_t id);
    void ShowCameraValue(ControlBinding& b);
    // False when the camera refused v: its value is shown again and the
    // refusal in the error box.
    bool WriteOrShowCameraValue(ControlBinding& b, int v);
    bool TryWrite(ControlBinding& b, int v);
    bool PlainWrite(ControlBinding& b);  // false: refused, as WriteOrShowCameraValue
    void TryWriteExposure();
    void TryWriteCheck(ControlBinding& b, QCheckBox* box);
    void TryWriteCombo(ControlBinding& b, QComboBox* combo);
    void RestoreComboDefault(ControlBinding& b);
    void SetImageControlsEnabled(bool on);
    // The program's error box over this window (platform::ShowError).
    void ShowError(const QString& text);
    void ShowExposureMs(int value);

    // The exposure assistant (kameroveOkno_exposure.cpp).
    // From the frame handler; spectrum: the frame's spectrum was computed
    // (not frozen, strip inside the frame).
    void AutoExposureFrame(bool spectrum);
    void EndAutoExposure(const measurement::ExposureStep& result);
    struct AutoExposureRun {
        bool running = false;
        std::uint64_t serial = 0;  // the connection it runs on
        int steps = 0;             // exposure changes made
        int settle = 0;            // frames still to let pass before measuring
        int exposure = 0;
        measurement::ExposureRange range;
        measurement::ExposureStep last;
        std::vector<std::uint8_t> saturated;  // per strip column, sized at the start
    };
    AutoExposureRun autoExposure_;

    // The exposure series of "Measure linearity..." (kameroveOkno_response.cpp).
    void CreateResponseMenu();
    void StepLinearity();
    void LinearityFrame(bool spectrum);
    void EndLinearity(const std::string& message);
    struct LinearityRun {
        bool running = false;
        std::uint64_t serial = 0;           // the connection it runs on
        int settle = 0;                     // frames still to let pass before the strip is taken
        int exposureBefore = 0;             // put back at the end, with the mode
        int modeBefore = kp::NotSet;        // the camera's automatic exposure mode
        int storedModeBefore = kp::NotSet;  // and the setting the configuration stores
        std::vector<int> exposures;
        std::vector<response::ExposureFrame> series;
        response::LinearityFit last;
    };
    LinearityRun linearityRun_;
    QActionGroup* responseGroup_ = nullptr;

    // Connection (kameroveOkno_connect.cpp).
    // The frame handler's work for a frame of the camera or of the picture.
    void HandleFrame(kp::FrameInput& in);
    std::uint32_t Now() const;
    void ShowMainStatus(const QString& text);
    QString CameraName() const;
    void ShowVideoInfo(const QString& text);
    // VideoInfoL's text; where even its two lines cut it, the whole text is its tooltip.
    void SetCaptionText(const QString& text);
    void StripPositionsFromControls(int& L, int& T, int& Wp, int& Hp);
    void EndSilentConnection();  // the watchdog's end of the countdown
    // The stream of connection serial ended by itself (queued from the
    // component's stream-end event).
    void CameraUnplugged(std::uint64_t serial, const platform::StreamEnd& end);
    // Frees the component and shows the disconnected menus and panel
    // (the live window stays as it is); the text of a driver that did not
    // return (see EndCapture), else empty.
    QString ReleaseCamera();
    // Ends MVid1's capture with the stop limit and frees it; a capture thread
    // stuck in the driver is left there (the device stays open), and the
    // text saying so is returned after going to standard error.
    QString EndCapture();
    // The stuck driver's text in the status bars, after the connection's own texts.
    void TellStuckDriver(const QString& text);
    // "Camera reconnected: <device>" while the connection the watch made lasts.
    void AnnounceReconnect();

    std::array<std::unique_ptr<ControlBinding>, 16> bindings_;
    std::uint64_t framesHandled_ = 0;
    std::uint64_t watchedFrames_ = 0;     // the component's frame count as last seen
    std::uint32_t lastDeliveryTick_ = 0;  // when that count last grew
    ConnectionEnd connectionEnd_ = ConnectionEnd::None;
    std::uint64_t connectionSerial_ = 0;  // grows with every connection and disconnection
    char lastCaption_[200] = {};          // VideoInfoL as last set by the frame handler
    // Whether VideoInfoL's text of this many characters at this label width
    // needed its tooltip: the frame handler's caption changes only in its
    // digits, which take the same width, so it is measured once per length.
    int captionFitLength_ = -1, captionFitWidth_ = -1;
    bool captionCut_ = false;
    // The frame rate is measured afresh for every connection: the first frame
    // starts the clock (no interval across the time without frames), the first
    // interval sets the rate, and only then does the caption show it.
    bool rateStarted_ = false;
    bool rateMeasured_ = false;
    std::string connectedEntry_;  // the DevCB entry of the current (or last) connection
    // The unplugged camera the watch looks for: its name and its last slot.
    std::string unpluggedName_;
    int unpluggedSlot_ = -1;
    QTimer* replugTimer_ = nullptr;
    bool quietConnect_ = false;            // an automatic reconnection: a refused open shows no box
    std::uint64_t announceReconnect_ = 0;  // the connection that the watch brought back

    // The picture source (kameroveOkno_picture.cpp).
    struct PictureSource;
    std::shared_ptr<PictureSource> picture_;  // shared_ptr: its type is complete only in kameroveOkno_picture.cpp
    QTimer* pictureTimer_ = nullptr;

    // The source the frame handler's frames come from, as an export names
    // it; set when a camera connects or a picture opens.
    source::SpectrumOrigin frameOrigin_;
    // A source begins or ends: a dark or reference being stored from the
    // old one is stopped.
    void SourceChanged();
};
