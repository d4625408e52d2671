/*
 * Records chosen bands of each spectrum into a CSV file and draws them as a strip chart. Start
 * reads the bands table and sampling controls into a series::Recipe and opens the file. Frame is
 * then fed after every spectrum and hands the spectrum (the display mode's values or mean
 * intensities) to the recorder. The recorder's write callback, Take, appends each sample to the
 * file and to the chart's buffers. TStripChart paints those buffers through stripchart's geometry,
 * on a 250 ms timer while recording. Stop finishes or abandons the file and says why. A change of
 * strip width, display mode or source, and closing the window, each end a run.
 */
#include "display/timeserieswindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/appstate.h"
#include "core/numfmt.h"
#include "core/striptables.h"
#include "display/stripchart.h"
#include "measurement/measurement.h"
#include "spectrumio/formats.h"
#include "spectrumio/modecolumn.h"

namespace kp = konstatyapremenne;

namespace {

// Samples the chart keeps; past that every second one is dropped, so a long
// run keeps its memory while the file keeps every sample.
constexpr std::size_t kChartSamples = 20000;

// The kind combo box lists its items in this order.
const series::BandKind kKinds[] = {series::BandKind::Mean, series::BandKind::Peak, series::BandKind::Integral};

QString Number(double v) { return QString::fromStdString(numfmt::FloatToStr(v)); }

// A cell without an item reads as empty, the same as a blank cell.
QString Cell(const QTableWidget* t, int row, int column) {
    const QTableWidgetItem* item = t->item(row, column);
    return item ? item->text().trimmed() : QString();
}

}  // namespace

QColor TraceColour(int i) {
    static const QColor colours[] = {QColor(0, 90, 220),  QColor(220, 30, 30), QColor(0, 150, 60),  QColor(230, 130, 0),
                                     QColor(150, 0, 180), QColor(0, 160, 170), QColor(120, 70, 20), QColor(90, 90, 90)};
    // Eight colours in turn, so band 8 reuses band 0's colour.
    return colours[static_cast<std::size_t>(i) % (sizeof colours / sizeof colours[0])];
}

// ---------------------------------------------------------------- the chart

TStripChart::TStripChart(TTimeSeriesWindow* owner) : QWidget(owner), owner_(owner) {
    setObjectName(QStringLiteral("tschart"));
    setMouseTracking(true);
    setMinimumSize(320, 180);
    // paintEvent fills the whole rectangle white, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

namespace {

// Painting and the pointer readout share this frame, so a given x means the same time in both. It
// reserves 60 px on the left for value labels, 8 at the top, 10 on the right and 24 at the bottom
// for the time labels; a 640 x 300 widget gives a 570 x 268 plot.
stripchart::Frame ChartFrame(const TTimeSeriesWindow& w, int width, int height) {
    stripchart::Frame f;
    const std::vector<double>& t = w.Times();
    const stripchart::Range span = stripchart::TimeSpan(t.empty() ? 0 : t.back());
    f.t0 = span.lo;
    f.t1 = span.hi;
    f.v = stripchart::AutoScale(w.Values().data(), w.Values().size());
    f.left = 60;
    f.top = 8;
    f.width = std::max(1, width - f.left - 10);
    f.height = std::max(1, height - f.top - 24);
    return f;
}

}  // namespace

void TStripChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const stripchart::Frame f = ChartFrame(*owner_, width(), height());
    p.setPen(QColor(160, 160, 160));
    p.drawRect(f.left, f.top, f.width, f.height);
    p.setPen(Qt::black);
    const QFontMetrics fm = p.fontMetrics();
    // The top of the scale is labelled with hi and the bottom with lo.
    p.drawText(QRect(0, f.top - 2, f.left - 4, fm.height()), Qt::AlignRight, Number(f.v.hi));
    p.drawText(QRect(0, f.top + f.height - fm.height() + 2, f.left - 4, fm.height()), Qt::AlignRight, Number(f.v.lo));
    p.drawText(QRect(f.left, f.top + f.height + 4, f.width, fm.height()), Qt::AlignLeft, QStringLiteral("0 s"));
    p.drawText(QRect(f.left, f.top + f.height + 4, f.width, fm.height()), Qt::AlignRight,
               Number(f.t1) + QStringLiteral(" s"));

    const std::vector<double>& t = owner_->Times();
    const std::vector<double>& v = owner_->Values();
    // Values are stored row by row: band b of sample i sits at i * bands + b.
    const std::size_t bands = owner_->Bands().size();
    // One extra pixel each way, so traces lying on the border's right or bottom edge still show.
    p.setClipRect(f.left, f.top, f.width + 1, f.height + 1);
    p.setRenderHint(QPainter::Antialiasing);
    for (std::size_t b = 0; b < bands; ++b) {
        p.setPen(QPen(TraceColour(static_cast<int>(b)), 2));
        QPointF last;
        bool drawn = false;  // a NaN leaves a gap
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double value = v[i * bands + b];
            if (!std::isfinite(value)) {
                drawn = false;
                continue;
            }
            const QPointF pt(stripchart::TimeToX(f, t[i]), stripchart::ValueToY(f, value));
            // The first finite point after a gap is drawn as a dot, so an isolated sample stays
            // visible.
            if (drawn)
                p.drawLine(last, pt);
            else
                p.drawPoint(pt);
            last = pt;
            drawn = true;
        }
    }
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The legend: each band's name in its colour.
    int x = f.left + 6;
    for (std::size_t b = 0; b < bands; ++b) {
        const QString name = QString::fromStdString(owner_->Bands()[b].name);
        p.fillRect(x, f.top + 6, 14, 4, TraceColour(static_cast<int>(b)));
        p.setPen(Qt::black);
        // The legend runs along the top of the plot, each name following its colour swatch.
        p.drawText(x + 18, f.top + 4 + fm.ascent() / 2 + 2, name);
        x += 28 + fm.horizontalAdvance(name);
    }
}

