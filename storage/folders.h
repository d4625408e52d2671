// The folder each kind of file dialog opened last, so that the next dialog of
// that kind starts there instead of in the home folder.
//
// The folders are kept in the section [Folders] of the program's own
// configuration file (kp::defaultConfigFile), whichever configuration is
// loaded: they are the user's habits, not settings of a measurement, so they
// neither travel with saved configurations nor count as unsaved settings.
// A file without the section (every file older than it) reads as "no folder
// yet". Saving a configuration keeps the section (SaveConfiguration keeps the
// sections it does not write).
//
// Threading: GUI thread (one writer of the file at a time).
#pragma once

#include <string>

#include "core/konstatyapremenne.h"

namespace storage {

enum class FolderKind {
    Spectra,         // TXT, CSV and JCAMP-DX exports
    GraphImages,     // the graph saved as a picture
    SpectrumImages,  // spectrum pictures opened as the source
    References,      // spectra loaded as the reference
};

// The section and the key of a kind ("Folders", "Spectra", ...).
extern const char* const FoldersSection;
const char* FolderKey(FolderKind kind);

// The folder to open a dialog of that kind in: the one remembered in the file
// at iniPath when it still is a folder, otherwise home.
std::string StartFolder(const std::string& iniPath, FolderKind kind, const std::string& home);

// Remembers the folder of filePath (a file chosen in a dialog of that kind) in
// the file at iniPath, replacing it in one step. Returns false, with the
// reason in *error when given, when the file cannot be written; nothing is
// written for an empty iniPath or a path without a folder.
bool RememberFolder(const std::string& iniPath, FolderKind kind, const std::string& filePath,
                    std::string* error = nullptr);

}  // namespace storage
