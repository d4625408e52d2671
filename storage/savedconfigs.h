// The saved configurations: "*.cfg" files in the configuration folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/konstatyapremenne.h"

namespace savedconfigs {

// Full paths of the regular files directly in dir whose names end in ".cfg"
// (case-sensitive), sorted without regard to case. Nothing when the folder
// cannot be listed.
std::optional<std::vector<std::string>> ListConfigFiles(const std::string& dir);

// Refreshes kp::savedConfigList from kp::configDir; a failed listing leaves
// it empty. Returns the number of files found.
int RefreshSavedConfigList(kp::State& st);

// The file name part of a path ("/a/b/blue-led.cfg" gives "blue-led.cfg").
std::string FileNamePart(const std::string& path);

}  // namespace savedconfigs
