// The measurement log from the main window: "Keep Spectrum in Log", the Log
// window, and the kept spectra drawn over the graph. The log itself (its
// bound, files and exports) is mlog/; here the displayed spectrum becomes an
// entry and the entries shown become overlays.
#include <QAction>
#include <QFileInfo>
#include <cmath>
#include <limits>

#include "app/appstate.h"
#include "core/striptables.h"
#include "display/hlavneOkno.h"
#include "display/logwindow.h"
#include "display/measurementmenu.h"
#include "platform/imagewidget.h"
#include "source/origin.h"
#include "spectrumio/facts.h"

namespace {

// Each display mode's word is compared in turn; a word matching none, such as one from an entry
// made without a mode, gives no mode.
std::optional<measurement::DisplayMode> ModeOfWord(const std::string& word) {
    for (int m = 0; m < measurement::DisplayModeCount; ++m) {
        const auto mode = static_cast<measurement::DisplayMode>(m);
        if (word == measurement::NamesOf(mode).word) return mode;
    }
    return std::nullopt;
}

}  // namespace

std::string Thlokno::LogFolder() const { return kp::configDir + "/log"; }

void Thlokno::LoadMeasurementLog() {
    // The loaded log replaces the one in memory, and any message the load reports is shown.
    mlog::LoadResult r = mlog::LoadLog(LogFolder());
    log_ = std::move(r.log);
    if (!r.message.empty()) ShowStatusNow(QStringLiteral(" ") + QString::fromStdString(r.message));
}

bool Thlokno::StoreLog(const std::vector<std::uint64_t>& changed) {
    // The ids passed are those of entries changed; a failed save is named in the status bar, and
    // its result is returned.
    const mlog::SaveResult r = mlog::SaveLog(log_, LogFolder(), changed);
    if (!r.ok) ShowStatusNow(QStringLiteral(" The measurement log is not saved: ") + QString::fromStdString(r.message));
    return r.ok;
}

void Thlokno::keepmnClick() { KeepSpectrum(QString()); }

// A refused strip keeps nothing and returns false. With quiet, only a message from the log's own
// Add is shown. False also follows a failed save.
bool Thlokno::KeepSpectrum(const QString& name, bool quiet) {
    const std::string& why = source::ExportRefusal(kp::AppState());
    if (!why.empty()) {
        if (!quiet)
            ShowStatusNow(QStringLiteral(" Nothing kept: the strip does not fit the frame, so there is no spectrum. ") +
                          QString::fromStdString(why));
        return false;
    }
    const spectrumio::ExportRequest q = CurrentExportRequest();
    mlog::Entry e;
    e.when = q.acquisition.when;
    e.name = name.toStdString();
    // ExportAcquisition starts the source with "picture " for a picture and "camera " otherwise,
    // so the prefix tells the two apart.
    e.source = q.acquisition.source.rfind("picture ", 0) == 0 ? mlog::Source::Picture : mlog::Source::Camera;
    e.facts = spectrumio::AcquisitionFacts(kp::AppState(), q.acquisition);
    e.rows = spectrumio::RowsOf(kp::spectrum, kp::stripWidth, [](int c) { return kp::ColumnToNm(kp::AppState(), c); });
    // With a mode shown, one value per row is kept: where the mode column is shorter or has no
    // value there, NaN. With 3 rows and 2 values, the third is NaN.
    if (q.extra) {
        const measurement::Processor* p = measurementMenu ? measurementMenu->Processed() : nullptr;
        e.mode = p ? measurement::NamesOf(p->Settings().mode).word : q.extra->name;
        e.modeColumn = q.extra->name;
        for (std::size_t i = 0; i < e.rows.size(); ++i)
            e.values.push_back(i < q.extra->values.size() && q.extra->values[i]
                                   ? *q.extra->values[i]
                                   : std::numeric_limits<double>::quiet_NaN());
    } else {
        // Without a mode, each row's mean is the entry's value.
        for (const spectrumio::Row& r : e.rows) e.values.push_back(r.mean);
    }
    const mlog::AddResult added = log_.Add(std::move(e));
    // Overlays of dropped entries go with them.
    if (added.dropped) {
        std::vector<std::uint64_t> ids;
        for (std::uint64_t id : overlayIds_)
            if (log_.Find(id)) ids.push_back(id);
        SetOverlayIds(std::move(ids));
    }
    const bool stored = StoreLog();
    // The Log window is refreshed even when the save failed, since the entry is in memory.
    if (logokno) logokno->Refresh();
    if (!stored) return false;
    // The entry may not be found; its name is then empty in the message.
    const mlog::Entry* kept = log_.Find(added.id);
    if (!quiet || !added.message.empty())
        ShowStatusNow((quiet ? QStringLiteral(" ")
                             : QStringLiteral(" Kept \"") + QString::fromStdString(kept ? kept->name : std::string()) +
                                   QStringLiteral("\" in the measurement log. ")) +
                      QString::fromStdString(added.message));
    return true;
}

