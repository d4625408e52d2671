// Spectrum export from the "&File" menu: text file, PNG image, clipboard.
// The text file's format and its safe writing are in storage/spectrumfile.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>
#include <QStatusBar>

#include "display/hlavneOkno.h"
#include "platform/dialogs.h"
#include "platform/imagewidget.h"
#include "storage/spectrumfile.h"

namespace {

// The picture is written to a temporary file and renamed into place, so a
// failed save never leaves a damaged image under the chosen name. The format
// is PNG whatever the name's extension.
bool SavePicturePng(const QImage& picture, const QString& path, QString& error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (!picture.save(&file, "PNG")) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

void Thlokno::savetxtmnClick() {
    savespectrumdg->selectFile(QString::fromStdString(storage::ProposedSpectrumFileName(".txt")));
    if (const auto path = platform::ExecuteSaveDialog(savespectrumdg)) WriteSpectrumText(*path);
}

void Thlokno::WriteSpectrumText(const QString& path) {
    ShowStatusNow(QStringLiteral("Creating TXT file: ") + path);
    const auto result = storage::WriteSpectrumText(path.toStdString(), camnamemn->text().toStdString());
    if (!result.ok) QMessageBox::information(this, QApplication::applicationName(), QString::fromStdString(result.message));
}

void Thlokno::saveimgmnClick() {
    savesppicd->selectFile(QString::fromStdString(storage::ProposedSpectrumFileName(".png")));
    const auto path = platform::ExecuteSaveDialog(savesppicd);
    if (!path) return;
    QString error;
    if (!SavePicturePng(GrafIM->Picture(), *path, error))
        QMessageBox::critical(this, QStringLiteral("ORVEX Error"),
                              QStringLiteral("Unable to save the spectrum image to \"") + *path + QStringLiteral("\": ") + error);
}

void Thlokno::graphtoclipmnClick() {
    QApplication::clipboard()->setImage(GrafIM->Picture());
    StstBar->showMessage(QStringLiteral(" Spectra Image copied to clipboard..."));
}