void TStripChart::mouseMoveEvent(QMouseEvent* e) {
    // Mouse tracking, set in the constructor, sends moves without a button held, so the readout
    // follows the pointer.
    owner_->ShowPointer(e->pos().x());
    QWidget::mouseMoveEvent(e);
}

void TStripChart::leaveEvent(QEvent* e) {
    owner_->readoutLB->clear();
    QWidget::leaveEvent(e);
}

// ---------------------------------------------------------------- the window

TTimeSeriesWindow::TTimeSeriesWindow(QWidget* parent) : QMainWindow(parent, Qt::Window) {
    setObjectName(QStringLiteral("tsokno"));
    setWindowTitle(QStringLiteral("Time series"));
    // Sample times come from the steady clock in seconds; it never runs backwards, so times rise
    // within a run.
    now = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    auto* client = new QWidget(this);
    auto* box = new QVBoxLayout(client);

    auto* bandsGB = new QGroupBox(QStringLiteral("Bands"), client);
    auto* bandsBox = new QVBoxLayout(bandsGB);
    // Columns 0 to 2 hold text items (name, LO, HI); column 3 holds a combo box for the kind.
    bandsgrid = new QTableWidget(0, 4, bandsGB);
    bandsgrid->setObjectName(QStringLiteral("bandsgrid"));
    bandsgrid->setHorizontalHeaderLabels(
        {QStringLiteral("name"), QStringLiteral("LO nm"), QStringLiteral("HI nm"), QStringLiteral("kind")});
    bandsgrid->verticalHeader()->setVisible(false);
    bandsgrid->setToolTip(
        QStringLiteral("Each band is one column of the file: the peak (largest value), mean or integral "
                       "(trapezoids over nm) of the spectrum between LO and HI nm. Names are letters, digits, "
                       "'_' and '-'."));
    bandsgrid->setMaximumHeight(130);
    bandsBox->addWidget(bandsgrid);
    auto* bandButtons = new QHBoxLayout();
    addbandBT = new QPushButton(QStringLiteral("Add band"), bandsGB);
    addbandBT->setObjectName(QStringLiteral("addbandBT"));
    removebandBT = new QPushButton(QStringLiteral("Remove band"), bandsGB);
    removebandBT->setObjectName(QStringLiteral("removebandBT"));
    bandButtons->addWidget(addbandBT);
    bandButtons->addWidget(removebandBT);
    bandButtons->addStretch(1);
    bandsBox->addLayout(bandButtons);
    box->addWidget(bandsGB);

    auto* samplingGB = new QGroupBox(QStringLiteral("Sampling"), client);
    auto* grid = new QGridLayout(samplingGB);
    everyframesRB = new QRadioButton(QStringLiteral("Every N frames"), samplingGB);
    everyframesRB->setObjectName(QStringLiteral("everyframesRB"));
    everyframesRB->setChecked(true);
    everyframesSB = new QSpinBox(samplingGB);
    everyframesSB->setObjectName(QStringLiteral("everyframesSB"));
    everyframesSB->setRange(1, 1000000);
    everysecondsRB = new QRadioButton(QStringLiteral("Every T seconds"), samplingGB);
    everysecondsRB->setObjectName(QStringLiteral("everysecondsRB"));
    everysecondsSB = new QDoubleSpinBox(samplingGB);
    everysecondsSB->setObjectName(QStringLiteral("everysecondsSB"));
    everysecondsSB->setRange(0.001, 86400);
    everysecondsSB->setDecimals(3);
    everysecondsSB->setValue(1);
    grid->addWidget(everyframesRB, 0, 0);
    grid->addWidget(everyframesSB, 0, 1);
    grid->addWidget(everysecondsRB, 0, 2);
    grid->addWidget(everysecondsSB, 0, 3);
    triggerCB = new QCheckBox(QStringLiteral("Trigger: start when band"), samplingGB);
    triggerCB->setObjectName(QStringLiteral("triggerCB"));
    triggerbandCB = new QComboBox(samplingGB);
    triggerbandCB->setObjectName(QStringLiteral("triggerbandCB"));
    // Editable, so a trigger band can be named before it appears in the list; ReadRecipe checks
    // the name.
    triggerbandCB->setEditable(true);
    triggerdirCB = new QComboBox(samplingGB);
    triggerdirCB->setObjectName(QStringLiteral("triggerdirCB"));
    triggerdirCB->addItems({QStringLiteral("rises above"), QStringLiteral("falls below")});
    triggerlevelSB = new QDoubleSpinBox(samplingGB);
    triggerlevelSB->setObjectName(QStringLiteral("triggerlevelSB"));
    triggerlevelSB->setRange(-1e9, 1e9);
    triggerlevelSB->setDecimals(4);
    grid->addWidget(triggerCB, 1, 0);
    grid->addWidget(triggerbandCB, 1, 1);
    grid->addWidget(triggerdirCB, 1, 2);
    grid->addWidget(triggerlevelSB, 1, 3);
    auto* preLB = new QLabel(QStringLiteral("samples before"), samplingGB);
    preSB = new QSpinBox(samplingGB);
    preSB->setObjectName(QStringLiteral("preSB"));
    preSB->setRange(0, 100000);
    untilreturnCB = new QCheckBox(QStringLiteral("until it crosses back"), samplingGB);
    untilreturnCB->setObjectName(QStringLiteral("untilreturnCB"));
    grid->addWidget(preLB, 2, 0, Qt::AlignRight);
    grid->addWidget(preSB, 2, 1);
    grid->addWidget(untilreturnCB, 2, 2);
    durationCB = new QCheckBox(QStringLiteral("Duration, s"), samplingGB);
    durationCB->setObjectName(QStringLiteral("durationCB"));
    durationCB->setToolTip(QStringLiteral("Seconds after the start (with a trigger: after the crossing)"));
    durationSB = new QDoubleSpinBox(samplingGB);
    durationSB->setObjectName(QStringLiteral("durationSB"));
    durationSB->setRange(0.001, 1e7);
    durationSB->setDecimals(3);
    durationSB->setValue(60);
    grid->addWidget(durationCB, 3, 0);
    grid->addWidget(durationSB, 3, 1);
    box->addWidget(samplingGB);

    auto* fileRow = new QHBoxLayout();
    fileRow->addWidget(new QLabel(QStringLiteral("File:"), client));
    fileED = new QLineEdit(client);
    fileED->setObjectName(QStringLiteral("fileED"));
    fileED->setPlaceholderText(QStringLiteral("the time series (.csv)"));
    browseBT = new QPushButton(QStringLiteral("..."), client);
    browseBT->setObjectName(QStringLiteral("browseBT"));
    startBT = new QPushButton(QStringLiteral("Start"), client);
    startBT->setObjectName(QStringLiteral("startBT"));
    stopBT = new QPushButton(QStringLiteral("Stop"), client);
    stopBT->setObjectName(QStringLiteral("stopBT"));
    fileRow->addWidget(fileED, 1);
    fileRow->addWidget(browseBT);
    fileRow->addWidget(startBT);
    fileRow->addWidget(stopBT);
    box->addLayout(fileRow);

    chart = new TStripChart(this);
    box->addWidget(chart, 1);
    readoutLB = new QLabel(client);
    readoutLB->setObjectName(QStringLiteral("readoutLB"));
    statusLB = new QLabel(client);
    statusLB->setObjectName(QStringLiteral("statusLB"));
    statusLB->setWordWrap(true);
    box->addWidget(readoutLB);
    box->addWidget(statusLB);
    setCentralWidget(client);
    resize(640, 640);

    // Take only marks the chart dirty; this timer repaints at most four times a second, however
    // fast samples arrive.
    redrawTimer_ = new QTimer(this);
    redrawTimer_->setInterval(250);
    connect(redrawTimer_, &QTimer::timeout, this, [this] {
        if (dirty_) RedrawChart();
    });
    // A new band is unnamed, spans 500..510 nm and takes the mean.
    connect(addbandBT, &QPushButton::clicked, this, [this] { AddBand(QString(), 500, 510, series::BandKind::Mean); });
    connect(removebandBT, &QPushButton::clicked, this, [this] {
        const int row = bandsgrid->currentRow();
        // Removes the selected row, or the last row when none is selected.
        bandsgrid->removeRow(row >= 0 ? row : bandsgrid->rowCount() - 1);
    });
    connect(browseBT, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Time series"), fileED->text(),
                                                          QStringLiteral("CSV files (*.csv)"));
        if (!path.isEmpty())
            fileED->setText(path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? path
                                                                                      : path + QStringLiteral(".csv"));
    });
    // The trigger's list offers the bands' names as they are typed.
    connect(bandsgrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Only edits to the name column change the trigger's list.
        if (item->column() == 0) OfferBandNames();
    });
    connect(startBT, &QPushButton::clicked, this, [this] { Start(); });
    connect(stopBT, &QPushButton::clicked, this, [this] { Stop(); });
    // The recorder hands every sample it produces to Take.
    recorder_.write = [this](const series::Sample& s) { Take(s); };
    // Sets the idle state at once: every setting enabled, Stop disabled.
    Enable();
}

