#include "camera/config_bridge.h"

#include <QAction>
#include <QComboBox>
#include <algorithm>
#include <cstdint>
#include <optional>

#include "app/appstate.h"
#include "calibration/calibration.h"
#include "camera/discovery.h"
#include "camera/kameroveOkno.h"
#include "core/striptables.h"
#include "display/hlavneOkno.h"
#include "platform/updown.h"

namespace camera {

namespace {

// A proposed pair the user unticked is not part of the table that is saved.
storage::CalGrid GridFromWindow(const TStringGrid& g) {
    storage::CalGrid grid;
    for (int r = 0; r < g.RowCount(); ++r)
        if (r == 0 || g.RowUsed(r)) grid.push_back({g.Cells(0, r).toStdString(), g.Cells(1, r).toStdString()});
    return grid;
}

void GridToWindow(const storage::CalGrid& grid, TStringGrid& g) {
    g.ClearUseMarks();
    g.SetRowCount(static_cast<int>(grid.size()));
    // Row 0 is the header the grid shows itself.
    for (std::size_t r = 1; r < grid.size(); ++r) {
        g.SetCells(0, static_cast<int>(r), QString::fromStdString(grid[r][0]));
        g.SetCells(1, static_cast<int>(r), QString::fromStdString(grid[r][1]));
    }
}

// The stored camera that the device list lacked at the last load, if any.
struct KeptCamera {
    std::string name;
    std::string resolution;
};
std::optional<KeptCamera> keptCamera;

// The stored sections the last load could not use: written back by every
// save until the user replaces their value.
storage::UnusableSections unusableSections;

}  // namespace

storage::ConfigValues GatherConfiguration() {
    storage::ConfigValues v;
    storage::GatherStateValues(kp::AppState(), v);
    v.measurement = measurement::current;
    if (Tkmokno* k = kp::kmokno) {
        v.topud = k->topud->Position();
        v.leftud = k->leftud->Position();
        v.widthud = k->widthud->Position();
        v.heightud = k->heightud->Position();
        v.autoconnectmn = k->autoconnectmn->isChecked();
        v.resolution = k->ResolCB->currentText().toStdString();
        v.name = k->DevCB->currentText().toStdString();
        if (keptCamera) {
            v.resolution = keptCamera->resolution;
            v.name = keptCamera->name;
        }
    }
    if (Thlokno* h = kp::hlokno) {
        if (h->previewstripmn) v.previewstripmn = h->previewstripmn->isChecked();
        if (h->usecalcumn) v.usecalcumn = h->usecalcumn->isChecked();
    }
    if (kp::calokno && kp::calokno->nmsg) v.nmsg = GridFromWindow(*kp::calokno->nmsg);
    if (kp::calokno) v.calFit = calibration::StoredFitOf(kp::calokno->fit, kp::calokno->fitPairs);
    storage::DropReplaced(unusableSections, v);
    v.unusable = unusableSections;
    return v;
}

void ApplyConfiguration(const storage::ConfigValues& v) {
    if (Tkmokno* k = kp::kmokno) {
        k->topud->SetPosition(kp::Position16(v.topud));
        k->leftud->SetPosition(kp::Position16(v.leftud));
        k->widthud->SetPosition(kp::Position16(v.widthud));
        k->heightud->SetPosition(kp::Position16(v.heightud));
        k->autoconnectmn->setChecked(v.autoconnectmn);
    }
    storage::ApplyStateValues(kp::AppState(), v);
    measurement::current = v.measurement;
    if (Thlokno* h = kp::hlokno) {
        if (h->previewstripmn) h->previewstripmn->setChecked(v.previewstripmn);
        if (h->usecalcumn) h->usecalcumn->setChecked(v.usecalcumn);
    }
    kp::menuChecks.previewstripmn = v.previewstripmn;
    kp::menuChecks.usecalcumn = v.usecalcumn;
    if (kp::calokno && kp::calokno->nmsg) {
        GridToWindow(v.nmsg, *kp::calokno->nmsg);
        std::vector<calibration::CalPair> pairs;
        const calibration::PolyFit fit = calibration::FitOfStored(v.calFit, pairs);
        // The strip is set up from the width control only after this, so the
        // fit is told the width its curve was stored for.
        kp::calokno->SetFit(fit, pairs, std::clamp<int>(v.widthud, 1, kp::MaxStripWidth));
    }
    if (Tkmokno* k = kp::kmokno) {
        k->nmminud->SetPosition(kp::nmMin);
        k->nmmaxud->SetPosition(kp::nmMax);
    }
}

storage::ConfigValues LoadConfigurationIntoWindows(const std::string& path, std::string* problem) {
    storage::ConfigValues v;
    v.frameRateSetting = kp::frameRateSetting;
    v.calibratedNm = kp::calibratedNm;
    // The table is built from the file's rows alone, header first: the rows
    // it holds and one empty row to type into. Loading over the window's
    // rows would keep those beyond the file's (the window's initial pairs
    // after a restart), and the next save would store them as pairs.
    v.nmsg = {{"pixel", "nm"}};
    storage::LoadConfiguration(path, v, problem);
    unusableSections = v.unusable;
    // A file without a table leaves the window's table as it is.
    if (v.nmsg.size() <= 1 && kp::calokno && kp::calokno->nmsg) v.nmsg = GridFromWindow(*kp::calokno->nmsg);
    ApplyConfiguration(v);
    return v;
}

void NoteStoredCamera(const std::string& name, const std::string& resolution, const std::vector<std::string>& entries) {
    if (StoredCameraMissing(entries, name))
        keptCamera = KeptCamera{name, resolution};
    else
        keptCamera.reset();
}

void ForgetStoredCamera() { keptCamera.reset(); }

storage::SaveResult SaveConfigurationFromWindows(const std::string& path) {
    // A value still being typed is saved as shown, and takes effect as shown.
    if (kp::kmokno) kp::kmokno->ApplyTypedFields();
    const storage::SaveResult r = storage::SaveConfiguration(path, GatherConfiguration());
    if (r.ok && kp::hlokno) kp::hlokno->SettingsSaved(path);
    return r;
}

}  // namespace camera
