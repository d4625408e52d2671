#include "app/configuration.h"

#include <utility>

#include "app/appstate.h"

namespace app {

namespace {

std::size_t Slot(ConfigWindow w) { return static_cast<std::size_t>(w); }

}  // namespace

void Configuration::Attach(ConfigWindow w, ConfigPart part) {
    parts_[Slot(w)] = std::move(part);
    attached_[Slot(w)] = true;
}

void Configuration::Detach(ConfigWindow w) {
    parts_[Slot(w)] = ConfigPart{};
    attached_[Slot(w)] = false;
}

bool Configuration::Attached(ConfigWindow w) const { return attached_[Slot(w)]; }

storage::ConfigValues Configuration::Gather() {
    storage::ConfigValues v;
    storage::GatherStateValues(st_, v);
    v.measurement = settings_;
    for (const ConfigPart& p : parts_)
        if (p.take) p.take(v);
    if (keptCamera_ && Attached(ConfigWindow::Camera)) {
        v.resolution = keptCamera_->resolution;
        v.name = keptCamera_->name;
    }
    storage::DropReplaced(unusable_, v);
    v.unusable = unusable_;
    values_ = v;
    return v;
}

void Configuration::Put(const storage::ConfigValues& v) {
    storage::ApplyStateValues(st_, v);
    settings_ = v.measurement;
    for (const ConfigPart& p : parts_)
        if (p.put) p.put(v);
}

storage::ConfigValues Configuration::Load(const std::string& path, std::string* problem) {
    storage::ConfigValues v;
    v.frameRateSetting = st_.frameRateSetting;
    v.calibratedNm = st_.calibratedNm;
    // The table is built from the file's rows alone, header first: the rows
    // it holds and one empty row to type into. Loading over the window's
    // rows would keep those beyond the file's (the window's initial pairs
    // after a restart), and the next save would store them as pairs.
    v.nmsg = {{"pixel", "nm"}};
    storage::LoadConfiguration(path, v, problem);
    unusable_ = v.unusable;
    // A file without a table leaves the table the windows show as it is.
    if (v.nmsg.size() <= 1) {
        storage::ConfigValues shown = v;
        for (const ConfigPart& p : parts_)
            if (p.take) p.take(shown);
        v.nmsg = std::move(shown.nmsg);
    }
    Put(v);
    values_ = v;
    return v;
}

storage::SaveResult Configuration::Save(const std::string& path) {
    for (const ConfigPart& p : parts_)
        if (p.beforeSave) p.beforeSave();
    const storage::SaveResult r = storage::SaveConfiguration(path, Gather());
    if (r.ok)
        for (const ConfigPart& p : parts_)
            if (p.saved) p.saved(path);
    return r;
}

void Configuration::NoteLoaded(const std::string& path) {
    for (const ConfigPart& p : parts_)
        if (p.stored) p.stored(path);
}

void Configuration::NoteStoredCamera(const std::string& name, const std::string& resolution, bool missing) {
    if (missing)
        keptCamera_ = KeptCamera{name, resolution};
    else
        keptCamera_.reset();
}

void Configuration::ForgetStoredCamera() { keptCamera_.reset(); }

Configuration& Config() {
    static Configuration config(kp::AppState(), measurement::current);
    return config;
}

}  // namespace app
