// Spectrum export from the "&File" menu: text file, PNG image, clipboard.
// The file formats and their safe writing are in storage/spectrumfile.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStatusBar>

#include "app/appstate.h"
#include "core/striptables.h"
#include "display/hlavneOkno.h"
#include "platform/dialogs.h"
#include "platform/imagewidget.h"
#include "source/origin.h"
#include "spectrumio/facts.h"
#include "storage/folders.h"
#include "storage/spectrumfile.h"

void Thlokno::savetxtmnClick() {
    if (RefuseExport()) return;  // before the dialog: nothing to choose a file for
    savespectrumdg->selectFile(QString::fromStdString(storage::ProposedSpectrumFileName(".txt")));
    if (const auto path = RunFileDialog(savespectrumdg, storage::FolderKind::Spectra)) WriteSpectrumText(*path);
}

void Thlokno::WriteSpectrumText(const QString& path) {
    if (RefuseExport()) return;
    ShowStatusNow(QStringLiteral("Creating TXT file: ") + path);
    // The facts of the frames the spectrum was computed from.
    const source::SpectrumOrigin origin = SpectrumFacts();
    storage::SpectrumHeader h;
    h.device = spectrumio::PrintableText(origin.device);
    h.videoWidth = origin.frameWidth;
    h.videoHeight = origin.frameHeight;
    h.stripWidth = kp::stripWidth;
    h.stripHeight = kp::stripHeight;
    const auto result = storage::WriteTextFile(path.toStdString(), storage::SpectrumText(h, kp::spectrum, [](int k) {
                                                   return kp::ColumnToNm(kp::AppState(), k);
                                               }));
    // After a success the status text above stays: it names the file written.
    if (!result.ok) {
        ReportExportFailure(path, QString::fromStdString(result.message));
        return;
    }
    KeepSpectrum(QFileInfo(path).fileName(), true);
}

void Thlokno::ReportExportFailure(const QString& path, const QString& reason) {
    const QString first = reason.section(QLatin1Char('\n'), 0, 0);
    ShowStatusNow(
        QStringLiteral(" Export failed: ") + first +
        (path.isEmpty() || first.contains(path) ? QString() : QStringLiteral(" (") + path + QLatin1Char(')')));
    platform::ShowError(this, reason);
}

void Thlokno::saveimgmnClick() {
    if (RefuseExport()) return;
    savesppicd->selectFile(QString::fromStdString(storage::ProposedSpectrumFileName(".png")));
    const auto path = RunFileDialog(savesppicd, storage::FolderKind::GraphImages);
    if (!path) return;
    const auto result = storage::WritePngImage(GrafIM->Picture(), path->toStdString());
    if (!result.ok) {
        ReportExportFailure(*path, QString::fromStdString(result.message));
        return;
    }
    ShowStatusNow(QStringLiteral("Saved spectrum image to ") + *path);
}

void Thlokno::graphtoclipmnClick() {
    if (RefuseExport()) return;
    QApplication::clipboard()->setImage(GrafIM->Picture());
    StstBar->showMessage(QStringLiteral(" Spectra Image copied to clipboard..."));
}

std::optional<QString> Thlokno::RunFileDialog(QFileDialog* dialog, storage::FolderKind kind) {
    const std::string& ini = kp::defaultConfigFile;
    // The name proposed for a save goes with the dialog into the folder.
    const QStringList proposed = dialog->selectedFiles();
    dialog->setDirectory(QString::fromStdString(storage::StartFolder(ini, kind, QDir::homePath().toStdString())));
    if (dialog->acceptMode() == QFileDialog::AcceptSave && !proposed.isEmpty() && !proposed.first().isEmpty())
        dialog->selectFile(QFileInfo(proposed.first()).fileName());
    const auto path = platform::ExecuteSaveDialog(dialog);
    // A folder that cannot be remembered only means the next dialog starts at home.
    if (path) storage::RememberFolder(ini, kind, QFileInfo(*path).absoluteFilePath().toStdString());
    return path;
}