// Stopping here finishes or abandons a file still open.
TTimeSeriesWindow::~TTimeSeriesWindow() { Stop(); }

void TTimeSeriesWindow::AddBand(const QString& name, double lo, double hi, series::BandKind kind) {
    const int row = bandsgrid->rowCount();
    bandsgrid->insertRow(row);
    bandsgrid->setItem(row, 0, new QTableWidgetItem(name));
    bandsgrid->setItem(row, 1, new QTableWidgetItem(Number(lo)));
    bandsgrid->setItem(row, 2, new QTableWidgetItem(Number(hi)));
    auto* kinds = new QComboBox(bandsgrid);
    for (series::BandKind k : kKinds) kinds->addItem(QString::fromLatin1(series::KindName(k)));
    // The combo box is not editable, so this selects the item with the kind's name.
    kinds->setCurrentText(QString::fromLatin1(series::KindName(kind)));
    bandsgrid->setCellWidget(row, 3, kinds);
    OfferBandNames();
}

void TTimeSeriesWindow::OfferBandNames() {
    // The text chosen or typed is kept across the rebuild and put back, even when no band carries
    // that name.
    const QString chosen = triggerbandCB->currentText();
    triggerbandCB->clear();
    for (int row = 0; row < bandsgrid->rowCount(); ++row)
        if (!Cell(bandsgrid, row, 0).isEmpty()) triggerbandCB->addItem(Cell(bandsgrid, row, 0));
    triggerbandCB->setCurrentText(chosen);
}

