// The File menu's pictures and science formats: a spectrum picture as the
// source, CSV and JCAMP-DX exports (optionally on an even grid), and a saved
// spectrum as the reference wave. The work is done by source/ and
// spectrumio/; these handlers read the menu, ask for the file and show the
// outcome.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <algorithm>
#include <ctime>

#include "app/appstate.h"
#include "app/configuration.h"
#include "camera/kameroveOkno.h"
#include "core/striptables.h"
#include "display/hlavneOkno.h"
#include "display/measurementmenu.h"
#include "measurement/overlap.h"
#include "platform/dialogs.h"
#include "source/origin.h"
#include "spectrumio/export.h"
#include "spectrumio/formats.h"
#include "spectrumio/modecolumn.h"
#include "storage/spectrumfile.h"

namespace {

constexpr double kWindowGridStep = 1.0;  // nm

void ShowProblem(QWidget* parent, const QString& text) {
    platform::ShowMessageBox(parent, QMessageBox::Warning, QApplication::applicationName(), text);
}

std::vector<std::pair<std::string, std::string>> CalibrationPairs() {
    std::vector<std::pair<std::string, std::string>> pairs;
    const storage::ConfigValues v = app::Config().Gather();
    for (std::size_t r = 1; r < v.nmsg.size(); ++r)
        if (!v.nmsg[r][0].empty() && !v.nmsg[r][1].empty()) pairs.emplace_back(v.nmsg[r][0], v.nmsg[r][1]);
    return pairs;
}

}  // namespace

void Thlokno::savecsvmnClick() {
    savedatadg->setDefaultSuffix(QStringLiteral("csv"));
    savedatadg->setNameFilters({QStringLiteral("comma-separated values (*.csv)"), QStringLiteral("all files (*)")});
    savedatadg->selectFile(QString::fromStdString(storage::ProposedSpectrumFileName(".csv")));
    if (const auto path = RunFileDialog(savedatadg, storage::FolderKind::Spectra)) WriteSpectrumData(*path);
}

void Thlokno::savejdxmnClick() {
    savedatadg->setDefaultSuffix(QStringLiteral("jdx"));
    savedatadg->setNameFilters({QStringLiteral("JCAMP-DX (*.jdx *.dx)"), QStringLiteral("all files (*)")});
    savedatadg->selectFile(QString::fromStdString(storage::ProposedSpectrumFileName(".jdx")));
    if (const auto path = RunFileDialog(savedatadg, storage::FolderKind::Spectra)) WriteSpectrumData(*path);
}

bool Thlokno::WriteSpectrumData(const QString& path) {
    if (RefuseExport()) return false;
    const std::string file = path.toStdString();
    const auto format = spectrumio::FormatFromPath(file);
    spectrumio::ExportRequest q = CurrentExportRequest();
    // A name without .csv or .jdx gets the format of the dialog it came from.
    q.format = format ? *format
                      : (savedatadg->defaultSuffix() == QLatin1String("jdx") ? spectrumio::FileFormat::Jdx
                                                                             : spectrumio::FileFormat::Csv);
    q.gridStep = evengridmn->isChecked() && q.format != spectrumio::FileFormat::Txt ? kWindowGridStep : 0;
    ShowStatusNow(QStringLiteral("Creating file: ") + path);
    const spectrumio::ExportResult e = spectrumio::SpectrumFileText(kp::AppState(), q, kp::spectrum);
    if (!e.ok) {
        ReportExportFailure(path, QString::fromStdString(e.message));
        return false;
    }
    const storage::WriteResult w = storage::WriteTextFile(file, e.text);
    if (!w.ok) {
        ReportExportFailure(path, QString::fromStdString(w.message));
        return false;
    }
    ShowStatusNow(QStringLiteral("Saved spectrum (") + QString::number(e.points) + QStringLiteral(" points) to ") +
                  path);
    KeepSpectrum(QFileInfo(path).fileName(), true);
    return true;
}

spectrumio::ExportRequest Thlokno::CurrentExportRequest() {
    spectrumio::ExportRequest q;
    // The facts of the frames the spectrum was computed from: the source
    // may have changed since.
    const source::SpectrumOrigin origin = SpectrumFacts();
    q.device = origin.device;
    const QString picture = QString::fromStdString(origin.picture);
    q.title = picture.isEmpty() ? q.device : QFileInfo(picture).fileName().toStdString();
    q.acquisition = ExportAcquisition();
    // The graph shows a mode: its values are one more column.
    if (const measurement::Processor* p = measurementMenu ? measurementMenu->Processed() : nullptr)
        q.extra =
            spectrumio::ModeColumnOf(*p, measurementMenu->DarkDescription(), measurementMenu->ReferenceDescription(),
                                     measurementMenu->ResponseDescription())
                .extra;
    return q;
}

