// The configuration as the windows hold it: gathering the values for a save
// from the main window's menu checks, the camera window's controls, the
// calibration grid and the state, and putting loaded values back into them.
//
// GUI thread only. Windows that do not exist (yet) are skipped: their values
// stay as the state or the defaults have them.
#pragma once

#include <string>
#include <vector>

#include "storage/config.h"

namespace camera {

// Every value the configuration file holds, from the windows and the state.
storage::ConfigValues GatherConfiguration();

// Puts loaded values into the state and the windows: the strip and wavelength
// up-downs (strip positions as 16-bit signed numbers), the menu checks, the
// calibration grid and the state variables. It neither selects the stored
// camera nor connects (the camera window's load does that afterwards).
void ApplyConfiguration(const storage::ConfigValues& v);

// Reads the file at path, starting from the current frame rate and
// calibration curve (which a file without them leaves unchanged), and
// applies it. The calibration grid becomes the file's table rows and, after
// the last complete pair, one empty row (or the one incomplete row read);
// a file without a table leaves the grid unchanged. Returns the values read,
// for the stored camera's name and size. The stored sections it cannot use
// (ConfigValues::unusable) are kept for the saves that follow, which write
// them back until the user replaces their value.
// *problem (when given): storage::LoadConfiguration's line when nothing was
// read from an existing file (no regular file, or no configuration).
storage::ConfigValues LoadConfigurationIntoWindows(const std::string& path, std::string* problem = nullptr);

// The stored camera while the device list lacks it. A file loaded while its
// camera is unplugged must not lose that camera at the next save: until the
// user chooses a camera (selects one in the list or connects), saving writes
// the stored name and resolution instead of whatever the list happens to show.
// NoteStoredCamera is told after every load what the file names and what the
// list holds; a name found in the list, or an empty one, keeps nothing.
void NoteStoredCamera(const std::string& name, const std::string& resolution, const std::vector<std::string>& entries);
void ForgetStoredCamera();

// Applies the values typed into the camera window's numeric fields (as
// leaving them would), then gathers and writes the configuration. On failure nothing in memory changes
// and the result holds the reason, which the window that asked for the save
// shows in the error box. After a successful save the main window names the
// file in its status bar and takes the settings as saved.
storage::SaveResult SaveConfigurationFromWindows(const std::string& path);

}  // namespace camera