// Each row becomes a text "name=lo:hi:kind" (for example "A=500:510:mean") parsed by
// series::ParseBand, so the table and the text form share one parser. On the first problem,
// message names the 1-based row and false is returned; r may already hold earlier bands.
bool TTimeSeriesWindow::ReadRecipe(series::Recipe& r, QString& message) const {
    for (int row = 0; row < bandsgrid->rowCount(); ++row) {
        const QString name = Cell(bandsgrid, row, 0), lo = Cell(bandsgrid, row, 1), hi = Cell(bandsgrid, row, 2);
        // A row with only its kind set counts as empty.
        if (name.isEmpty() && lo.isEmpty() && hi.isEmpty()) continue;  // an empty row is no band
        const auto* kinds = qobject_cast<const QComboBox*>(bandsgrid->cellWidget(row, 3));
        const QString text = name + QLatin1Char('=') + lo + QLatin1Char(':') + hi + QLatin1Char(':') +
                             (kinds ? kinds->currentText() : QStringLiteral("mean"));
        const series::BandParse p = series::ParseBand(text.toStdString());
        if (!p.ok) {
            message = QStringLiteral("Band %1: %2.").arg(row + 1).arg(QString::fromStdString(p.why));
            return false;
        }
        // Names must be unique, since each band is one column of the file.
        for (const series::Band& b : r.bands)
            if (b.name == p.band.name) {
                message = QStringLiteral("Band %1: two bands are named '%2'").arg(row + 1).arg(name);
                return false;
            }
        r.bands.push_back(p.band);
    }
    if (r.bands.empty()) {
        message = QStringLiteral("Define at least one band: a name, LO and HI in nm, and its kind.");
        return false;
    }
    // Exactly one of the two sampling settings is set, following the checked radio button.
    if (everysecondsRB->isChecked())
        r.everySeconds = everysecondsSB->value();
    else
        r.everyFrames = everyframesSB->value();
    if (durationCB->isChecked()) r.duration = durationSB->value();
    if (triggerCB->isChecked()) {
        const std::string name = triggerbandCB->currentText().trimmed().toStdString();
        const auto known =
            std::find_if(r.bands.begin(), r.bands.end(), [&](const series::Band& b) { return b.name == name; });
        if (known == r.bands.end()) {
            message = QStringLiteral("The trigger names the band '%1', which the table does not define.")
                          .arg(QString::fromStdString(name));
            return false;
        }
        r.triggered = true;
        r.trigger.band = name;
        r.trigger.rising = triggerdirCB->currentIndex() == 0;
        r.trigger.level = triggerlevelSB->value();
        r.triggerBand = static_cast<int>(known - r.bands.begin());
        r.pre = preSB->value();
        r.untilReturn = untilreturnCB->isChecked();
    }
    // The file is checked last, so problems in the bands are reported first.
    if (fileED->text().trimmed().isEmpty()) {
        message = QStringLiteral("Choose the file to write the time series to.");
        return false;
    }
    return true;
}

