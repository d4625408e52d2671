/*
 * Maps each folder kind to its key in the Folders section and reads or updates that key in the INI
 * file at a given path. StartFolder falls back to home when the path is empty, when the key is
 * missing or empty, or when the stored folder is no longer a directory. RememberFolder stores the
 * parent folder of a chosen file only when it differs from the stored one. It refuses to write
 * when the file exists but could not be read.
 */
#include "storage/folders.h"

#include <filesystem>
#include <system_error>

#include "platform/inifile.h"

namespace storage {

const char* const FoldersSection = "Folders";

const char* FolderKey(FolderKind kind) {
    switch (kind) {
        case FolderKind::Spectra:
            return "Spectra";
        case FolderKind::GraphImages:
            return "GraphImages";
        case FolderKind::SpectrumImages:
            return "SpectrumImages";
        case FolderKind::References:
            return "References";
    }
    // A value outside the enumerators falls through the switch and gets the Spectra key.
    return "Spectra";
}

std::string StartFolder(const std::string& iniPath, FolderKind kind, const std::string& home) {
    if (iniPath.empty()) return home;
    const platform::IniFile ini = platform::IniFile::FromFile(iniPath);
    const std::string folder = ini.ReadString(FoldersSection, FolderKey(kind), "");
    if (folder.empty()) return home;
    // A folder since removed, renamed or unplugged (a USB stick) is no place to start.
    std::error_code ec;
    // Passing ec means a failed check, such as a denied permission, counts as "not a folder"
    // instead of throwing.
    if (!std::filesystem::is_directory(folder, ec)) return home;
    return folder;
}

bool RememberFolder(const std::string& iniPath, FolderKind kind, const std::string& filePath, std::string* error) {
    if (iniPath.empty()) return true;
    // A bare file name such as "a.txt" has an empty parent_path, so nothing is remembered for it.
    const std::string folder = std::filesystem::path(filePath).parent_path().string();
    if (folder.empty()) return true;
    bool readable = false;
    platform::IniFile ini = platform::IniFile::FromFile(iniPath, &readable);
    // Writing what could not be read would replace the user's settings with one section.
    std::error_code ec;
    if (!readable && std::filesystem::exists(iniPath, ec)) {
        if (error) *error = "cannot read " + iniPath;
        return false;
    }
    // An unchanged folder needs no write, so the file is not rewritten on every dialog.
    if (ini.ReadString(FoldersSection, FolderKey(kind), "") == folder) return true;
    ini.WriteString(FoldersSection, FolderKey(kind), folder);
    std::string why;
    if (ini.SaveToFile(iniPath, &why)) return true;
    if (error) *error = why;
    return false;
}

}  // namespace storage
