/*
 * Adds the measurement commands to a menu and runs them against the shared settings in
 * measurement::current. The commands store a dark, reference or lamp response by averaging live
 * frames, clear them, choose the display mode, and set scans, boxcar and frames to average. Frame
 * is called for each new frame. It counts saturated columns, feeds the processor when a mode other
 * than intensity is shown, and updates the status bar's saturation label. While a store runs, it
 * adds the frame to averager_ until enough are in. target_ holds the store in progress: Start sets
 * it, and completion, a source change or a geometry change clear it. SyncProcessor reconfigures
 * the processor only when width, geometry, settings or stored spectra differ from the copies taken
 * at the last configuration.
 */
#include "display/measurementmenu.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QWidgetAction>
#include <algorithm>

#include "app/appstate.h"
#include "camera/kameroveOkno.h"
#include "core/striptables.h"
#include "measurement/exposure.h"
#include "source/origin.h"
#include "spectrumio/modecolumn.h"

MeasurementMenu::MeasurementMenu(QObject* parent, QMenu* menu, QStatusBar* statusBar)
    : QObject(parent), statusBar_(statusBar) {
    // Both buffers are sized for the widest strip plus one, the upper bound Frame puts on W.
    // Counting and column wavelengths then write into storage that is already there.
    saturated_.assign(static_cast<std::size_t>(kp::MaxStripWidth) + 1, 0);
    nmNow_.reserve(static_cast<std::size_t>(kp::MaxStripWidth) + 1);
    menu->addSeparator();
    storedarkmn = menu->addAction(QStringLiteral("Store &Dark"));
    storedarkmn->setObjectName(QStringLiteral("storedarkmn"));
    storereferencemn = menu->addAction(QStringLiteral("Store R&eference"));
    storereferencemn->setObjectName(QStringLiteral("storereferencemn"));

    auto* framesRow = new QWidget(menu);
    auto* layout = new QHBoxLayout(framesRow);
    layout->setContentsMargins(24, 2, 8, 2);
    auto* label = new QLabel(QStringLiteral("Frames to average:"), framesRow);
    storeFramesSB = new QSpinBox(framesRow);
    storeFramesSB->setObjectName(QStringLiteral("storeFramesSB"));
    storeFramesSB->setRange(1, measurement::MaxStoreFrames);
    storeFramesSB->setValue(measurement::current.storeFrames);
    storeFramesSB->setToolTip(QStringLiteral(" Frames that Store Dark and Store Reference average "));
    label->setBuddy(storeFramesSB);
    layout->addWidget(label);
    layout->addWidget(storeFramesSB);
    auto* framesAction = new QWidgetAction(menu);
    framesAction->setObjectName(QStringLiteral("storeframesmn"));
    framesAction->setDefaultWidget(framesRow);
    menu->addAction(framesAction);

    cleardarkmn = menu->addAction(QStringLiteral("Clear Dark"));
    cleardarkmn->setObjectName(QStringLiteral("cleardarkmn"));
    clearreferencemn = menu->addAction(QStringLiteral("Clear Reference"));
    clearreferencemn->setObjectName(QStringLiteral("clearreferencemn"));
    storeresponsemn = menu->addAction(QStringLiteral("Store Res&ponse..."));
    storeresponsemn->setObjectName(QStringLiteral("storeresponsemn"));
    storeresponsemn->setStatusTip(
        QStringLiteral(" The instrument's response from a lamp of known spectrum, for Relative irradiance "));
    clearresponsemn = menu->addAction(QStringLiteral("Clear Response"));
    clearresponsemn->setObjectName(QStringLiteral("clearresponsemn"));

    menu->addSeparator();
    modeGroup = new QActionGroup(menu);
    modeGroup->setExclusive(true);
    // Names follow the mode index i, so modemn[i] and its object name belong to
    // DisplayModeFrom(i).
    static const char* const modeNames[measurement::DisplayModeCount] = {
        "intensitymn", "darkcorrectedmn", "transmittancemn", "absorbancemn", "irradiancemn"};
    for (int i = 0; i < measurement::DisplayModeCount; ++i) {
        const measurement::DisplayMode mode = measurement::DisplayModeFrom(i);
        QAction* a = menu->addAction(QString::fromLatin1(measurement::DisplayModeName(mode)));
        a->setObjectName(QString::fromLatin1(modeNames[i]));
        a->setCheckable(true);
        modeGroup->addAction(a);
        modemn[i] = a;
        // Each action captures its own mode by value.
        connect(a, &QAction::triggered, this, [this, mode] { ChooseMode(mode); });
    }
    scansSB =
        AddSpinRow(menu, "scans", QStringLiteral("Scans to average:"), measurement::MinScans, measurement::MaxScans,
                   QStringLiteral(" Dark-corrected, transmittance and absorbance: the graph shows the mean of "
                                  "each block of this many frames, a new one every so many frames (a block "
                                  "mean, not a running one) "));
    boxcarSB = AddSpinRow(menu, "boxcar", QStringLiteral("Boxcar:"), measurement::MinBoxcar, measurement::MaxBoxcar,
                          QStringLiteral(" Dark-corrected, transmittance and absorbance: each column is averaged "
                                         "with this many columns on either side, after the dark is subtracted "
                                         "(0: off) "));
    // The spin boxes write straight into current.processing. The next Frame sees the new value
    // through SameSettings and reconfigures the processor.
    connect(scansSB, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [](int n) { measurement::current.processing.scans = n; });
    connect(boxcarSB, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [](int n) { measurement::current.processing.boxcar = n; });

    saturationLB = new QLabel(statusBar);
    saturationLB->setObjectName(QStringLiteral("saturationLB"));
    statusBar->addPermanentWidget(saturationLB);
    // The label stays hidden until a frame has at least one saturated column.
    saturationLB->hide();

    connect(storedarkmn, &QAction::triggered, this, [this] { StoreDark(); });
    connect(storereferencemn, &QAction::triggered, this, [this] { StoreReference(); });
    connect(cleardarkmn, &QAction::triggered, this, [this] { ClearDark(); });
    connect(clearreferencemn, &QAction::triggered, this, [this] { ClearReference(); });
    connect(storeresponsemn, &QAction::triggered, this, [this] { StoreResponse(); });
    connect(clearresponsemn, &QAction::triggered, this, [this] { ClearResponse(); });
    connect(storeFramesSB, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [](int n) { measurement::current.storeFrames = n; });
    // A loaded configuration may have changed what the menu shows.
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateItems(); });
    UpdateItems();
}