bool TTimeSeriesWindow::Start() {
    // A second Start during a run changes nothing and reports success.
    if (running_) return true;
    series::Recipe r;
    QString message;
    if (!ReadRecipe(r, message)) {
        Say(message, true);
        return false;
    }
    const std::string path = fileED->text().trimmed().toStdString();
    // The file is opened before recipe_ is replaced, so a failed open keeps the previous run's
    // recipe and chart.
    if (const std::string e = file_.Open(path); !e.empty()) {
        Say(QStringLiteral("Cannot write ") + QString::fromStdString(e), true);
        return false;
    }
    recipe_ = std::move(r);
    path_ = path;
    running_ = true;
    // The header, the wavelengths and the recorder wait in Frame for the first frame with a strip.
    started_ = false;
    failure_.clear();
    times_.clear();
    values_.clear();
    // Sized once per run: the chart thins its samples rather than grow.
    capacity_ = kChartSamples;
    times_.reserve(capacity_);
    values_.reserve(capacity_ * recipe_.bands.size());
    // Room for a row of about 64 characters plus 32 per band, so building rows seldom allocates.
    row_.reserve(64 + 32 * recipe_.bands.size());
    RedrawChart();
    redrawTimer_->start();
    Say(recipe_.triggered ? QStringLiteral("Waiting for the trigger...") : QStringLiteral("Recording..."), false);
    Enable();
    return true;
}

