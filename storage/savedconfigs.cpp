/*
 * Lists the saved configuration files of a folder as sorted full paths and keeps kp::State's list
 * of them current; RefreshSavedConfigList is the one step that writes the state, and it gets its
 * list from ListConfigFiles.
 */
#include "storage/savedconfigs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "core/konstatyapremenne.h"

namespace savedconfigs {

namespace fs = std::filesystem;

std::optional<std::vector<std::string>> ListConfigFiles(const std::string& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> found;
    const std::string suffix = ".cfg";
    // An error while advancing ends the whole listing as nothing, not as a partial list.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        const std::string name = it->path().filename().string();
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::error_code typeEc;
        // An entry whose type cannot be read counts as not a regular file and is skipped.
        if (!it->is_regular_file(typeEc)) continue;
        found.push_back(it->path().string());
    }
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::sort(found.begin(), found.end(), [&](const std::string& a, const std::string& b) {
        const std::string la = lower(a), lb = lower(b);
        // Names equal but for case fall back to byte order, so "B.cfg" comes before "b.cfg" and
        // the order is fully determined.
        return la != lb ? la < lb : a < b;
    });
    return found;
}

int RefreshSavedConfigList(kp::State& st) {
    st.savedConfigList.clear();
    if (auto files = ListConfigFiles(st.configDir)) st.savedConfigList = std::move(*files);
    return static_cast<int>(st.savedConfigList.size());
}

std::string FileNamePart(const std::string& path) {
    // Only '/' separates; a path ending in '/' gives an empty name, and one without '/' is
    // returned whole.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace savedconfigs