// Builds a labelled spin box inside a menu row. The object names come from name: "scans" gives
// "scansSB" for the box and "scansmn" for its action.
QSpinBox* MeasurementMenu::AddSpinRow(QMenu* menu, const char* name, const QString& label, int min, int max,
                                      const QString& tip) {
    auto* row = new QWidget(menu);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(24, 2, 8, 2);
    auto* text = new QLabel(label, row);
    auto* box = new QSpinBox(row);
    box->setObjectName(QString::fromLatin1(name) + QStringLiteral("SB"));
    box->setRange(min, max);
    box->setToolTip(tip);
    text->setBuddy(box);
    layout->addWidget(text);
    layout->addWidget(box);
    auto* action = new QWidgetAction(menu);
    action->setObjectName(QString::fromLatin1(name) + QStringLiteral("mn"));
    action->setDefaultWidget(row);
    menu->addAction(action);
    return box;
}

void MeasurementMenu::UpdateItems() {
    const measurement::ProcessorSettings& p = measurement::current.processing;
    modemn[static_cast<int>(measurement::DisplayModeFrom(static_cast<int>(p.mode)))]->setChecked(true);
    // setValue emits valueChanged only when the value differs, and the handlers write back the
    // value just read. Refreshing the menu therefore leaves the settings as they are.
    scansSB->setValue(p.scans);
    boxcarSB->setValue(p.boxcar);
    storeFramesSB->setValue(measurement::current.storeFrames);
    // Each Clear item is enabled only while something of its kind is stored.
    cleardarkmn->setEnabled(measurement::current.dark.present);
    clearreferencemn->setEnabled(measurement::current.reference.present);
    clearresponsemn->setEnabled(measurement::current.response.present);
}