void TTimeSeriesWindow::WriteHeader(bool intensity) {
    // Without an acquisition callback, the header describes a default Acquisition.
    spectrumio::Acquisition acq = acquisition ? acquisition() : spectrumio::Acquisition{};
    spectrumio::Facts facts = spectrumio::AcquisitionFacts(kp::AppState(), acq);
    for (auto& f : series::RecipeFacts(recipe_, intensity)) facts.push_back(std::move(f));
    // failure_ stays empty when the header is written; Frame checks it right after.
    failure_ = file_.Write(series::SeriesHeader(spectrumio::CsvFactLines(facts), recipe_.bands));
}

void TTimeSeriesWindow::Frame() {
    if (!running_) return;
    // Clamping to the spectrum's size keeps every column index below within kp::spectrum.
    const int W = std::clamp(kp::stripWidth, 0, static_cast<int>(kp::spectrum.size()));
    const measurement::Processor* p = processed ? processed() : nullptr;
    // -1 stands for intensities, when no processor supplies values.
    const int mode = p ? static_cast<int>(p->Settings().mode) : -1;
    // While the processor covers fewer columns than the strip, frames are skipped rather than
    // ending the run.
    if (p && p->Width() < W) return;  // the mode's values are for another strip
    // The first frame with a strip fixes the run's width, mode and wavelengths, starts the
    // recorder and writes the header, flagged as intensity when no processor is present.
    if (!started_) {
        if (W <= 0) return;
        started_ = true;
        width_ = W;
        mode_ = mode;
        nm_.resize(static_cast<std::size_t>(W));
        spectrum_.resize(static_cast<std::size_t>(W));
        // The columns' wavelengths are computed once per run, at this first frame.
        for (int c = 0; c < W; ++c) nm_[static_cast<std::size_t>(c)] = kp::ColumnToNm(kp::AppState(), c);
        recorder_.Start(recipe_, static_cast<std::size_t>(W), false);
        WriteHeader(p == nullptr);
        // Times count from the first frame, and the max below keeps them from going negative.
        start_ = now();
        if (!failure_.empty()) {
            Stop();
            return;
        }
    } else if (W != width_ || mode != mode_) {
        Stop(W != width_ ? QStringLiteral("the strip changed") : QStringLiteral("the display mode changed"));
        return;
    }
    for (int c = 0; c < W; ++c)
        spectrum_[static_cast<std::size_t>(c)] =
            p ? spectrumio::ModeValueAt(*p, c) : kp::spectrum[static_cast<std::size_t>(c)][kp::mean];
    const double t = std::max(0.0, now() - start_);
    // more turns false when the recorder will take no further samples.
    const bool more = recorder_.Frame(t, nm_.data(), spectrum_.data());
    if (!failure_.empty()) {
        Stop();
    } else if (!more) {
        // A trigger that never fired gives no reason here; Stop then appends that the trigger did
        // not fire.
        Stop(recipe_.triggered && !recorder_.TriggerState().Fired() ? QString()
                                                                    : QStringLiteral("the recording is complete"));
    } else if (recipe_.triggered && recorder_.TriggerState().Fired() &&
               statusLB->text().startsWith(QLatin1String("Waiting"))) {
        Say(QStringLiteral("Triggered: recording..."), false);
    }
}

// The row goes to the file before the chart. A write failure is kept in failure_, and Frame stops
// the run as soon as recorder_.Frame returns.
void TTimeSeriesWindow::Take(const series::Sample& s) {
    if (!running_ || !failure_.empty()) return;
    row_.clear();
    series::AppendRow(row_, s.time, s.frame, s.bands, recipe_.bands.size());
    failure_ = file_.Write(row_);
    const std::size_t n = recipe_.bands.size();
    // At 20000 samples the even-indexed ones are kept in place, 10000 of them, and the new sample
    // follows. Times stay rising with twice the spacing, and the reserved capacity is never
    // exceeded.
    if (times_.size() == capacity_) {
        // Every second sample goes; the chart keeps its shape and its memory.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < times_.size(); i += 2, ++kept) {
            times_[kept] = times_[i];
            std::copy_n(values_.begin() + static_cast<std::ptrdiff_t>(i * n), n,
                        values_.begin() + static_cast<std::ptrdiff_t>(kept * n));
        }
        times_.resize(kept);
        values_.resize(kept * n);
    }
    times_.push_back(s.time);
    values_.insert(values_.end(), s.bands, s.bands + n);
    dirty_ = true;
}

