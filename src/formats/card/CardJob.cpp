// Card batch jobs: the target of a job and the tools' argument lists.

#include "formats/card/CardJob.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/card/CardLayout.h"
#include "platform/DebugLog.h"

namespace qlx::cardjob {
namespace fs = std::filesystem;

namespace {

// The layout of a master boot record: four entries of 16 bytes from 446 end at 510, where the two
// signature bytes stand.
constexpr size_t kPartitionTable = 446;
constexpr size_t kPartitionEntry = 16;
constexpr size_t kPartitionType = 4;
constexpr size_t kSignature = 510;

using Sector = std::array<uint8_t, SECTOR_SIZE>;

std::optional<Sector> ReadSector0(const fs::path& volume) {
    // UniqueFd keeps errno when it closes on return, so ImageTarget can still report why the open
    // or the read failed.
    const UniqueFd fd(::open(volume.c_str(), O_RDONLY | O_CLOEXEC));
    Sector sector{};
    // A short read counts as a failure, so an image smaller than one sector is unreadable.
    if (!fd.valid() || ::pread(fd.get(), sector.data(), sector.size(), 0) != static_cast<ssize_t>(sector.size())) {
        return std::nullopt;
    }
    return sector;
}

bool HasSignature(const Sector& s) {
    return s[kSignature] == 0x55 && s[kSignature + 1] == 0xAA;
}

// A FAT12/16/32 boot sector: the signature and the type text of its kind.
bool IsFatVolume(const Sector& s) {
    // FAT12 and FAT16 keep their type text at 54. FAT32 has a longer parameter block, which moves
    // it to 82.
    const auto at = [&](size_t offset, const char* text) { return std::memcmp(s.data() + offset, text, 5) == 0; };
    return HasSignature(s) && (at(54, "FAT12") || at(54, "FAT16") || at(82, "FAT32"));
}

bool HasPartitionTable(const Sector& s) {
    // A FAT boot sector ends in the same signature and may have boot code where the table would
    // be, so it is ruled out first. Otherwise those bytes could pass for partition types.
    if (!HasSignature(s) || IsFatVolume(s)) {
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        // A type of 0 marks an unused entry; one used entry among the bytes at 450, 466, 482 and
        // 498 is enough.
        if (s[kPartitionTable + i * kPartitionEntry + kPartitionType] != 0) {
            return true;
        }
    }
    return false;
}

TargetResult Refuse(Refusal refusal, std::string reason) {
    // The target stays empty, which is how ResolveCardJobTarget recognizes a refusal.
    TargetResult result;
    result.refusal = refusal;
    result.reason = std::move(reason);
    return result;
}

// The devices of the volumes that hold "/", the program, the home folder and
// the state folder.
std::vector<dev_t> SystemVolumes() {
    std::vector<fs::path> paths{"/"};
    std::error_code ec;
    if (fs::path program = fs::read_symlink("/proc/self/exe", ec); !ec) {
        paths.push_back(std::move(program));
    }
    // A relative HOME would depend on the current directory, so it is left out.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        paths.emplace_back(home);
    }
    if (fs::path state = DebugLog::StateFolder(); !state.empty()) {
        paths.push_back(std::move(state));
    }
    std::vector<dev_t> devices;
    for (fs::path path : paths) {
        struct stat st {};
        // A path that does not exist yet, such as a state folder before its first use, is replaced
        // by its nearest existing parent, whose volume it would be created on. The comparison with
        // its own parent stops the climb at the root.
        while (::stat(path.c_str(), &st) != 0 && path.has_parent_path() && path != path.parent_path()) {
            path = path.parent_path();
        }
        devices.push_back(st.st_dev);
    }
    return devices;
}

TargetResult ImageTarget(Kind kind, const CardDrive& drive) {
    const auto sector = ReadSector0(drive.device);
    if (!sector) {
        return Refuse(Refusal::Unreadable, "The image cannot be read: " + std::string(std::strerror(errno)));
    }
    // The tools get the image path without an offset and take its first byte as the start of a
    // volume, so an image with partitions cannot be handled as one.
    if (HasPartitionTable(*sector)) {
        return Refuse(Refusal::Partitioned, "The image holds a partition table.");
    }
    // Only a repair needs an existing FAT volume; formatting also takes a blank image.
    if (kind == Kind::Repair && !IsFatVolume(*sector)) {
        return Refuse(Refusal::NotFat, "The image holds no FAT volume.");
    }
    struct stat st {};
    if (::stat(drive.device.c_str(), &st) != 0) {
        return Refuse(Refusal::Unreadable, std::strerror(errno));
    }
    Target target{drive.device, drive, {}};
    target.identity.image = true;
    // Device and inode numbers identify the file itself rather than its path.
    target.identity.dev = st.st_dev;
    target.identity.ino = st.st_ino;
    target.identity.size = static_cast<uint64_t>(st.st_size);
    TargetResult result;
    result.target = std::move(target);
    return result;
}

TargetResult DeviceTarget(Kind kind, const CardDrive& drive) {
    fs::path volume = drive.device;
    uint64_t size = drive.size;
    // A named partition is used, or the only one there is. With partitions 1 and 2 and none named
    // the job is refused below, and naming 3 finds no volume.
    if (drive.partition != 0 || drive.partitions.size() == 1) {
        const int number = drive.partition != 0 ? drive.partition : drive.partitions.front().number;
        const auto it = std::find_if(drive.partitions.begin(), drive.partitions.end(),
                                     [&](const CardDrive::Partition& p) { return p.number == number; });
        if (it == drive.partitions.end()) {
            return Refuse(Refusal::NoVolume, "The partition is not found.");
        }
        volume = it->node;
        // From here the size is the partition's, and ResolveCardJobTarget compares this size with
        // the small-card limit.
        size = it->size;
    } else if (!drive.partitions.empty()) {
        return Refuse(Refusal::Partitioned, "The card has several partitions; name one of them.");
    } else if (kind == Kind::Repair) {
        // A card without partitions is a volume when it holds FAT; one the user
        // may not read is left to the runner, whose open then says so.
        const auto sector = ReadSector0(volume);
        if (sector && !IsFatVolume(*sector)) {
            return Refuse(Refusal::NotFat, "The card holds no FAT volume.");
        }
    }
    struct stat st {};
    if (::stat(volume.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) {
        return Refuse(Refusal::Unreadable, "The card's device is not found.");
    }
    for (const dev_t system : SystemVolumes()) {
        // st_rdev is the number of the device this node stands for, while SystemVolumes collects
        // st_dev, the device a file lies on. They match when the target is the volume holding such
        // a file. The target's own st_dev would only name the file system its node is in.
        if (system == st.st_rdev) {
            return Refuse(Refusal::SystemVolume, "The volume holds the system or this program's files.");
        }
    }
    Target target{volume, drive, {}};
    target.identity.rdev = st.st_rdev;
    target.identity.disk = drive.disk_name;
    target.identity.model = drive.model;
    target.identity.size = size;
    TargetResult result;
    result.target = std::move(target);
    return result;
}

}  // namespace

TargetResult ResolveCardJobTarget(Kind kind, std::string_view driveText) {
    CardLocator& locator = CardLocator::Instance();
    const auto drive = locator.ResolveListed(driveText);
    if (!drive) {
        return Refuse(Refusal::NotListed, "The drive is not a removable card drive.");
    }
    TargetResult result = drive->image ? ImageTarget(kind, *drive) : DeviceTarget(kind, *drive);
    // The limit itself is still too small. A refusal from the steps above has no target and passes
    // through with its own reason.
    if (result.target && kind == Kind::Format && result.target->identity.size <= kSmallCardBytes) {
        return Refuse(Refusal::TooSmall, "The SD card is 2 GB or smaller.");
    }
    return result;
}

std::vector<std::string> RepairArguments(const fs::path& volume) {
    // -a repairs without asking, and -w writes each change at once.
    return {"fsck.fat", "-a", "-w", volume.string()};
}

std::vector<std::string> RepairCheckArguments(const fs::path& volume) {
    // -n only checks and leaves the volume unchanged.
    return {"fsck.fat", "-n", volume.string()};
}

std::vector<std::string> FormatArguments(const fs::path& volume) {
    // 64 sectors per cluster make clusters of 32 KiB with 512-byte sectors.
    return {"mkfs.fat", "-F", "32", "-s", "64", volume.string()};
}

std::vector<std::string> DcimArguments(const fs::path& volume) {
    // With -i, mtools works on the volume directly and "::" stands for it, so the folder is made
    // without mounting.
    return {"mmd", "-i", volume.string(), "::/DCIM"};
}

bool JobSucceeded(Kind kind, std::span<const int> exits) {
    if (kind == Kind::Repair) {
        // fsck.fat exits with 1 when it found errors, including ones it repaired, so that result
        // needs a second run that exits with 0. {0} and {1, 0} succeed; {1} and {1, 1} do not.
        return (exits.size() == 1 && exits[0] == 0) || (exits.size() == 2 && exits[0] == 1 && exits[1] == 0);
    }
    // A format needs all three exits, so a job that stopped early with {0, 0} has failed.
    return exits.size() == 3 && exits[0] == 0 && exits[1] == 0 && exits[2] == 0;
}

}  // namespace qlx::cardjob