namespace {

// The wavelength of each of the W columns now into nm (no allocation within its capacity).
void ColumnWavelengths(int W, std::vector<double>& nm) {
    // A negative W gives an empty vector.
    nm.resize(static_cast<std::size_t>(std::max(W, 0)));
    for (int k = 0; k < W; ++k) nm[static_cast<std::size_t>(k)] = kp::ColumnToNm(kp::AppState(), k);
}

// What the status says after a mode is shown: the black level taken as 0
// when the mode has no dark to subtract.
QString NoDarkStatus(measurement::DisplayMode mode) {
    // An empty note adds nothing. Otherwise its first letter is raised and it is appended, giving
    // " Dark cleared. <Note>; Measurement > Store Dark for true values".
    QString note = QString::fromStdString(spectrumio::NoDarkNote(mode, measurement::current.dark.present));
    if (note.isEmpty()) return note;
    note[0] = note[0].toUpper();
    return QStringLiteral(". ") + note + QStringLiteral("; Measurement > Store Dark for true values");
}

}  // namespace

void MeasurementMenu::StoreDark() { Start(Target::Dark); }
void MeasurementMenu::StoreReference() { Start(Target::Reference); }

void MeasurementMenu::StoreResponse() {
    response::KnownLamp lamp;
    // askLamp, when set, replaces the dialog. A cancel returns before lamp_ or target_ is touched.
    const bool chosen = askLamp ? askLamp(lamp) : ResponseLampDialog(nullptr, lamp);
    if (!chosen) return;
    lamp_ = std::move(lamp);
    Start(Target::Response);
}

void MeasurementMenu::ClearResponse() {
    measurement::current.response = measurement::StoredResponse{};
    UpdateItems();
    statusBar_->showMessage(QStringLiteral(" Response cleared"));
}

bool ResponseLampDialog(QWidget* parent, response::KnownLamp& lamp) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Store Response"));
    auto* form = new QFormLayout(&dialog);
    auto* blackbody = new QRadioButton(QStringLiteral("&Blackbody (halogen lamp)"), &dialog);
    auto* kelvin = new QDoubleSpinBox(&dialog);
    kelvin->setObjectName(QStringLiteral("kelvinSB"));
    kelvin->setRange(response::MinKelvin, response::MaxKelvin);
    kelvin->setDecimals(0);
    kelvin->setSuffix(QStringLiteral(" K"));
    kelvin->setValue(2856);
    auto* tungsten =
        new QCheckBox(QStringLiteral("&Tungsten emissivity (bare filament at its true temperature)"), &dialog);
    auto* file = new QRadioButton(QStringLiteral("&Spectrum file (nm,value or ORVEX CSV)"), &dialog);
    auto* path = new QLineEdit(&dialog);
    auto* browse = new QPushButton(QStringLiteral("Br&owse..."), &dialog);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(path);
    fileRow->addWidget(browse);
    blackbody->setChecked(true);
    form->addRow(new QLabel(QStringLiteral("The lamp the camera sees now:"), &dialog));
    form->addRow(blackbody, kelvin);
    form->addRow(QString(), tungsten);
    form->addRow(file, fileRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Choosing a file also selects the file option. A cancelled file dialog gives an empty name
    // and changes nothing.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, path, file] {
        const QString chosen = QFileDialog::getOpenFileName(&dialog, QStringLiteral("Lamp spectrum"), path->text(),
                                                            QStringLiteral("Spectra (*.csv *.txt);;All files (*)"));
        if (chosen.isEmpty()) return;
        path->setText(chosen);
        file->setChecked(true);
    });
    if (dialog.exec() != QDialog::Accepted) return false;
    // The lamp is reset so no field from an earlier use is carried over.
    lamp = response::KnownLamp{};
    if (blackbody->isChecked()) {
        lamp.kelvin = kelvin->value();
        lamp.tungsten = tungsten->isChecked();
        return true;
    }
    lamp.fromFile = true;
    lamp.name = QFileInfo(path->text()).fileName().toStdString();
    // A file that cannot be read shows its message and returns false, just as a cancel does.
    lamp.spectrum = response::ReadLampSpectrumFile(path->text().toStdString());
    if (!lamp.spectrum.ok) {
        QMessageBox::warning(parent, QStringLiteral("Store Response"), QString::fromStdString(lamp.spectrum.message));
        return false;
    }
    return true;
}

