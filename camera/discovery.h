// Finding video devices and reading their frame sizes: the windowless half of
// the camera window's device list. Plain functions, GUI thread only (the two
// probes open the device through a temporary capture component).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace camera {

// Device slots 0..19: slot n is "<root>/video<n>" and "/dev/video<n>".
constexpr int DeviceSlotCount = 20;
constexpr const char* DefaultSysfsRoot = "/sys/class/video4linux";

// A sysfs attribute holds at most one page.
constexpr std::size_t MaxSysfsNameBytes = 4096;

// The first line of a name file without its line end. Empty when the file is
// missing, unreadable, not a regular file (a FIFO, a device, a folder) or
// longer than MaxSysfsNameBytes; never blocks and reads at most that much.
std::string ReadSysfsName(const std::string& path);

// The kernel's name of every slot: ReadSysfsName of "<root>/video<n>/name"
// (empty for every slot when root does not exist).
std::array<std::string, DeviceSlotCount> ReadDeviceNames(const std::string& root = DefaultSysfsRoot);

// One entry of the device list: the slot number, a space, the name ("0 HD Camera").
std::string DeviceEntryText(int slot, const std::string& name);

// The device's name in an entry: the text after the slot number and its
// space ("0 HD Camera" -> "HD Camera"; empty when there is no space).
std::string DeviceNameFromEntry(const std::string& entry);

// The slot of the device named exactly name: preferredSlot when that one
// has it, else the lowest such slot; -1 when none has it or name is empty.
// A camera that was unplugged is found again by its name, whatever number
// the system gives it when it comes back.
int FindDeviceByName(const std::array<std::string, DeviceSlotCount>& names, const std::string& name, int preferredSlot);

// The device path of an entry: "/dev/video" + the entry's first two
// characters with every space removed ("3 Cam" -> /dev/video3, "12 Cam" ->
// /dev/video12).
std::string DevicePathFromEntry(const std::string& entry);

// The items of the frame-size list: one per line of the probe's text, in
// order, without line ends (an empty text gives no item).
std::vector<std::string> FrameSizeItems(const std::string& frameSizeText);

struct FrameSize {
    int width = 1280;
    int height = 720;
    bool operator==(const FrameSize& o) const { return width == o.width && height == o.height; }
};

// Reads the size out of a frame-size item: the part after the first " - ",
// with ":" and "*" read as "x" (the multiplication sign U+00D7 in the item);
// a width or height that is not a decimal integer becomes 1280 or 720.
// "YUV - 640×480" -> 640x480, "... - 2592:1944" -> 2592x1944, "" -> 1280x720.
FrameSize ParseFrameSizeItem(const std::string& item);

// The stored camera name without its first character (the slot digit).
std::string ShortenStoredName(const std::string& storedName);
// Index of the first entry containing shortName as a substring; -1 when none
// does or shortName is empty.
int FindStoredCamera(const std::vector<std::string>& entries, const std::string& shortName);

// The frame-size item to select for the stored resolution: the one with
// exactly that text. When no item has it (a damaged text such as "garbage",
// or a size this camera does not offer) the current item stays, so that the
// list never ends up empty, and *note names the stored text and the item
// kept; an empty stored text (a file without the key) keeps it quietly.
int StoredResolutionItem(const std::vector<std::string>& items, const std::string& stored, int current,
                         std::string* note);

// True when a stored camera name is given but no entry holds it (an empty
// name stands for no camera, not for a missing one).
bool StoredCameraMissing(const std::vector<std::string>& entries, const std::string& storedName);

// Loading the video library as the probes and the connection will: nullopt
// when it loads (or is not used), else the text of the load error, which
// names the package to install.
std::optional<std::string> VideoLibraryError(bool useLibV4l);

// The frame-size list text of one device (see TSdpoVideo4L2::GetDeviceInfo),
// read by opening the device briefly; nullopt when the library cannot be
// loaded or the device cannot be opened.
std::optional<std::string> ProbeFrameSizes(const std::string& devicePath, bool useLibV4l);

// The full description shown by the device-info command, fields separated by
// tabs: "Device: " + path + "\n\n" + controls + "\n" + frame sizes + "\n" +
// formats + "\n" + capabilities; nullopt when the device cannot be opened.
std::optional<std::string> DeviceInfoText(const std::string& devicePath, bool useLibV4l);

}  // namespace camera
