/*
 * Finds video devices by reading the kernel's sysfs name of each slot. It turns those names into
 * device-list entries and back into names and /dev paths, and parses the frame-size text a probe
 * returns into widths and heights. It also matches a configuration's stored camera and resolution
 * against what is present. The string helpers keep no state. The three probe functions each build
 * a temporary capture component and load the library through it; two of them then open the device,
 * read its info and close it again before returning.
 */
#include "camera/discovery.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/capture.h"
#include "platform/readfile.h"

namespace camera {
namespace {

// Searched for and inserted as a whole string, never byte by byte, since the sign takes two bytes.
const std::string kTimes = "\u00D7";  // the multiplication sign, two bytes in UTF-8

// A decimal integer with an optional sign and nothing else; fallback otherwise.
int DecimalOr(const std::string& s, int fallback) {
    if (s.empty()) return fallback;
    // The sign is skipped only for the digit check; strtoll reads it again. A lone "+" or "-"
    // gives the fallback.
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return fallback;
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return fallback;
    // The digit check has already refused every other input, so range is the only failure left:
    // "99999999999" overflows int and gives the fallback.
    errno = 0;
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return fallback;
    return static_cast<int>(v);
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that itself contains from is
    // not replaced again.
    for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

}  // namespace

std::string ReadSysfsName(const std::string& path) {
    // A real attribute is a regular file; anything else (a FIFO would block
    // the open, a device would never end) is no name.
    const platform::FileBytes read = platform::ReadRegularFile(path, MaxSysfsNameBytes);
    if (!read.ok) return std::string();
    std::string line = read.bytes;
    // Only the first line counts, and a carriage return before its end is dropped too: "HD
    // Camera\r\n" gives "HD Camera".
    const std::size_t end = line.find('\n');
    if (end != std::string::npos) line.erase(end);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::array<std::string, DeviceSlotCount> ReadDeviceNames(const std::string& root) {
    std::array<std::string, DeviceSlotCount> names;
    // Slots without a device read as empty names, so index n always stays slot n and
    // /dev/video<n>.
    for (int n = 0; n < DeviceSlotCount; ++n)
        names[static_cast<std::size_t>(n)] = ReadSysfsName(root + "/video" + std::to_string(n) + "/name");
    return names;
}

std::string DeviceEntryText(int slot, const std::string& name) { return std::to_string(slot) + " " + name; }

std::string DeviceNameFromEntry(const std::string& entry) {
    const std::size_t space = entry.find(' ');
    // Everything after the first space, so a name with spaces stays whole: "12 My Cam" gives "My
    // Cam".
    return space == std::string::npos ? std::string() : entry.substr(space + 1);
}

int FindDeviceByName(const std::array<std::string, DeviceSlotCount>& names, const std::string& name,
                     int preferredSlot) {
    if (name.empty()) return -1;
    // The preferred slot wins over a lower slot with the same name, so the second of two identical
    // cameras keeps its number. A preferred slot outside 0..19 is ignored.
    if (preferredSlot >= 0 && preferredSlot < DeviceSlotCount && names[static_cast<std::size_t>(preferredSlot)] == name)
        return preferredSlot;
    for (int n = 0; n < DeviceSlotCount; ++n)
        if (names[static_cast<std::size_t>(n)] == name) return n;
    return -1;
}

std::string DevicePathFromEntry(const std::string& entry) {
    std::string digits;
    for (char c : entry.substr(0, 2))
        if (c != ' ') digits += c;
    return "/dev/video" + digits;
}

std::vector<std::string> FrameSizeItems(const std::string& frameSizeText) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // start steps past each newline. A final newline therefore ends the loop without an empty
    // item, while "a\n\nb" gives "a", "" and "b".
    while (start < frameSizeText.size()) {
        std::size_t end = frameSizeText.find('\n', start);
        if (end == std::string::npos) end = frameSizeText.size();
        items.push_back(frameSizeText.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

FrameSize ParseFrameSizeItem(const std::string& item) {
    std::string s = item;
    const std::size_t dash = s.find(" - ");
    // Only the text after the first " - " is kept: "YUV - 640:480" becomes "640:480", then
    // "640×480" after the replacements below.
    if (dash != std::string::npos) s.erase(0, dash + 3);
    ReplaceAll(s, ":", kTimes);
    ReplaceAll(s, "*", kTimes);
    FrameSize size;
    const std::size_t times = s.find(kTimes);
    // Without a multiplication sign, the whole text is read as the height and the width stays
    // 1280: "480" gives 1280x480.
    size.width = times == std::string::npos ? 1280 : DecimalOr(s.substr(0, times), 1280);
    size.height = times == std::string::npos ? DecimalOr(s, 720) : DecimalOr(s.substr(times + kTimes.size()), 720);
    return size;
}

std::string ShortenStoredName(const std::string& storedName) {
    // Drops exactly one character, whatever it is; an empty name stays empty.
    return storedName.empty() ? storedName : storedName.substr(1);
}

int FindStoredCamera(const std::vector<std::string>& entries, const std::string& shortName) {
    if (shortName.empty()) return -1;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].find(shortName) != std::string::npos) return static_cast<int>(i);
    return -1;
}

int StoredResolutionItem(const std::vector<std::string>& items, const std::string& stored, int current,
                         std::string* note) {
    note->clear();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == stored) return static_cast<int>(i);
    // A current index outside the list falls back to 0, or to -1 when there are no items.
    if (current < 0 || current >= static_cast<int>(items.size())) current = items.empty() ? -1 : 0;
    // Example: stored "800×600", items {"640×480"} and current 5 give index 0, and the note ends
    // "; using 640×480.".
    if (!stored.empty())
        *note = "The stored resolution \"" + stored + "\" is not one the camera offers" +
                (current >= 0 ? "; using " + items[static_cast<std::size_t>(current)] : std::string()) + ".";
    return current;
}

bool StoredCameraMissing(const std::vector<std::string>& entries, const std::string& storedName) {
    // An empty stored name is never missing. Any other name, less its first character, must appear
    // somewhere within an entry.
    return !storedName.empty() && FindStoredCamera(entries, ShortenStoredName(storedName)) < 0;
}

std::optional<std::string> VideoLibraryError(bool useLibV4l) {
    platform::TSdpoVideo4L2 probe;
    // Only the library is loaded here; no device is opened.
    const platform::OpenResult loaded = probe.SetUseLibV4l(useLibV4l);
    if (loaded.Ok()) return std::nullopt;
    return loaded.text;
}

std::optional<std::string> ProbeFrameSizes(const std::string& devicePath, bool useLibV4l) {
    platform::TSdpoVideo4L2 probe;
    // A library or open failure gives nullopt and drops the error text, unlike VideoLibraryError.
    if (!probe.SetUseLibV4l(useLibV4l).Ok()) return std::nullopt;
    probe.SetDevice(devicePath);
    if (!probe.OpenDevice().Ok()) return std::nullopt;
    // The text is read before the device is closed; the component goes away on return.
    std::string text = probe.GetDeviceInfo(platform::DeviceInfoKind::FrameSizes);
    probe.CloseDevice();
    return text;
}

std::optional<std::string> DeviceInfoText(const std::string& devicePath, bool useLibV4l) {
    platform::TSdpoVideo4L2 probe;
    if (!probe.SetUseLibV4l(useLibV4l).Ok()) return std::nullopt;
    probe.SetDevice(devicePath);
    if (!probe.OpenDevice().Ok()) return std::nullopt;
    // Set before any section is read, so every section uses tab separators.
    probe.SetInfoSeparator("\t");
    using K = platform::DeviceInfoKind;
    std::string text = "Device: " + devicePath + "\n\n" + probe.GetDeviceInfo(K::Controls) + "\n" +
                       probe.GetDeviceInfo(K::FrameSizes) + "\n" + probe.GetDeviceInfo(K::Formats) + "\n" +
                       probe.GetDeviceInfo(K::Capabilities);
    probe.CloseDevice();
    return text;
}

}  // namespace camera