void MeasurementMenu::FinishResponse(const measurement::StoredSpectrum& lamp) {
    const measurement::MeasurementSettings& c = measurement::current;
    // The dark is used only when one is stored and its geometry matches the lamp frames. Otherwise
    // DarkCorrectedMean gets nullptr and the status adds a note about the black level.
    const bool darkFits = c.dark.present && measurement::GeometryMismatch(c.dark, lamp.geometry, "dark").empty();
    std::vector<double> nm;
    ColumnWavelengths(lamp.Width(), nm);
    const response::ResponseResult r = response::ComputeResponse(
        nm, response::DarkCorrectedMean(lamp, darkFits ? &c.dark : nullptr), lamp.saturated, lamp_, lamp.geometry);
    if (!r.ok) {
        statusBar_->showMessage(QStringLiteral(" Store response refused: ") + QString::fromStdString(r.message));
        return;
    }
    measurement::current.response = r.response;
    // With 1024 columns, 12 undefined and no fitting dark, this reads " Response stored from
    // <lamp>: 12 of 1024 columns undefined (no dark: the black level biases it)".
    statusBar_->showMessage(QStringLiteral(" Response stored from %1: %2 of %3 columns undefined%4")
                                .arg(QString::fromStdString(lamp_.Describe()))
                                .arg(r.undefined)
                                .arg(lamp.Width())
                                .arg(darkFits ? QString() : QStringLiteral(" (no dark: the black level biases it)")));
}

namespace {

// Frames reach the measurement only from a live source whose strip fits.
std::string WhyNoFramesNow() {
    // Checked in order: freeze, the source's export refusal, no camera window, then that window's
    // own reason. An empty string means frames do arrive.
    if (kp::menuChecks.freezemn) return "the spectrum is frozen; unfreeze it first (Measurement > Freeze!)";
    if (!source::ExportRefusal(kp::AppState()).empty()) return source::ExportRefusal(kp::AppState());
    if (!kp::kmokno) return "no source of frames";
    return kp::kmokno->WhyNoFrames().toStdString();
}

}  // namespace

void MeasurementMenu::ShowLasting(const QString& text) {
    statusBar_->showMessage(text);
    // A menu clears the status bar's message as it closes (its items' empty
    // status tips); shown again once that has happened, unless another
    // message came in between.
    QTimer::singleShot(0, this, [this, text] {
        if (statusBar_->currentMessage().isEmpty()) statusBar_->showMessage(text);
    });
}

void MeasurementMenu::SourceChanged() {
    // The sourceChanged callback runs on every change, whether or not a store is in progress.
    if (sourceChanged) sourceChanged();
    if (target_ == Target::None) {
        // One change of source can be told several times (a picture opened
        // over a camera disconnects it first): the stop stays the last word
        // of that change.
        if (!stoppedText_.isEmpty()) statusBar_->showMessage(stoppedText_);
        return;
    }
    // stoppedText_ lives only until the next pass of the event loop, where the single shot clears
    // it. Further notices of the same change in that pass show it again.
    stoppedText_ = QStringLiteral(" Store %1 stopped: the source of the frames changed. Nothing was stored.")
                       .arg(QLatin1String(Name(target_)));
    target_ = Target::None;
    ShowLasting(stoppedText_);
    QTimer::singleShot(0, this, [this] { stoppedText_.clear(); });
}

