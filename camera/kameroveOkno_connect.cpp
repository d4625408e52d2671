// Connecting and disconnecting the camera, the frame handler, the watchdog
// and the strip-table update.
//
// The frame path (MFraImg) allocates nothing while the caption stays the same:
// the pipeline writes into the state's arrays and the two images, and the
// caption is only handed to the label when its text changes.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/appstate.h"
#include "app/configuration.h"
#include "camera/KameraLive.h"
#include "camera/discovery.h"
#include "camera/kameroveOkno.h"
#include "camera/kameroveOkno_p.h"
#include "core/numfmt.h"
#include "core/pipeline.h"
#include "core/striptables.h"
#include "display/hlavneOkno.h"
#include "display/measurementmenu.h"
#include "platform/capture.h"
#include "platform/dialogs.h"
#include "platform/imagewidget.h"
#include "platform/updown.h"
#include "source/origin.h"

namespace {

const char* const kTimesSign = "\xC3\x97";  // ×

kp::ImageBits BitsOf(platform::TImage* img) {
    kp::ImageBits b;
    if (!img) return b;
    QImage& pic = img->Picture();
    if (pic.isNull()) return b;
    b.bits = pic.bits();
    b.width = pic.width();
    b.height = pic.height();
    b.bytesPerLine = pic.bytesPerLine();
    return b;
}

// "Error: Can't open: /dev/video0: Device or resource busy": the system's
// reason tells a busy camera from a missing permission or a refused format.
QString CantOpenText(const QString& path, const platform::OpenResult& failed) {
    QString text = QStringLiteral("Error: Can't open: ") + path;
    if (!failed.reason.empty()) text += QStringLiteral(": ") + QString::fromStdString(failed.reason);
    return text;
}

}  // namespace

std::uint32_t Tkmokno::Now() const { return tickSource ? tickSource() : platform::GetTickCount(); }

QString Tkmokno::CameraName() const {
    return (kp::hlokno && kp::hlokno->camnamemn) ? kp::hlokno->camnamemn->text() : QString();
}

void Tkmokno::ShowMainStatus(const QString& text) {
    if (!kp::hlokno || !kp::hlokno->StstBar) return;
    kp::hlokno->StstBar->showMessage(text);
    kp::hlokno->StstBar->repaint();
}

void Tkmokno::ShowVideoInfo(const QString& text) {
    SetCaptionText(text);
    VideoInfoL->repaint();
    lastCaption_[0] = '\0';
}

void Tkmokno::connectmnClick() {
    kp::noDataCount = 0;
    if (MVid1)
        Disconnect();
    else
        Connect();
}

