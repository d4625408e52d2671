/*
 * A top-level window that shows light metrics for one spectrum: a chromaticity diagram with the
 * measured point, a column of figures, colour rendering bars, and the reasons behind figures that
 * have no value. The constructor loads the tables once and keeps any problem with them; every
 * display path checks that problem first. Spectra come through the optional callbacks input and
 * spectrumCount. While the window is visible and Live is ticked, a timer polls the count and
 * recomputes only when it changes.
 */
#include "light/lightokno.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/imagewidget.h"

namespace {

constexpr int kDiagramWidth = 420, kDiagramHeight = 440;
constexpr int kBarsWidth = 420, kBarsHeight = 150;
constexpr int kReasonsWidth = 300;
// How often a new spectrum is looked for: the figures change no faster than
// the eye reads them, and the metrics need not follow every frame.
constexpr int kLiveIntervalMs = 250;

QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TLightWindow::TLightWindow(QWidget* parent, const std::string& colordRoot) : QMainWindow(parent, Qt::Window) {
    setObjectName(QStringLiteral("lightokno"));
    setWindowTitle(QStringLiteral("Light"));
    // The tables are loaded once; the diagram shape and sample colours derived from them are
    // reused on every redraw.
    tables_ = light::LoadCieTables(colordRoot);
    tablesProblem_ = light::TablesProblem(tables_);
    shape_ = light::DiagramShapeOf(tables_);
    colours_ = light::SampleColours(tables_);

    // The diagram with the figures beside it, the bars below it; the reasons
    // of the figures shown as "—" beside the bars.
    auto* client = new QWidget(this);
    auto* layout = new QGridLayout(client);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    messagelab = new QLabel(client);
    messagelab->setObjectName(QStringLiteral("messagelab"));
    messagelab->setWordWrap(true);
    messagelab->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(messagelab, 0, 0, 1, 2);
    diagramIMG = new platform::TImage(client);
    diagramIMG->setObjectName(QStringLiteral("diagramIMG"));
    diagramIMG->setFixedSize(kDiagramWidth, kDiagramHeight);
    // The picture is given the widget's own size, so drawing maps one to one onto the screen.
    diagramIMG->SetPictureSize(kDiagramWidth, kDiagramHeight);
    diagramIMG->setToolTip(
        QStringLiteral("CIE 1931 chromaticity: the spectral locus, the Planckian locus with its "
                       "isotherms, and the light measured (red)"));
    layout->addWidget(diagramIMG, 1, 0, Qt::AlignTop);

    auto* grid = new QGridLayout();
    // Default metrics serve only to get each figure's name and key; valuelab keeps the same index
    // order, which ShowFigures relies on.
    const std::vector<light::FigureRow> rows = light::FigureRows(light::LightMetrics{});
    for (int i = 0; i < light::kFigureCount; ++i) {
        const light::FigureRow& r = rows[static_cast<std::size_t>(i)];
        auto* name = new QLabel(QString::fromUtf8(r.name), client);
        auto* value = new QLabel(client);
        value->setObjectName(QString::fromLatin1(r.key) + QStringLiteral("lab"));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setMinimumWidth(90);
        grid->addWidget(name, i, 0);
        grid->addWidget(value, i, 1);
        valuelab[static_cast<std::size_t>(i)] = value;
    }
    grid->setRowStretch(light::kFigureCount, 1);
    layout->addLayout(grid, 1, 1);

    auto* bars = new QVBoxLayout();
    bars->addWidget(new QLabel(QStringLiteral("Colour rendering R1\u2013R14 (CIE 13.3)"), client));
    barsIMG = new platform::TImage(client);
    barsIMG->setObjectName(QStringLiteral("barsIMG"));
    barsIMG->setFixedSize(kBarsWidth, kBarsHeight);
    barsIMG->SetPictureSize(kBarsWidth, kBarsHeight);
    bars->addWidget(barsIMG);
    barswhylab = new QLabel(client);
    barswhylab->setObjectName(QStringLiteral("barswhylab"));
    barswhylab->setWordWrap(true);
    barswhylab->setFixedWidth(kBarsWidth);
    bars->addWidget(barswhylab);
    bars->addStretch(1);
    layout->addLayout(bars, 2, 0);
    reasonslab = new QLabel(client);
    reasonslab->setObjectName(QStringLiteral("reasonslab"));
    reasonslab->setWordWrap(true);
    reasonslab->setFixedWidth(kReasonsWidth);
    reasonslab->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reasonslab->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(reasonslab, 2, 1, Qt::AlignTop);
    liveCB = new QCheckBox(QStringLiteral("Live"), client);
    liveCB->setObjectName(QStringLiteral("liveCB"));
    liveCB->setChecked(true);
    liveCB->setToolTip(QStringLiteral("Follow the spectrum the main window shows"));
    layout->addWidget(liveCB, 3, 0);
    layout->setRowStretch(4, 1);
    setCentralWidget(client);

    liveTimer = new QTimer(this);
    liveTimer->setInterval(kLiveIntervalMs);
    // The timer only calls LiveTick, which returns early while the window is hidden or Live is
    // off.
    connect(liveTimer, &QTimer::timeout, this, [this] { LiveTick(); });
    connect(liveCB, &QCheckBox::toggled, this, [this](bool on) {
        // Ticking Live recomputes at once instead of waiting for the count to change.
        if (on) Recompute();
    });
    ShowProblem(tablesProblem_.empty() ? std::string("No spectrum yet.") : tablesProblem_);
}

void TLightWindow::LiveTick() {
    if (!isVisible() || !liveCB->isChecked()) return;
    // A missing count callback counts as 0, so only the first tick after showing recomputes.
    const std::uint64_t count = spectrumCount ? spectrumCount() : 0;
    // shownAny_ forces a recompute on the first tick even when the count equals the last one seen.
    if (shownAny_ && count == shownCount_) return;
    shownCount_ = count;
    shownAny_ = true;
    Recompute();
}

void TLightWindow::Recompute() {
    if (!tablesProblem_.empty()) {
        ShowProblem(tablesProblem_);
        return;
    }
    light::LightInput in;
    // Without an input callback the window shows the same message as before any spectrum.
    if (input)
        in = input();
    else
        in.problem = "No spectrum yet.";
    if (!in.problem.empty()) {
        ShowProblem(in.problem);
        return;
    }
    ShowSpectrum(in.nm, in.values);
}

void TLightWindow::ShowSpectrum(const std::vector<double>& nm, const std::vector<double>& values) {
    if (!tablesProblem_.empty()) {
        ShowProblem(tablesProblem_);
        return;
    }
    metrics_ = light::MeasureLight(nm, values, tables_);
    messagelab->hide();
    messagelab->clear();
    ShowFigures(light::FigureRows(metrics_));

    std::optional<light::XyPoint> point;
    // The point is drawn only when both x and y have values.
    if (metrics_.x.value && metrics_.y.value) point = light::XyPoint{*metrics_.x.value, *metrics_.y.value};
    ShowDiagram(point);

    if (light::HasRendering(metrics_)) {
        light::DrawRenderingBars(barsIMG->canvas(), metrics_, colours_);
        barsIMG->show();
        barswhylab->hide();
    } else {
        barsIMG->hide();
        // The first rendering index's reason stands for the whole set.
        barswhylab->setText(QStringLiteral("R1\u2013R14 are not defined: ") + Text(metrics_.r[0].why));
        barswhylab->show();
    }
}

void TLightWindow::ShowFigures(const std::vector<light::FigureRow>& rows) {
    // The reasons, each once with the figures it holds for.
    std::vector<std::pair<QString, QString>> reasons;
    for (std::size_t i = 0; i < rows.size() && i < valuelab.size(); ++i) {
        const light::FigureRow& r = rows[i];
        valuelab[i]->setText(Text(r.text));
        valuelab[i]->setToolTip(Text(r.why));
        if (r.why.empty()) continue;
        const QString why = Text(r.why);
        // Reasons are deduplicated by their text: two figures with the same reason give one line,
        // "A, B: reason".
        auto it = std::find_if(reasons.begin(), reasons.end(), [&](const auto& p) { return p.second == why; });
        if (it == reasons.end())
            reasons.emplace_back(QString::fromUtf8(r.name), why);
        else
            it->first += QStringLiteral(", ") + QString::fromUtf8(r.name);
    }
    QStringList lines;
    for (const auto& [names, why] : reasons) lines << names + QStringLiteral(": ") + why;
    reasonslab->setText(lines.join(QLatin1Char('\n')));
    reasonslab->setVisible(!lines.isEmpty());
}

void TLightWindow::ShowProblem(const std::string& text) {
    metrics_ = light::LightMetrics{};
    messagelab->setText(Text(text));
    messagelab->show();
    // No numbers: every figure says why.
    std::vector<light::FigureRow> rows = light::FigureRows(metrics_);
    // Every figure gets the problem as its tooltip; the reasons label is then hidden, since the
    // message label already shows the problem.
    for (light::FigureRow& r : rows) r.why = text;
    ShowFigures(rows);
    reasonslab->hide();
    ShowDiagram(std::nullopt);
    barsIMG->hide();
    barswhylab->hide();
}

void TLightWindow::ShowDiagram(const std::optional<light::XyPoint>& point) {
    QImage& picture = diagramIMG->Picture();
    platform::Canvas& c = diagramIMG->canvas();
    // The first call, or a change of size or format, draws the background without a point and
    // caches it.
    if (diagramBase_.size() != picture.size() || diagramBase_.format() != picture.format()) {
        light::DrawDiagram(c, shape_, std::nullopt);
        c.EndPainting();
        diagramBase_ = picture.copy();
    } else {
        // Painting is ended before the pixels are overwritten directly; copying the cached rows
        // restores the background without redrawing the loci.
        c.EndPainting();
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(picture.scanLine(y), diagramBase_.constScanLine(y),
                        static_cast<std::size_t>(picture.bytesPerLine()));
    }
    if (point) light::DrawLightPoint(c, *point);
    diagramIMG->Changed();
}

void TLightWindow::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Resetting shownAny_ makes the first tick after showing recompute, even if the count has not
    // changed while the window was hidden.
    shownAny_ = false;
    LiveTick();
    liveTimer->start();
}

void TLightWindow::hideEvent(QHideEvent* e) {
    // The timer is stopped so that a hidden window does no polling.
    liveTimer->stop();
    QMainWindow::hideEvent(e);
}
