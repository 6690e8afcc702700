#pragma once
// The card locator: what stands in for drive letters, volumes and numbered
// physical drives.
//
// A drive is a removable disk (sysfs "removable" 1, or an SD card in an mmc
// slot) or an image file. A disk that backs a system mount is never a
// drive: one whose node, a partition or a holder of either (device mapper, md)
// carries "/", "/boot", "/home" or swap, or holds the program, the home folder
// or the state folder (compared by device); an image in use as swap is none
// either. A drive text names one: an image path, a device node
// (a partition node names its disk), a mount point, or a folder below one. Each
// drive gets a drive number, its index in a table that only grows, so that the
// number stays valid for the process's life and any number of drives can be
// named. Devices the locator did not accept are never opened.
//
// Raw writes are refused for a disk that has a mounted partition: the raw
// readers check the mounts before their first write, and the card tools unmount
// first (Unmount) and then open exclusively (O_EXCL, which the kernel refuses
// while a mount exists).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace qlx {

struct CardDrive {
    std::string drive_text;         // what the user sees: mount point, device node or image
    std::filesystem::path device;   // the node or image file opened for raw access
    int index = -1;                 // drive number
    int partition = 0;              // the partition the drive text named; 0 the whole disk
    uint64_t size = 0;              // bytes
    std::vector<std::string> mounts;  // mount points of the disk and its partitions
    bool image = false;
    std::string disk_name;          // sysfs name of the disk ("sdb", "mmcblk0"), images none
    std::string model;              // sysfs vendor and model of the disk, images none
    struct Partition {
        std::filesystem::path node;
        int number = 0;
        uint64_t size = 0;  // bytes
    };
    std::vector<Partition> partitions;  // by number
};

// One line of the mount table that concerns block devices.
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mount_point;  // unescaped
};

// Parses /proc/self/mountinfo text (octal escapes such as \040 undone).
std::vector<MountEntry> ParseMountInfo(std::string_view text);

class CardLocator {
public:
    // Opens a path with open(2) flags; -1 and errno on failure. Tests replace it to
    // produce errors (EACCES) that running as root cannot.
    using Opener = std::function<int(const char* path, int flags)>;

    // The one locator of the process (drive numbers are process-wide).
    static CardLocator& Instance();

    CardLocator();
    CardLocator(const CardLocator&) = delete;
    CardLocator& operator=(const CardLocator&) = delete;

    // Roots of the kernel's tables; tests point them at a fake tree.
    void SetSysfsRoot(std::filesystem::path root);  // default "/sys"
    void SetMountInfo(std::filesystem::path file);  // default "/proc/self/mountinfo"
    void SetDevRoot(std::filesystem::path root);    // default "/dev"
    void SetOpener(Opener opener);                  // empty: open(2)
    void SetSwaps(std::filesystem::path file);      // default "/proc/swaps"
    // The folders whose volumes are system volumes; nothing set: the program,
    // $HOME and the state folder.
    void SetSystemPaths(std::optional<std::vector<std::filesystem::path>> paths);

    // Image files listed as drives besides the removable disks. QLX_CARD_IMAGES
    // (paths separated by ':') is read once, at construction.
    void AddImage(const std::filesystem::path& image);
    void RemoveImage(const std::filesystem::path& image);

    // The accepted removable disks and the listed images that exist.
    std::vector<CardDrive> ListDrives();
    // The drive a text names, or nothing (not found, or not a card drive); any
    // regular file is read as an image.
    std::optional<CardDrive> Resolve(std::string_view drive_text);
    // The same for the card tools, which write: an image only when it is listed,
    // so that the drive is one of ListDrives.
    std::optional<CardDrive> ResolveListed(std::string_view drive_text);
    // The drive of a drive number, checked again: nothing when it is gone.
    std::optional<CardDrive> FindByIndex(int index);

    // Opens drive number index for reading, or for reading and writing.
    // exclusive passes O_EXCL to a block device (the kernel then refuses it while
    // mounted or held exclusively elsewhere). A block device whose sectors are not
    // 512 bytes is refused (EMEDIUMTYPE). -1 with errno on failure.
    int OpenDrive(int index, bool write, bool exclusive = false);
    // Opens the drive's node or image through the opener, as OpenDrive does.
    int OpenDriveAt(const CardDrive& drive, bool write, bool exclusive, int extraFlags = 0);

    // The mount points of the drive's disk and its partitions, read afresh.
    std::vector<std::string> MountsOf(const CardDrive& drive);
    // Unmounts each of them (umount2); false, errno kept, when one stays.
    bool Unmount(const CardDrive& drive);

    // The disk's size from sysfs ("size" in 512-byte sectors), 0 when unknown:
    // the presence probe of a drive the user cannot open.
    uint64_t SysfsSize(const CardDrive& drive);

private:
    struct BlockNode {
        std::string disk;  // sysfs disk name
        std::string name;  // node name (the disk or one of its partitions)
        int partition = 0;
        unsigned major = 0;
        unsigned minor = 0;
    };

    std::vector<BlockNode> ScanBlockNodes() const;
    bool IsAcceptedDisk(const std::string& disk) const;
    // Devices of the system mounts, swap areas and system paths.
    std::vector<dev_t> SystemDevices() const;
    bool BacksSystemMount(const std::string& disk, const std::vector<BlockNode>& nodes) const;
    bool HolderIsSystem(const std::filesystem::path& node_dir, const std::vector<dev_t>& system, int depth) const;
    bool IsSwapFile(const std::filesystem::path& image) const;
    std::vector<std::filesystem::path> SwapNames() const;
    std::optional<CardDrive> DiskDrive(const std::string& disk, int partition, std::string drive_text);
    std::optional<CardDrive> ImageDrive(const std::filesystem::path& image);
    std::optional<CardDrive> ResolveDevice(dev_t rdev, std::string drive_text);
    int IndexOfLocked(const std::string& device);
    std::vector<MountEntry> ReadMounts() const;
    std::vector<std::string> MountsOfDisk(const std::string& disk) const;
    int CallOpener(const char* path, int flags) const;

    mutable std::mutex m_lock;
    std::filesystem::path m_sysfsRoot{"/sys"};
    std::filesystem::path m_mountInfo{"/proc/self/mountinfo"};
    std::filesystem::path m_devRoot{"/dev"};
    std::filesystem::path m_swaps{"/proc/swaps"};
    std::optional<std::vector<std::filesystem::path>> m_systemPaths;
    Opener m_opener;
    std::vector<std::filesystem::path> m_images;
    // Drive numbers: index into this table of device paths.
    std::vector<std::string> m_devices;
};

}  // namespace qlx