void Tkmokno::Connect() {
    // Whatever comes of it, the frames of before end here (the picture is
    // closed, or a camera connected); said after the connection's own texts.
    struct SaidLast {
        Tkmokno* window;
        bool said = false;
        void Say() {
            if (!said) window->SourceChanged();
            said = true;
        }
        ~SaidLast() { Say(); }
    } saidLast{this};
    ClosePicture();  // a camera ends the picture source
    if (DevCB->count() == 0) {
        // Nothing to open: say so and what to do, not that "/dev/video" failed.
        const QString text = camui::NoCameraText(sysfsRoot);
        ShowVideoInfo(QStringLiteral(" No camera found"));
        ShowMainStatus(text);
        ShowError(text);
        return;
    }
    app::Config().ForgetStoredCamera();  // connecting is the user's choice of camera, saved from now on
    ShowVideoInfo(QStringLiteral(" Creating..."));
    StatusBar->repaint();
    const QString path = SelectedDevicePath();
    const std::string entry = DevCB->currentText().toStdString();

    auto cam = std::make_unique<platform::TSdpoVideo4L2>();
    const platform::OpenResult loaded = cam->SetUseLibV4l(UseLibV4lmn->isChecked());
    if (!loaded.Ok()) {
        // "Could not load libv4l2.so.0 ...": no camera can be opened at all,
        // so it is said in a box even to the watch, after the source change.
        saidLast.Say();
        ShowError(QString::fromStdString(loaded.text));
        return;
    }
    cam->SetWidth(kp::videoWidth);
    cam->SetHeight(kp::videoHeight);
    cam->SetFrameRate(kp::frameRateSetting);
    cam->SetPixelFormat(platform::uvcpf_BGR24);
    cam->SetDevice(path.toStdString());
    cam->SetStopLimit(captureStopLimitMs);
    MVid1 = std::move(cam);
    const std::uint64_t serial = ++connectionSerial_;
    // The end of the stream is news for the GUI thread's own turn: the
    // handler runs inside the component's delivery, which must not free it.
    MVid1->SetOnStreamEnd([this, serial](platform::TSdpoVideo4L2*, const platform::StreamEnd& end) {
        QTimer::singleShot(0, this, [this, serial, end] {
            platform::RunShowingErrors(this, [this, serial, &end] { CameraUnplugged(serial, end); });
        });
    });
    watchedFrames_ = 0;

    if (kp::kamLivef && kp::kamLivef->MVidImg) {
        platform::TImage* img = kp::kamLivef->MVidImg;
        img->SetPictureSize(img->width(), img->height());
    }

    const platform::OpenResult opened = MVid1->Open();
    if (opened.step == platform::OpenStep::OpenDevice) {
        const QString failed = CantOpenText(path, opened);
        MVid1.reset();
        if (quietConnect_)
            SetStatusText(failed);  // the watch tries again
        else
            ShowError(failed);
        return;
    }
    if (!opened.Ok()) {
        const QString failed = QStringLiteral(" ") + CantOpenText(path, opened);
        MVid1.reset();
        ShowVideoInfo(failed);
        ShowMainStatus(failed);
        return;
    }
    ShowVideoInfo(QStringLiteral(" Opened ... ") + QString::fromStdString(MVid1->Device()));
    MVid1->EnumerateControls();
    ShowMainStatus(QStringLiteral(" Connected ... ") + CameraName());

    // The tables are rebuilt for the frame size just chosen before they are
    // checked against the frame the driver accepted: the rows of lineOffsets
    // follow videoWidth, which may have changed since the last rebuild.
    UpdateStripTables(true);
    const int W = MVid1->Width();
    const int H = MVid1->Height();
    // The rule the frame pipeline and the command line measure by: rows in
    // the frame and at least one column in it (columns beyond an edge are
    // read as black and counted in the caption).
    const int rowBytes = MVid1->BytesPerLine() > 0 ? MVid1->BytesPerLine() : W * 3;
    const bool fits = W > 0 && H > 0 &&
                      kp::StripFitsFrame(kp::AppState(), W, H, MVid1->BytesPerLine(),
                                         static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(H));
    // The frame handler goes on before the controls are read: a control that
    // cannot be read shows a box, and the camera's frames are handled (and
    // seen by the watchdog) for as long as the user leaves it open.
    if (fits) {
        connectionEnd_ = ConnectionEnd::None;
        connectedEntry_ = entry;
        frameOrigin_ = source::SpectrumOrigin{CameraName().toStdString(), std::string(), W, H};
        replugTimer_->stop();
        framesHandled_ = 0;
        rateStarted_ = rateMeasured_ = false;
        MVid1->SetOnFrame(
            [this](platform::TSdpoVideo4L2* sender, const std::uint8_t* frame) { MFraImg(sender, frame); });
    }
    ReadControls();
    // While a box was open the user (or the watchdog) may have ended this
    // connection, and perhaps started another one.
    if (serial != connectionSerial_ || !MVid1) return;
    ShowMainStatus(QStringLiteral(" Get Controls ... ") + CameraName());

    if (fits) {
        const QString caption =
            QStringLiteral("Disco&nnect ") + QString::fromStdString(MVid1->Device()) + QStringLiteral("!");
        connectmn->setText(caption);
        if (kp::hlokno && kp::hlokno->connectcammn) kp::hlokno->connectcammn->setText(caption);
        platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::RestoreControls, 0);
    } else {
        ShowVideoInfo(QStringLiteral(" Disconnected. Strip size too big!"));
        ShowMainStatus(QStringLiteral(" Disconnected. Strip size too big!"));
        SetStatusText(QStringLiteral(" Disconnected. Strip size too big! Not fit in ") + QString::number(W) +
                      QString::fromUtf8(kTimesSign) + QString::number(H) + QStringLiteral(" px"));
        platform::PostMessage(kp::kmoknoHandle, kp::MSG_CAMERA_COMMAND, kp::CameraCommand::ConnectOrDisconnect, 0);
    }
}