void Thlokno::showlogmnClick() {
    if (!logokno) logokno = new TLogWindow(*this);
    logokno->Refresh();
    logokno->show();
    logokno->raise();
}

void Thlokno::SetOverlayIds(std::vector<std::uint64_t> ids) {
    // Clearing the prepared flag makes the next PrepareOverlaysFor build them again whatever the
    // key.
    overlayIds_ = std::move(ids);
    overlaysPrepared_ = false;
    overlays_.clear();
    if (spectrumShown_) RedrawSpectrum();
}

// The points depend on the wavelength of every strip column and on the scale
// drawn: a key of both is compared on every redraw (no allocation), and the
// overlays are made again only when it changes.
void Thlokno::PrepareOverlaysFor(const graph::GraphView& view) {
    const int w = kp::stripWidth;
    // Columns past the strip's end take the last column's wavelength, and an empty strip gives 0.
    const auto nm = [w](int c) { return w > 0 ? kp::ColumnToNm(kp::AppState(), std::min(c, w - 1)) : 0.0; };
    const graph::GraphFit fit = view.fit ? *view.fit : graph::GraphFit{};
    // Relative mode draws them over the relative base: its sum stands for it.
    double base = 0;
    if (view.relative)
        for (const kp::SpectrumColumn& c : kp::referenceSpectrum) base += c[kp::mean];
    // Four wavelengths sample the calibration: for w = 300 they are at columns 0, 100, 200 and
    // 299. graphBaseY and graphLeft share one number, graphLeft weighted by a million.
    const std::array<double, 17> key{static_cast<double>(w),
                                     nm(0),
                                     nm(w / 3),
                                     nm(2 * w / 3),
                                     nm(w - 1),
                                     kp::menuChecks.usecalcumn ? 1.0 : 0.0,
                                     fit.xScale,
                                     fit.zoom,
                                     fit.yScale,
                                     static_cast<double>(fit.baseY),
                                     kp::verticalZoom,
                                     static_cast<double>(kp::graphBaseY) + 1e6 * kp::graphLeft,
                                     view.doubleSize ? 1.0 : 0.0,
                                     view.relative ? 1.0 : 0.0,
                                     view.processed ? 1.0 + static_cast<int>(view.processed->Settings().mode) : 0.0,
                                     static_cast<double>(kp::spectrum.size()),
                                     base};
    // The key is compared exactly, element by element.
    if (overlaysPrepared_ && key == overlayScale_) return;
    overlayScale_ = key;
    overlaysPrepared_ = true;
    overlays_.clear();
    for (std::uint64_t id : overlayIds_) {
        const mlog::Entry* e = log_.Find(id);
        if (!e) continue;
        graph::Overlay o;
        // The colour follows the position among overlays built, so an id no longer in the log
        // leaves no gap in the colours.
        o.colour = graph::OverlayColour(overlays_.size());
        o.mode = ModeOfWord(e->mode);
        o.legend = e->name + "  " + spectrumio::IsoTimeUtc(e->when);
        o.columnValues.reserve(static_cast<std::size_t>(std::max(w, 0)));
        // Each strip column takes the entry's value at that column's wavelength.
        for (int c = 0; c < w; ++c) o.columnValues.push_back(mlog::ValueAt(*e, kp::ColumnToNm(kp::AppState(), c)));
        overlays_.push_back(std::move(o));
    }
    graph::PrepareOverlays(kp::AppState(), view, overlays_);
}