void MeasurementMenu::Start(Target target) {
    // whyNoFrames, when set, replaces the built-in check.
    const std::string why = whyNoFrames ? whyNoFrames() : WhyNoFramesNow();
    if (!why.empty()) {
        target_ = Target::None;
        ShowLasting(QStringLiteral(" Store %1 refused: no frames arrive: %2")
                        .arg(QLatin1String(Name(target)), QString::fromStdString(why)));
        return;
    }
    target_ = target;
    // The frame count is clamped to 1 through MaxStoreFrames. The first frame in Frame resets the
    // averager again with the real width W, keeping this count.
    averager_.Reset(kp::stripWidth, std::clamp(measurement::current.storeFrames, 1, measurement::MaxStoreFrames));
    geometry_ = measurement::StripGeometry{};  // taken from the first frame
    ShowLasting(QStringLiteral(" Storing %1: waiting for frames ...").arg(QLatin1String(Name(target))));
}

void MeasurementMenu::ClearDark() {
    measurement::current.dark = measurement::StoredSpectrum{};
    UpdateItems();
    statusBar_->showMessage(QStringLiteral(" Dark cleared") + NoDarkStatus(measurement::current.processing.mode));
}

void MeasurementMenu::ClearReference() {
    measurement::current.reference = measurement::StoredSpectrum{};
    UpdateItems();
    statusBar_->showMessage(QStringLiteral(" Reference cleared"));
}