void Tkmokno::Disconnect() {
    connectionEnd_ = ConnectionEnd::ByUser;
    replugTimer_->stop();
    ++connectionSerial_;
    if (kp::kamLivef) {
        kp::kamLivef->close();
        // The closed window also unchecks its item through a posted message;
        // a connect before that message must not find it checked and guard
        // the strip against the closed window's size.
        livevideowindmn->setChecked(false);
    }
    const QString stuck = ReleaseCamera();
    ShowVideoInfo(QStringLiteral(" Closed ... "));
    ShowMainStatus(QStringLiteral(" Disconnected ... ") + CameraName());
    TellStuckDriver(stuck);
    SourceChanged();
}

QString Tkmokno::EndCapture() {
    if (!MVid1) return QString();
    // A driver stuck in a call would hold the GUI thread for ever if the
    // capture thread were joined without a limit.
    const std::string stuck = platform::EndConnection(*MVid1);
    MVid1.reset();
    if (stuck.empty()) return QString();
    std::fprintf(stderr, "ORVEX: %s\n", stuck.c_str());
    std::fflush(stderr);
    return QString::fromStdString(stuck);
}

void Tkmokno::TellStuckDriver(const QString& text) {
    if (text.isEmpty()) return;
    QString shown = text;
    shown[0] = shown[0].toUpper();
    ShowMainStatus(QStringLiteral(" ") + shown);
    SetStatusText(QStringLiteral(" ") + shown);
}

QString Tkmokno::ReleaseCamera() {
    ++connectionSerial_;
    const QString stuck = EndCapture();
    connectmn->setText(QStringLiteral("Co&nnect selected device!"));
    if (kp::hlokno && kp::hlokno->connectcammn) kp::hlokno->connectcammn->setText(QStringLiteral("Connect camera!"));
    SetImageControlsEnabled(false);
    autoExposure_.running = false;
    return stuck;
}

QString Tkmokno::WhyNoFrames() const {
    if (picture_) return QString();
    if (!MVid1)
        return QStringLiteral(
            "no source; connect a camera (Camera > Connect Camera!) or open a picture (File > "
            "Open Spectrum Image...)");
    // The watchdog's limit: after it the main window says no data arrives.
    if (Now() - kp::lastFrameTick > 3000u) return QStringLiteral("the camera sends no frames");
    return QString();
}

void Tkmokno::SourceChanged() {
    if (kp::hlokno && kp::hlokno->measurementMenu) kp::hlokno->measurementMenu->SourceChanged();
}

void Tkmokno::FreeCaptureComponent() {
    replugTimer_->stop();  // the program is closing: nothing is reconnected any more
    ++connectionSerial_;
    TellStuckDriver(EndCapture());
}