void Thlokno::openimagemnClick() {
    if (!kp::kmokno) return;
    if (const auto path = RunFileDialog(openimagedg, storage::FolderKind::SpectrumImages))
        kp::kmokno->OpenPicture(*path);
}

spectrumio::Acquisition Thlokno::ExportAcquisition() const {
    const source::SpectrumOrigin origin = SpectrumFacts();
    spectrumio::Acquisition a;
    a.when = std::time(nullptr);
    a.source = origin.picture.empty() ? "camera " + origin.device : "picture " + origin.picture;
    a.width = origin.frameWidth;
    a.height = origin.frameHeight;
    if (kp::menuChecks.usecalcumn) a.calibrationPairs = CalibrationPairs();
    // How the values of a mode were computed is written with the other facts.
    if (const measurement::Processor* p = measurementMenu ? measurementMenu->Processed() : nullptr)
        a.processing =
            spectrumio::ModeColumnOf(*p, measurementMenu->DarkDescription(), measurementMenu->ReferenceDescription(),
                                     measurementMenu->ResponseDescription())
                .facts;
    return a;
}

source::SpectrumOrigin Thlokno::SpectrumFacts() const {
    source::SpectrumOrigin o = source::CurrentOrigin(kp::AppState());
    if (o.device.empty() && o.frameWidth == 0) {
        // No frame has been measured yet: the source the windows name now.
        o.device = camnamemn->text().toStdString();
        if (kp::kmokno) o.picture = kp::kmokno->PicturePath().toStdString();
        o.frameWidth = kp::videoWidth;
        o.frameHeight = kp::videoHeight;
    }
    return o;
}

bool Thlokno::RefuseExport() {
    const std::string& why = source::ExportRefusal(kp::AppState());
    if (why.empty()) return false;
    const QString text = QStringLiteral("Nothing saved: the strip does not fit the frame, so there is no spectrum. ") +
                         QString::fromStdString(why);
    ShowStatusNow(QStringLiteral(" ") + text);
    platform::ShowError(this, text);
    return true;
}

void Thlokno::loadreferencemnClick() {
    if (const auto path = RunFileDialog(loadreferencedg, storage::FolderKind::References)) LoadReferenceSpectrum(*path);
}

bool Thlokno::LoadReferenceSpectrum(const QString& path) {
    const spectrumio::ReadResult r = spectrumio::ReadSpectrumFile(path.toStdString());
    if (!r.ok) {
        ShowProblem(this,
                    QStringLiteral("Cannot load the spectrum as reference: ") + QString::fromStdString(r.message));
        return false;
    }
    const int w = std::min(kp::stripWidth, static_cast<int>(kp::referenceWave.size()));
    std::vector<double> columnNm(static_cast<std::size_t>(std::max(w, 0)));
    for (int c = 0; c < w; ++c) columnNm[static_cast<std::size_t>(c)] = kp::ColumnToNm(kp::AppState(), c);
    std::vector<double> fileNm, filePixel;
    for (const spectrumio::Row& row : r.rows) {
        fileNm.push_back(row.nm);
        filePixel.push_back(row.pixel);
    }
    // A file beside the strip's range would give a wave of zeros in place of
    // the one the user has: refused, and the old wave stays.
    const measurement::WavelengthOverlap overlap = measurement::OverlapOf(fileNm, filePixel, columnNm);
    const std::string none = measurement::NoOverlapText(overlap);
    if (!none.empty()) {
        const QString text = QStringLiteral("Cannot load the spectrum as reference: ") + QString::fromStdString(none) +
                             QStringLiteral(". The reference wave is unchanged.");
        ShowStatusNow(QStringLiteral(" ") + text);
        ShowProblem(this, text + QStringLiteral("\n") + path);
        return false;
    }
    const std::vector<double> wave = spectrumio::ReferenceWaveFor(r.rows, columnNm);
    std::copy(wave.begin(), wave.end(), kp::referenceWave.begin());
    showreferencemn->setChecked(true);
    // Part of the strip outside the file's range is 0 in the wave: said, so
    // that the flat part of the graph is not taken for light.
    QString covered;
    if (overlap.covered < overlap.columns)
        covered = QStringLiteral(" (it covers %1 of %2 strip columns; the others are 0)")
                      .arg(overlap.covered)
                      .arg(overlap.columns);
    ShowStatusNow(QStringLiteral("Reference wave loaded from ") + path + covered);
    RedrawSpectrum();
    return true;
}
