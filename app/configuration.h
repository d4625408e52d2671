// The configuration as the application holds it: one storage::ConfigValues,
// filled from the measurement state and the windows that are open, and put
// back into them after a load.
//
// The windows do not reach into one another for it. Each window that shows
// configured values attaches its part while it exists: "values -> widgets"
// (put) and "widgets -> values" (take), each touching only the fields that
// window shows. A window that is not open is skipped: its fields keep the
// state's values or the defaults.
//
// GUI thread only.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "core/konstatyapremenne.h"
#include "measurement/measurement.h"
#include "storage/config.h"

namespace app {

// The windows that hold configured values, in the order their parts run.
enum class ConfigWindow { Camera, Main, Calibration, Count };

// One window's part of the configuration.
struct ConfigPart {
    // Shows the values in the window's widgets.
    std::function<void(const storage::ConfigValues&)> put;
    // Writes what the window's widgets hold into the values.
    std::function<void(storage::ConfigValues&)> take;
    // Optional: before a save, a value still being typed takes effect as shown.
    std::function<void()> beforeSave;
    // Optional: after a successful save to path.
    std::function<void(const std::string& path)> saved;
    // Optional: the windows now show the values loaded from path.
    std::function<void(const std::string& path)> stored;
};

class Configuration {
  public:
    // The state and measurement settings the values come from and go to.
    Configuration(kp::State& st, measurement::MeasurementSettings& settings) : st_(st), settings_(settings) {}

    // A window attaches its part when it can show values and detaches it
    // when it goes; attaching again replaces the part.
    void Attach(ConfigWindow w, ConfigPart part);
    void Detach(ConfigWindow w);
    bool Attached(ConfigWindow w) const;

    // Every value the configuration file holds: the state's, then each open
    // window's, the stored camera that the device list lacks (while the
    // camera window is open) and the stored sections that could not be used.
    // The result becomes Values().
    storage::ConfigValues Gather();

    // Puts v into the state and the measurement settings, then into each open
    // window. It neither selects the stored camera nor connects (the camera
    // window's load does that afterwards).
    void Put(const storage::ConfigValues& v);

    // Reads the file at path, starting from the current frame rate and
    // calibration curve (which a file without them leaves unchanged), and
    // puts it into the state and the windows. The calibration table becomes
    // the file's rows; a file without a table keeps the table the windows
    // show. Returns the values read (also Values()), for the stored camera's
    // name and size. The stored sections it cannot use
    // (ConfigValues::unusable) are kept for the saves that follow, which write
    // them back until the user replaces their value.
    // *problem (when given): storage::LoadConfiguration's line when nothing
    // was read from an existing file (no regular file, or no configuration).
    storage::ConfigValues Load(const std::string& path, std::string* problem = nullptr);

    // Lets each open window apply a value still being typed, then gathers and
    // writes the configuration. On failure nothing in memory changes and the
    // result holds the reason, which the window that asked for the save shows
    // in the error box. After a successful save each window is told.
    storage::SaveResult Save(const std::string& path);

    // The windows show the values loaded from path, now that the window that
    // loaded them has done what the load entails (chosen the stored camera):
    // each open window is told (the main window compares the settings with
    // these before closing).
    void NoteLoaded(const std::string& path);

    // The stored camera while the device list lacks it. A file loaded while
    // its camera is unplugged must not lose that camera at the next save:
    // until the user chooses a camera (selects one in the list or connects),
    // saving writes the stored name and resolution instead of whatever the
    // list happens to show. NoteStoredCamera is told after every load what
    // the file names and whether the list lacks it
    // (camera::StoredCameraMissing); a camera the list holds keeps nothing.
    void NoteStoredCamera(const std::string& name, const std::string& resolution, bool missing);
    void ForgetStoredCamera();

    // The values as last loaded or gathered.
    const storage::ConfigValues& Values() const { return values_; }

  private:
    struct KeptCamera {
        std::string name;
        std::string resolution;
    };

    kp::State& st_;
    measurement::MeasurementSettings& settings_;
    std::array<ConfigPart, static_cast<std::size_t>(ConfigWindow::Count)> parts_;
    std::array<bool, static_cast<std::size_t>(ConfigWindow::Count)> attached_{};
    std::optional<KeptCamera> keptCamera_;
    // The stored sections the last load could not use: written back by every
    // save until the user replaces their value.
    storage::UnusableSections unusable_;
    storage::ConfigValues values_;
};

// The windows' configuration, on the windows' state (kp::AppState()) and
// measurement settings (measurement::current).
Configuration& Config();

}  // namespace app