// The camera was pulled out (or failed for good): its capture thread has
// ended, so freeing the component waits for nothing. Everything the user set
// stays as it is, the live window included; the watchdog has no connection
// to watch, and the device list is watched for the camera's return.
void Tkmokno::CameraUnplugged(std::uint64_t serial, const platform::StreamEnd& end) {
    if (serial != connectionSerial_ || !MVid1) return;  // that connection has already ended
    const QString device = QString::fromStdString(MVid1->Device());
    // A frame handler that failed ended the stream, not the camera: its
    // error is shown, and the camera is not watched for (it never left).
    const bool handlerFailed = end.kind == platform::StreamEndKind::HandlerFailed;
    const QString reason = QString::fromStdString(end.text);
    std::fprintf(stderr, "ORVEX: camera %s stopped streaming: %s\n", MVid1->Device().c_str(),
                 (handlerFailed ? end.Diagnostic() : end.text).c_str());
    kp::noDataCount = 0;
    ReleaseCamera();
    connectionEnd_ = ConnectionEnd::Unplugged;
    unpluggedName_ = camera::DeviceNameFromEntry(connectedEntry_);
    const std::string path = device.toStdString();
    const std::string prefix = "/dev/video";
    unpluggedSlot_ = path.compare(0, prefix.size(), prefix) == 0 ? std::atoi(path.c_str() + prefix.size()) : -1;
    const QString why = QStringLiteral("Camera disconnected: ") + device;
    ShowVideoInfo(why);
    ShowMainStatus(why);
    SetStatusText(why);
    SourceChanged();
    if (handlerFailed) {
        ShowError(reason);
        return;
    }
    if (!unpluggedName_.empty()) replugTimer_->start();
}

bool Tkmokno::WatchingForReplug() const { return replugTimer_->isActive(); }

void Tkmokno::ReplugTimerTimer() {
    if (MVid1 || connectionEnd_ != ConnectionEnd::Unplugged) {
        replugTimer_->stop();
        return;
    }
    const int slot = camera::FindDeviceByName(camera::ReadDeviceNames(sysfsRoot), unpluggedName_, unpluggedSlot_);
    if (slot < 0) return;
    if (picture_) {
        // The user has opened a picture since: it stays the source. The
        // camera is only announced; connecting it is the user's choice.
        replugTimer_->stop();
        const QString entry = QString::fromStdString(camera::DeviceEntryText(slot, unpluggedName_));
        int index = DevCB->findText(entry, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0) {
            DevCB->addItem(entry);
            index = DevCB->count() - 1;
        }
        DevCB->setCurrentIndex(index);
        DevCB->setToolTip(QString::fromStdString(camera::DevicePathFromEntry(entry.toStdString())));
        const QString back = QStringLiteral("Camera ") + entry +
                             QStringLiteral(
                                 " is back; the picture stays the source: Camera > Connect Camera! "
                                 "to measure with the camera");
        ShowMainStatus(back);
        SetStatusText(back);
        return;
    }
    // Back, maybe under another number: the list entry follows it, while the
    // frame-size choice stays (the probe that would reset it is not run).
    const QString entry = QString::fromStdString(camera::DeviceEntryText(slot, unpluggedName_));
    int index = DevCB->findText(QString::fromStdString(connectedEntry_), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        DevCB->addItem(entry);
        index = DevCB->count() - 1;
    }
    DevCB->setItemText(index, entry);
    DevCB->setCurrentIndex(index);
    DevCB->setToolTip(QString::fromStdString(camera::DevicePathFromEntry(entry.toStdString())));
    if (kp::hlokno && kp::hlokno->camnamemn) kp::hlokno->camnamemn->setText(entry);
    if (kp::hlokno && kp::hlokno->connectcammn) kp::hlokno->connectcammn->setEnabled(true);

    quietConnect_ = true;
    struct Quiet {
        bool& flag;
        ~Quiet() { flag = false; }
    } quiet{quietConnect_};
    kp::noDataCount = 0;
    Connect();
    if (!MVid1 || connectionEnd_ != ConnectionEnd::None) return;  // not yet: the watch goes on
    // Said once the stored controls are written again (command 15, posted by
    // the connection), whose progress texts would otherwise hide it.
    announceReconnect_ = connectionSerial_;
    AnnounceReconnect();
}

void Tkmokno::AnnounceReconnect() {
    if (!MVid1 || announceReconnect_ != connectionSerial_) return;
    const QString back = QStringLiteral("Camera reconnected: ") + QString::fromStdString(MVid1->Device());
    ShowMainStatus(back);
    SetStatusText(back);
}