// Ends a run in one of four ways: abandoning the file after a write failure, abandoning it when no
// spectrum arrived, reporting a failure to finish, or reporting the rows written with the optional
// reason in parentheses.
void TTimeSeriesWindow::Stop(const QString& why) {
    if (!running_) return;
    running_ = false;
    redrawTimer_->stop();
    QString text;
    if (!failure_.empty()) {
        file_.Abandon();
        text = QStringLiteral("Stopped: cannot write ") + QString::fromStdString(failure_);
    } else if (!started_) {
        // No spectrum came: there is nothing to say in a file.
        file_.Abandon();
        text = QStringLiteral("Stopped before any spectrum arrived; no file was written.");
    } else if (const std::string e = file_.Finish(); !e.empty()) {
        text = QStringLiteral("Stopped: cannot write ") + QString::fromStdString(e);
    } else {
        // The count comes from the recorder, not from the chart, which may have thinned its
        // samples.
        const long rows = recorder_.Rows();
        text = QStringLiteral("Stopped") + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + ')') +
               QStringLiteral(": %1 %2 written to %3")
                   .arg(rows)
                   .arg(rows == 1 ? QStringLiteral("sample") : QStringLiteral("samples"))
                   .arg(QString::fromStdString(path_));
        if (recipe_.triggered && !recorder_.TriggerState().Fired())
            text += QStringLiteral("; the trigger did not fire");
    }
    Say(text, !failure_.empty());
    // The timer has stopped, so this repaint shows the samples it had not yet drawn.
    RedrawChart();
    Enable();
}

void TTimeSeriesWindow::SourceChanged() { Stop(QStringLiteral("the source of the frames changed")); }

void TTimeSeriesWindow::RedrawChart() {
    dirty_ = false;
    chart->update();
}

// Converts the pointer's x to a time in the same frame the chart painted, and lists each band's
// value at the nearest sample, with "-" for a gap.
void TTimeSeriesWindow::ShowPointer(int x) {
    const stripchart::Frame f = ChartFrame(*this, chart->width(), chart->height());
    const std::size_t i = stripchart::NearestSample(times_.data(), times_.size(), stripchart::XToTime(f, x));
    if (i >= times_.size()) {
        readoutLB->clear();
        return;
    }
    QString text = QStringLiteral("t = ") + QString::number(times_[i], 'f', 3) + QStringLiteral(" s");
    // recipe_ is the last run's recipe, whose band count matches the layout of values_.
    const std::size_t n = recipe_.bands.size();
    for (std::size_t b = 0; b < n; ++b) {
        const double v = values_[i * n + b];
        text += QStringLiteral("   ") + QString::fromStdString(recipe_.bands[b].name) + QStringLiteral(": ") +
                (std::isfinite(v) ? QString::fromStdString(numfmt::Format("%.6g", v)) : QStringLiteral("-"));
    }
    readoutLB->setText(text);
}

void TTimeSeriesWindow::Enable() {
    // During a run every setting is locked and only Stop stays enabled.
    for (QWidget* w : std::initializer_list<QWidget*>{bandsgrid, addbandBT, removebandBT, everyframesRB, everyframesSB,
                                                      everysecondsRB, everysecondsSB, triggerCB, triggerbandCB,
                                                      triggerdirCB, triggerlevelSB, preSB, untilreturnCB, durationCB,
                                                      durationSB, fileED, browseBT, startBT})
        w->setEnabled(!running_);
    stopBT->setEnabled(running_);
}

void TTimeSeriesWindow::Say(const QString& text, bool bad) {
    // Errors are shown in red; other texts use the normal colour.
    statusLB->setStyleSheet(bad ? QStringLiteral("color: #b00000") : QString());
    statusLB->setText(text);
}

void TTimeSeriesWindow::closeEvent(QCloseEvent* e) {
    // Closing the window ends a run and finishes its file.
    Stop(QStringLiteral("the window was closed"));
    QMainWindow::closeEvent(e);
}
