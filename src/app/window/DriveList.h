#pragma once
// The removable drives the viewer offers as sources: mounted file systems of
// removable block devices (an SD reader counts as removable), then the folders
// named by QLX_EXTRA_DRIVES (paths separated by ':'), each listed as a removable
// drive (tests and the run command use sample folders this way). A drive is
// named by its mount point where the design shows a drive letter.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qlx::ui {

inline constexpr const char* kExtraDrivesVariable = "QLX_EXTRA_DRIVES";

struct DriveEntry {
    std::filesystem::path root;  // the mount point
    std::string device;          // the mounted device, or empty for an extra drive
};

// Whether the block device "MAJ:MIN" is removable (under sysRoot, normally /sys).
bool IsRemovableBlockDevice(const std::string& majorMinor, const std::filesystem::path& sysRoot = "/sys");

// The mounts of a mountinfo text whose device passes isRemovable, in order.
std::vector<DriveEntry> ParseMountInfo(const std::string& text,
                                       const std::function<bool(const std::string& majorMinor)>& isRemovable);

// The folders of a QLX_EXTRA_DRIVES text that exist.
std::vector<DriveEntry> ParseExtraDrives(const std::string& text);

std::vector<DriveEntry> ListRemovableDrives();

}  // namespace qlx::ui