void Tkmokno::MFraImg(platform::TSdpoVideo4L2* Sender, const std::uint8_t* FramePtr) {
    ++framesHandled_;
    watchedFrames_ = Sender->FrameCount();
    kp::FrameInput in = platform::FrameInputOf(*Sender, FramePtr);
    HandleFrame(in);
}

void Tkmokno::HandleFrame(kp::FrameInput& in) {
    in.tick = Now();
    if (in.showRate) {
        if (!rateStarted_) {
            // The connection's first frame starts the clock: the time before
            // it (connecting, or a gap without a camera) is no frame interval.
            rateStarted_ = true;
            kp::frameRate = 0;
            kp::lastFrameTick = in.tick;
        } else if (!rateMeasured_ && in.tick != kp::lastFrameTick) {
            // The first interval is the rate; the running average goes on from it.
            kp::frameRate = 1000.0 / static_cast<double>(in.tick - kp::lastFrameTick);
            rateMeasured_ = true;
        }
        in.showRate = rateMeasured_;
    }
    platform::TImage* live = kp::kamLivef ? kp::kamLivef->MVidImg : nullptr;
    platform::TImage* strip = kp::hlokno ? kp::hlokno->stripIMG : nullptr;
    // The live image is only touched when it can take this frame, so that a
    // hidden live window costs nothing.
    if (live && kp::menuChecks.livevideowindmn && live->PictureWidth() * live->PictureHeight() == in.FW * in.FH)
        in.liveImage = BitsOf(live);
    if (strip && kp::menuChecks.previewstripmn) in.stripImage = BitsOf(strip);

    const kp::FrameResult r = kp::ProcessFrame(kp::AppState(), in, kp::menuChecks);
    // A spectrum left from an earlier frame or source is not shown or saved
    // as this frame's: the strip outside the frame clears it, with the
    // reason said once. A frozen spectrum is the user's and stays, with the
    // facts of the frames it came from.
    if (!kp::menuChecks.freezemn) {
        if (!r.stripOutside) {
            source::NoteSpectrumComputed(kp::AppState(), frameOrigin_);
        } else if (source::NoteStripOutside(kp::AppState(), frameOrigin_)) {
            platform::SendMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, kp::MainCommand::Redraw, 1);
            ShowMainStatus(QStringLiteral(" ") + QString::fromStdString(source::ExportRefusal(kp::AppState())) +
                           QStringLiteral(": no spectrum to show or save; move the strip (Camera settings) or "
                                          "use another source"));
        }
    }
    if (autoExposure_.running) AutoExposureFrame(r.postMainCommand);
    if (linearityRun_.running) LinearityFrame(r.postMainCommand);
    if (r.postMainCommand && kp::hlokno) kp::hlokno->MeasurementFrame(in.FW, in.FH);

    char caption[sizeof lastCaption_];
    static_assert(sizeof caption > sizeof r.caption + 30, "room for the outside note");
    std::size_t n = ::strnlen(r.caption, sizeof r.caption);
    std::memcpy(caption, r.caption, n);
    if (r.stripOutside) {
        static const char note[] = "   Strip outside the frame!";
        std::memcpy(caption + n, note, sizeof note - 1);
        n += sizeof note - 1;
    }
    caption[n] = '\0';
    if (std::strcmp(caption, lastCaption_) != 0) {
        SetCaptionText(QString::fromUtf8(caption));
        std::memcpy(lastCaption_, caption, n + 1);
    }
    // The largest width the arrows reach grows with the widest frame seen
    // and never shrinks: a narrower source must not cut the user's strip
    // (the up-down clamps its position to its maximum).
    if (r.widthMax > widthud->Max()) widthud->SetMax(r.widthMax);
    if (r.liveImageRefreshed && kp::kamLivef) {
        kp::kamLivef->MarkStrip();
        live->Changed();
    }
    if (r.postMainCommand) platform::PostMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, kp::MainCommand::Redraw, 1);
    if (r.postTotaliserUpdate) platform::PostMessage(kp::ttotaloknoHandle, kp::MSG_TOTALISER_UPDATE, 1, 1);
    if (r.stripPreviewed && strip) strip->Changed();
}

