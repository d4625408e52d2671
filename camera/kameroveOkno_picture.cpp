// A spectrum picture as the source of the camera window's frame handler.
//
// The picture stands in for the camera: its BGR frame goes through the same
// handler ten times a second (so the running filters, the history and the
// totaliser behave as with a camera), the frame size is the picture's while
// it lasts, and the live video window shows it with the strip marks. The
// camera's own frame size comes back when the picture is closed, so that the
// next connection asks the camera for the size chosen in the list.
#include <QAction>
#include <QFileInfo>
#include <QTimer>

#include "app/appstate.h"
#include "camera/KameraLive.h"
#include "camera/kameroveOkno.h"
#include "display/hlavneOkno.h"
#include "source/picture.h"

struct Tkmokno::PictureSource {
    source::Picture picture;
    QString path;
    int cameraWidth = 0;  // kp::videoWidth / videoHeight before the picture
    int cameraHeight = 0;
    QString cameraName;  // the main window's camera caption before the picture
};

namespace {
constexpr int kPictureFrameMs = 100;
}

bool Tkmokno::OpenPicture(const QString& path) {
    source::PictureResult loaded = source::LoadPicture(path.toStdString());
    if (!loaded.ok) {
        ShowError(QString::fromStdString(loaded.message));
        return false;
    }
    if (MVid1) Disconnect();
    auto next = std::make_shared<PictureSource>();
    next->picture = std::move(loaded.picture);
    next->path = path;
    if (picture_) {
        // One picture replaces another: the camera's values stay the ones saved first.
        next->cameraWidth = picture_->cameraWidth;
        next->cameraHeight = picture_->cameraHeight;
        next->cameraName = picture_->cameraName;
    } else {
        next->cameraWidth = kp::videoWidth;
        next->cameraHeight = kp::videoHeight;
        if (kp::hlokno && kp::hlokno->camnamemn) next->cameraName = kp::hlokno->camnamemn->text();
    }
    picture_ = std::move(next);
    kp::videoWidth = picture_->picture.width;
    kp::videoHeight = picture_->picture.height;
    kp::noDataCount = 0;
    UpdateStripTables(true);
    if (kp::kamLivef && livevideowindmn->isChecked()) kp::kamLivef->FitToVideo();

    const QString name = QFileInfo(path).fileName();
    if (kp::hlokno && kp::hlokno->camnamemn) kp::hlokno->camnamemn->setText(QStringLiteral("Picture: ") + name);
    frameOrigin_ = source::SpectrumOrigin{(QStringLiteral("Picture: ") + name).toStdString(), path.toStdString(),
                                          picture_->picture.width, picture_->picture.height};
    const QString shown = QStringLiteral(" Spectrum picture: ") + path + QStringLiteral(" (") +
                          QString::number(picture_->picture.width) + QString::fromUtf8("\xC3\x97") +
                          QString::number(picture_->picture.height) + QStringLiteral(" px)");
    ShowMainStatus(shown);
    SetStatusText(shown);
    SourceChanged();  // before the first frame, which may have news of its own
    if (!pictureTimer_) {
        pictureTimer_ = new QTimer(this);
        pictureTimer_->setInterval(kPictureFrameMs);
        connect(pictureTimer_, &QTimer::timeout, this, [this] { PictureTimerTimer(); });
    }
    pictureTimer_->start();
    PictureTimerTimer();
    return true;
}

void Tkmokno::ClosePicture() {
    if (!picture_) return;
    if (pictureTimer_) pictureTimer_->stop();
    kp::videoWidth = picture_->cameraWidth;
    kp::videoHeight = picture_->cameraHeight;
    if (kp::hlokno && kp::hlokno->camnamemn) kp::hlokno->camnamemn->setText(picture_->cameraName);
    picture_.reset();
}

QString Tkmokno::PicturePath() const { return picture_ ? picture_->path : QString(); }

void Tkmokno::PictureTimerTimer() {
    if (!picture_) return;
    kp::FrameInput in = source::FrameOf(picture_->picture);
    in.showRate = false;  // the picture's timer is no frame rate of a source
    HandleFrame(in);
}