namespace {

// SameStored, SameResponse and SameSettings compare every field that SyncProcessor copies. The
// processor is then rebuilt only on a real change.
bool SameStored(const measurement::StoredSpectrum& a, const measurement::StoredSpectrum& b) {
    return a.present == b.present && a.geometry == b.geometry && a.exposure == b.exposure && a.frames == b.frames &&
           a.columns == b.columns && a.saturated == b.saturated;
}

bool SameResponse(const measurement::StoredResponse& a, const measurement::StoredResponse& b) {
    return a.present == b.present && a.geometry == b.geometry && a.nm == b.nm && a.values == b.values;
}

bool SameSettings(const measurement::ProcessorSettings& a, const measurement::ProcessorSettings& b) {
    return a.mode == b.mode && a.scans == b.scans && a.boxcar == b.boxcar;
}

QString OneLine(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

QString ModeName(measurement::DisplayMode mode) { return QLatin1String(measurement::DisplayModeName(mode)); }

std::string Describe(const measurement::StoredSpectrum& s) {
    if (!s.present) return "none";
    // One frame gives "stored in the window, 1 frame". The exposure is added only when it is at or
    // above NotSetThreshold.
    std::string text = "stored in the window, " + std::to_string(s.frames) + (s.frames == 1 ? " frame" : " frames");
    if (s.exposure >= kp::NotSetThreshold) text += ", exposure " + measurement::ExposureText(s.exposure);
    return text;
}

}  // namespace

bool MeasurementMenu::ChooseMode(measurement::DisplayMode mode) {
    measurement::ProcessorSettings& p = measurement::current.processing;
    std::vector<double> nm;
    // Only irradiance needs the column wavelengths. The width is bounded the same way as in Frame.
    if (mode == measurement::DisplayMode::Irradiance)
        ColumnWavelengths(std::min({kp::stripWidth, kp::MaxStripWidth + 1, static_cast<int>(kp::spectrum.size())}), nm);
    const std::string why = measurement::ModeProblem(
        measurement::current, mode, measurement::CurrentGeometry(kp::AppState(), frameWidth_, frameHeight_),
        mode == measurement::DisplayMode::Irradiance ? &nm : nullptr);
    if (!why.empty()) {
        // On a click the action group has already checked the new item, so a refused mode puts the
        // check back on the mode still in use.
        modemn[static_cast<int>(measurement::DisplayModeFrom(static_cast<int>(p.mode)))]->setChecked(true);
        statusBar_->showMessage(QStringLiteral(" %1 not shown: %2").arg(ModeName(mode), OneLine(why)));
        return false;
    }
    p.mode = mode;
    modemn[static_cast<int>(mode)]->setChecked(true);
    statusBar_->showMessage(QStringLiteral(" The graph shows: %1").arg(ModeName(mode)) + NoDarkStatus(mode));
    return true;
}

// For one column from a camera, the text is " 1 column at 255 " and the tip " 1 strip column at
// 255: lower the exposure ".
SaturationNote SaturationNoteFor(int columns, bool pictureSource) {
    const QString n = QString::number(columns);
    const QString cols = columns == 1 ? QStringLiteral("column") : QStringLiteral("columns");
    if (pictureSource)
        return {QStringLiteral(" Picture saturated: %1 %2 ").arg(n, cols),
                QStringLiteral(" The picture is saturated: %1 strip %2 at 255 ").arg(n, cols)};
    return {QStringLiteral(" %1 %2 at 255 ").arg(n, cols),
            QStringLiteral(" %1 strip %2 at 255: lower the exposure ").arg(n, cols)};
}

const measurement::Processor* MeasurementMenu::Processed() const {
    const measurement::DisplayMode mode = measurement::current.processing.mode;
    // No processed result in intensity mode, before the first configuration, after a refused
    // configuration, or when the mode has changed since the processor was last configured.
    if (mode == measurement::DisplayMode::Intensity || !configured_ || !applied_ || configuredSettings_.mode != mode)
        return nullptr;
    return &processor_;
}

std::string MeasurementMenu::DarkDescription() const { return Describe(measurement::current.dark); }
std::string MeasurementMenu::ReferenceDescription() const { return Describe(measurement::current.reference); }
std::string MeasurementMenu::ResponseDescription() const {
    const measurement::StoredResponse& r = measurement::current.response;
    return r.present ? "stored, from " + (r.source.empty() ? std::string("a lamp") : r.source) : std::string("none");
}

void MeasurementMenu::SyncProcessor(int W, const measurement::StripGeometry& now) {
    const measurement::MeasurementSettings& c = measurement::current;
    // Returns early when nothing has changed. The wavelengths are compared only in irradiance
    // mode, where they feed the check.
    if (configured_ && W == configuredWidth_ && now == configuredGeometry_ &&
        SameSettings(c.processing, configuredSettings_) && SameStored(c.dark, configuredDark_) &&
        SameStored(c.reference, configuredReference_) && SameResponse(c.response, configuredResponse_) &&
        (c.processing.mode != measurement::DisplayMode::Irradiance || nmNow_ == configuredNm_))
        return;
    configured_ = true;
    configuredWidth_ = W;
    configuredGeometry_ = now;
    configuredSettings_ = c.processing;
    configuredDark_ = c.dark;
    configuredReference_ = c.reference;
    configuredResponse_ = c.response;
    const bool irradiance = c.processing.mode == measurement::DisplayMode::Irradiance;
    if (irradiance) configuredNm_ = nmNow_;
    // The mode is checked again at each reconfiguration. If it fails, the processor is still
    // configured but applied_ stays false, so Frame adds no frames and the graph shows
    // intensities.
    const std::string why = measurement::ModeProblem(c, c.processing.mode, now, irradiance ? &nmNow_ : nullptr);
    applied_ = why.empty();
    processor_.Configure(W, c.processing, c.dark.present ? &c.dark : nullptr,
                         c.reference.present ? &c.reference : nullptr, c.response.present ? &c.response : nullptr);
    if (!applied_)
        statusBar_->showMessage(QStringLiteral(" %1 not shown, the graph shows intensities: %2")
                                    .arg(ModeName(c.processing.mode), OneLine(why)));
}

void MeasurementMenu::Frame(int FW, int FH) {
    // W is the smallest of the strip width, MaxStripWidth + 1 and the spectrum size. Reads from
    // spectrum and writes into saturated_, which has MaxStripWidth + 1 entries, stay inside both.
    const int W = std::min({kp::stripWidth, kp::MaxStripWidth + 1, static_cast<int>(kp::spectrum.size())});
    // Counted on every frame, in intensity mode too, because the saturation label needs it.
    const int saturated = measurement::CountSaturated(kp::stripPixels, W, kp::stripHeight, saturated_.data());
    frameWidth_ = FW;
    frameHeight_ = FH;
    if (measurement::current.processing.mode != measurement::DisplayMode::Intensity) {
        if (measurement::current.processing.mode == measurement::DisplayMode::Irradiance) ColumnWavelengths(W, nmNow_);
        SyncProcessor(W, measurement::CurrentGeometry(kp::AppState(), FW, FH));
        if (applied_) processor_.AddFrame(kp::spectrum.data(), saturated_.data(), W);
    }
    const bool picture = pictureSource && pictureSource();
    // The label is rewritten only when the count or the kind of source changes, not on every
    // frame.
    if (saturated != shownSaturated_ || picture != shownPicture_) {
        shownSaturated_ = saturated;
        shownPicture_ = picture;
        const SaturationNote note = SaturationNoteFor(saturated, picture);
        saturationLB->setText(note.text);
        saturationLB->setToolTip(note.tip);
        saturationLB->setVisible(saturated > 0);
    }
    if (target_ == Target::None) return;
    const measurement::StripGeometry now = measurement::CurrentGeometry(kp::AppState(), FW, FH);
    // The first frame of a store fixes the geometry and resizes the averager to the real W,
    // keeping the wanted count.
    if (averager_.Collected() == 0) {
        geometry_ = now;
        averager_.Reset(W, averager_.Wanted());
    } else if (now != geometry_) {
        statusBar_->showMessage(QStringLiteral(" Store %1 stopped: the strip or the frame size changed. Nothing "
                                               "was stored.")
                                    .arg(QLatin1String(Name(target_))));
        target_ = Target::None;
        return;
    }
    averager_.Add(kp::spectrum.data(), saturated_.data(), W);
    if (!averager_.Done()) {
        statusBar_->showMessage(QStringLiteral(" Storing %1: %2 of %3 frames")
                                    .arg(QLatin1String(Name(target_)))
                                    .arg(averager_.Collected())
                                    .arg(averager_.Wanted()));
        return;
    }
    // The result carries the geometry of the first frame and the exposure in use now.
    measurement::StoredSpectrum result = averager_.Result(geometry_, kp::exposure);
    if (target_ == Target::Response) {
        // target_ is cleared before FinishResponse, so the store is over whether or not the
        // response is accepted.
        target_ = Target::None;
        FinishResponse(result);
        UpdateItems();
        return;
    }
    // Counts the columns the averaged result flags as saturated. These are named in the status,
    // but the spectrum is stored anyway.
    const int clipped = static_cast<int>(std::count(result.saturated.begin(), result.saturated.end(), 1));
    QString text = QStringLiteral(" %1 stored: %2 frames")
                       .arg(QLatin1String(target_ == Target::Dark ? "Dark" : "Reference"))
                       .arg(result.frames);
    if (result.exposure >= kp::NotSetThreshold)
        text += QStringLiteral(", exposure ") + QString::fromStdString(measurement::ExposureText(result.exposure));
    if (clipped > 0) text += QStringLiteral(", %1 columns saturated").arg(clipped);
    if (target_ == Target::Dark)
        measurement::current.dark = std::move(result);
    else
        measurement::current.reference = std::move(result);
    target_ = Target::None;
    UpdateItems();
    statusBar_->showMessage(text);
}