// The watchdog asks the component, not the frame handler, whether frames
// arrive: a frame delivered while no handler is attached still shows a live
// camera. At the end of the
// countdown the connection ends, never the program, so that nothing the user
// has (settings, a frozen spectrum, an open dialog) is lost.
void Tkmokno::Timer1Timer() {
    if (kp::kamLivef) kp::kamLivef->ColourReadout();
    const std::uint32_t now = Now();
    if (!MVid1) {
        kp::lastFrameTick = now;
        lastDeliveryTick_ = now;
        return;
    }
    const std::uint64_t delivered = MVid1->FrameCount();
    if (delivered != watchedFrames_) {
        watchedFrames_ = delivered;
        lastDeliveryTick_ = now;
    }
    const std::uint32_t d = std::min(now - kp::lastFrameTick, now - lastDeliveryTick_);
    if (d > 3000) {
        const long long countdown = (20400LL - static_cast<long long>(d)) / 100;
        ShowMainStatus(QStringLiteral(" Error: No data from camera; the camera will be disconnected. ") +
                       QString::number(countdown));
    }
    if (d > 20000) {
        ++kp::noDataCount;
        if (kp::noDataCount > 3) EndSilentConnection();
    } else {
        kp::noDataCount = 0;
    }
}

void Tkmokno::EndSilentConnection() {
    // A driver stuck inside a call holds the capture thread, and destroying
    // the component would wait for it for ever: only then the program ends,
    // and it says why first.
    if (!MVid1->StopCapture(captureStopLimitMs)) {
        std::fputs(
            "ORVEX: no data from camera and its driver does not return from a call; "
            "the capture cannot be stopped, so the program ends.\n",
            stderr);
        std::fflush(stderr);
        if (killProcess) killProcess();
        return;
    }
    kp::noDataCount = 0;
    Disconnect();
    connectionEnd_ = ConnectionEnd::NoData;
    const QString why = QStringLiteral(" No data from camera: disconnected");
    ShowVideoInfo(why);
    ShowMainStatus(why);
    SetStatusText(why);
}

void Tkmokno::StripPositionsFromControls(int& L, int& T, int& Wp, int& Hp) {
    L = leftud->Position();
    T = topud->Position();
    Wp = widthud->Position();
    Hp = heightud->Position();
}

void Tkmokno::UpdateStripTables(bool forSource) {
    kp::StripTableInput in;
    StripPositionsFromControls(in.left, in.top, in.width, in.height);
    in.stripType = kp::stripType;
    in.videoWidth = kp::videoWidth;
    in.nmMin = kp::nmMin;
    in.nmMax = kp::nmMax;
    in.liveWindowChecked = !forSource && livevideowindmn->isChecked();
    if (kp::kamLivef && kp::kamLivef->MVidImg) {
        in.liveImageWidth = kp::kamLivef->MVidImg->width();
        in.liveImageHeight = kp::kamLivef->MVidImg->height();
    }
    const kp::StripTableResult r = kp::UpdateStripTables(kp::AppState(), in);
    if (r.widthPositionChanged) widthud->SetPosition(r.widthPosition);
    if (r.heightPositionChanged) heightud->SetPosition(r.heightPosition);
    pxnmlab->setText(QString::fromStdString(r.pxnmText));
    if (kp::hlokno) {
        if (platform::TImage* s = kp::hlokno->stripIMG) {
            s->resize(r.stripImageWidth, r.stripImageHeight);
            s->SetPictureSize(r.stripImageWidth, r.stripImageHeight);
        }
        if (platform::TImage* f = kp::hlokno->fallIMG) {
            f->resize(r.historyImageWidth, f->height());
            f->SetPictureSize(r.historyImageWidth, f->PictureHeight());
        }
    }
    platform::SendMessage(kp::hloknoHandle, kp::MSG_MAIN_COMMAND, kp::MainCommand::LayoutGraph, 2);
}
