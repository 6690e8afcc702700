/*
 * Turns a path, a mount point or a drive number into a CardDrive, and opens, measures or unmounts
 * the drive found. Sysfs supplies the disks and partitions, and the mount and swap tables tell
 * which of them the system uses. Resolve and ListDrives end in DiskDrive or ImageDrive, which
 * refuse unsuitable devices and take a number from IndexOfLocked; FindByIndex goes back from that
 * number to the path and resolves it again. The roots, the image list and the number table share
 * m_lock, which is not recursive: the private helpers expect it held, except CallOpener, which
 * takes it itself.
 */
#include "formats/card/CardLocator.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "formats/card/CardDevice.h"
#include "formats/card/CardLayout.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so callers treat a missing sysfs attribute
// like an empty one. Trailing blanks go because SCSI vendor and model texts are padded with them.
std::string ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// Three octal digits after a backslash become one byte: \040 gives (0 << 6) | (4 << 3) | 0 = 32, a
// space. A backslash without three such digits after it is copied as it stands.
std::string UnescapeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto octal = [&](size_t k) { return field[k] >= '0' && field[k] <= '7'; };
            if (octal(i + 1) && octal(i + 2) && octal(i + 3)) {
                out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                                (field[i + 3] - '0')));
                // Steps to the last digit; the loop's own increment then moves past it.
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Reads "8:17" as major 8 and minor 17. An empty half or trailing characters fail, and by then
// major or minor may already be written, so callers use them only on true.
bool ParseMajorMinor(std::string_view text, unsigned& major, unsigned& minor) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) {
        return false;
    }
    char* end = nullptr;
    const std::string a(text.substr(0, colon));
    const std::string b(text.substr(colon + 1));
    major = static_cast<unsigned>(std::strtoul(a.c_str(), &end, 10));
    if (*end != '\0') {
        return false;
    }
    minor = static_cast<unsigned>(std::strtoul(b.c_str(), &end, 10));
    return *end == '\0';
}

// The system mount points whose devices are never card drives.
bool IsSystemMountPoint(const std::string& point) {
    return point == "/" || point == "/boot" || point == "/home";
}

// The device of the file system path lies on, or of its nearest existing parent.
std::optional<dev_t> VolumeOf(fs::path path) {
    while (!path.empty()) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            return st.st_dev;
        }
        // The root is its own parent, so without this test the loop would never end when even "/"
        // cannot be read. A relative path runs out to an empty one instead.
        if (path == path.parent_path()) {
            break;
        }
        path = path.parent_path();
    }
    return std::nullopt;
}

// The link of the running program is read, not followed. If the program file was replaced, the
// link text names no existing file, and VolumeOf falls back to its folder. A HOME that is not
// absolute is ignored, as it would depend on the working directory.
std::vector<fs::path> DefaultSystemPaths() {
    std::vector<fs::path> paths;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        paths.push_back(program);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        paths.emplace_back(home);
    }
    if (fs::path state = DebugLog::StateFolder(); !state.empty()) {
        paths.push_back(std::move(state));
    }
    return paths;
}

bool Contains(const std::vector<dev_t>& devices, dev_t device) {
    return std::find(devices.begin(), devices.end(), device) != devices.end();
}

// Compares whole path components: "/media/card2" does not lie below "/media/card", because the
// character after the root must be a slash. The root "/" needs its own case, since it already ends
// in that slash.
bool IsPathBelow(const std::string& path, const std::string& root) {
    if (root == "/") {
        return true;
    }
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

}  // namespace

// Takes the third field (device numbers) and the fifth (mount point) of each line. A line such as
// "36 25 8:17 / /media/My\040Card rw" gives 8, 17 and "/media/My Card". Lines with too few fields
// or unreadable numbers are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, point;
        if (!(fields >> id >> parent >> devno >> root >> point)) {
            continue;
        }
        MountEntry entry;
        if (!ParseMajorMinor(devno, entry.major, entry.minor)) {
            continue;
        }
        // Undone only after the split at blanks; a space restored earlier would cut the mount
        // point in two.
        entry.mount_point = UnescapeMountField(point);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

CardLocator& CardLocator::Instance() {
    static CardLocator locator;
    return locator;
}

// Splits the list at colons and drops empty items, so "/a.img::/b.img" gives two images. The paths
// are kept as written, which is why ResolveListed brings each entry to canonical form before it
// compares.
CardLocator::CardLocator() {
    if (const char* list = std::getenv("QLX_CARD_IMAGES"); list != nullptr) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string_view item = rest.substr(0, colon);
            if (!item.empty()) {
                m_images.emplace_back(std::string(item));
            }
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
}

// A new root takes effect with the next scan. Drive numbers given out before stay in m_devices.
void CardLocator::SetSysfsRoot(fs::path root) {
    const std::lock_guard lock(m_lock);
    m_sysfsRoot = std::move(root);
}

void CardLocator::SetMountInfo(fs::path file) {
    const std::lock_guard lock(m_lock);
    m_mountInfo = std::move(file);
}

void CardLocator::SetDevRoot(fs::path root) {
    const std::lock_guard lock(m_lock);
    m_devRoot = std::move(root);
}

void CardLocator::SetOpener(Opener opener) {
    const std::lock_guard lock(m_lock);
    m_opener = std::move(opener);
}

void CardLocator::SetSwaps(fs::path file) {
    const std::lock_guard lock(m_lock);
    m_swaps = std::move(file);
}

// An empty optional brings back DefaultSystemPaths, while an empty vector means no system paths at
// all.
void CardLocator::SetSystemPaths(std::optional<std::vector<fs::path>> paths) {
    const std::lock_guard lock(m_lock);
    m_systemPaths = std::move(paths);
}

// The canonical form keeps two spellings of one file from being listed twice. The file need not
// exist yet; ImageDrive tests that whenever the drives are listed.
void CardLocator::AddImage(const fs::path& image) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(image, ec);
    if (ec) {
        canonical = image;
    }
    const std::lock_guard lock(m_lock);
    if (std::find(m_images.begin(), m_images.end(), canonical) == m_images.end()) {
        m_images.push_back(canonical);
    }
}

void CardLocator::RemoveImage(const fs::path& image) {
    std::error_code ec;
    // Must be the same conversion as in AddImage, or the entry stored there would not be found.
    fs::path canonical = fs::weakly_canonical(image, ec);
    if (ec) {
        canonical = image;
    }
    const std::lock_guard lock(m_lock);
    std::erase(m_images, canonical);
}

// Lists each disk with partition 0, followed by its partitions: "sdb1" becomes disk "sdb", name
// "sdb1", partition 1. Nodes without readable device numbers are left out, and a block folder that
// cannot be opened gives an empty list.
std::vector<CardLocator::BlockNode> CardLocator::ScanBlockNodes() const {
    std::vector<BlockNode> nodes;
    std::error_code ec;
    const fs::path block = m_sysfsRoot / "block";
    for (const auto& disk : fs::directory_iterator(block, ec)) {
        const std::string disk_name = disk.path().filename().string();
        BlockNode node;
        node.disk = disk_name;
        node.name = disk_name;
        if (ParseMajorMinor(ReadFirstLine(disk.path() / "dev"), node.major, node.minor)) {
            nodes.push_back(node);
        }
        std::error_code inner;
        for (const auto& child : fs::directory_iterator(disk.path(), inner)) {
            // Only partition folders have this attribute; it tells "sdb1" from neighbours such as
            // "queue" or "holders".
            if (!fs::exists(child.path() / "partition", inner)) {
                continue;
            }
            BlockNode part;
            part.disk = disk_name;
            part.name = child.path().filename().string();
            part.partition = std::atoi(ReadFirstLine(child.path() / "partition").c_str());
            if (ParseMajorMinor(ReadFirstLine(child.path() / "dev"), part.major, part.minor)) {
                nodes.push_back(part);
            }
        }
    }
    return nodes;
}

bool CardLocator::IsAcceptedDisk(const std::string& disk) const {
    const fs::path dir = m_sysfsRoot / "block" / disk;
    // Optical drives and floppies are removable but no cards; a SCSI disk says
    // what it is by its device type (0: direct access).
    if (disk.rfind("sr", 0) == 0 || disk.rfind("fd", 0) == 0) {
        return false;
    }
    if (disk.rfind("sd", 0) == 0) {
        const std::string type = ReadFirstLine(dir / "device" / "type");
        // A missing type is no reason to refuse; the "removable" test below still has to pass.
        if (!type.empty() && type != "0") {
            return false;
        }
    }
    if (ReadFirstLine(dir / "removable") == "1") {
        return true;
    }
    // The mmc driver never sets "removable": an SD card in a slot says so by its
    // type, while eMMC says "MMC".
    return disk.rfind("mmcblk", 0) == 0 && ReadFirstLine(dir / "device" / "type") == "SD";
}

// The first column holds the name, with blanks escaped in octal as in the mount table.
std::vector<fs::path> CardLocator::SwapNames() const {
    std::vector<fs::path> names;
    std::ifstream in(m_swaps);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        if (fields >> name) {
            names.emplace_back(UnescapeMountField(name));
        }
    }
    return names;
}

// Collects the device numbers from mounts, swap areas and system paths. Duplicates do no harm, as
// the list is only searched with Contains.
std::vector<dev_t> CardLocator::SystemDevices() const {
    std::vector<dev_t> devices;
    for (const MountEntry& mount : ReadMounts()) {
        if (IsSystemMountPoint(mount.mount_point)) {
            devices.push_back(::makedev(mount.major, mount.minor));
        }
    }
    const std::vector<BlockNode> nodes = ScanBlockNodes();
    for (const fs::path& swap : SwapNames()) {
        // A swap partition is named by its node; a swap file lies on a volume.
        const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const BlockNode& n) {
            return swap.parent_path() == m_devRoot && swap.filename() == n.name;
        });
        struct stat st {};
        if (node != nodes.end()) {
            devices.push_back(::makedev(node->major, node->minor));
        } else if (::stat(swap.c_str(), &st) == 0) {
            // For a block device st_rdev is the device itself; for a swap file st_dev is the
            // volume that holds it.
            devices.push_back(S_ISBLK(st.st_mode) ? st.st_rdev : st.st_dev);
        }
    }
    for (const fs::path& path : m_systemPaths ? *m_systemPaths : DefaultSystemPaths()) {
        if (const auto device = VolumeOf(path)) {
            devices.push_back(*device);
        }
    }
    return devices;
}

// Follows the devices stacked on a node, for example sdb1 held by dm-0 and that by dm-1, and stops
// at the first one in the system list. Holders are looked up directly under "block", where device
// mapper and md devices have their folders. The depth limit bounds the recursion.
bool CardLocator::HolderIsSystem(const fs::path& node_dir, const std::vector<dev_t>& system, int depth) const {
    constexpr int kMaxHolderDepth = 8;
    std::error_code ec;
    for (const auto& holder : fs::directory_iterator(node_dir / "holders", ec)) {
        const fs::path dir = m_sysfsRoot / "block" / holder.path().filename();
        unsigned major = 0;
        unsigned minor = 0;
        if (ParseMajorMinor(ReadFirstLine(dir / "dev"), major, minor) && Contains(system, ::makedev(major, minor))) {
            return true;
        }
        if (depth < kMaxHolderDepth && HolderIsSystem(dir, system, depth + 1)) {
            return true;
        }
    }
    return false;
}

// One hit on any node rejects the whole disk: if sdb2 carries "/home", then sdb is no drive, even
// when the user named sdb1.
bool CardLocator::BacksSystemMount(const std::string& disk, const std::vector<BlockNode>& nodes) const {
    const std::vector<dev_t> system = SystemDevices();
    for (const BlockNode& node : nodes) {
        if (node.disk != disk) {
            continue;
        }
        // Sysfs keeps a partition's folder inside that of its disk, for example block/sdb/sdb1.
        const fs::path dir = node.partition == 0 ? m_sysfsRoot / "block" / disk : m_sysfsRoot / "block" / disk / node.name;
        if (Contains(system, ::makedev(node.major, node.minor)) || HolderIsSystem(dir, system, 0)) {
            return true;
        }
    }
    return false;
}

// Compares device and inode instead of names, so a link or another spelling of the swap file's
// path is recognised too.
bool CardLocator::IsSwapFile(const fs::path& image) const {
    struct stat target {};
    if (::stat(image.c_str(), &target) != 0) {
        return false;
    }
    for (const fs::path& swap : SwapNames()) {
        struct stat st {};
        if (::stat(swap.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
            return true;
        }
    }
    return false;
}

// Reads the table again on each call. Unmount relies on this to see what its own calls changed.
std::vector<MountEntry> CardLocator::ReadMounts() const {
    std::ifstream in(m_mountInfo);
    std::stringstream text;
    text << in.rdbuf();
    return ParseMountInfo(text.str());
}

// Matches by device numbers, as the mount table and sysfs may name a device differently. A node
// mounted in two places gives two entries, in the order of the mount table.
std::vector<std::string> CardLocator::MountsOfDisk(const std::string& disk) const {
    std::vector<std::string> points;
    const std::vector<BlockNode> nodes = ScanBlockNodes();
    for (const MountEntry& mount : ReadMounts()) {
        for (const BlockNode& node : nodes) {
            if (node.disk == disk && node.major == mount.major && node.minor == mount.minor) {
                points.push_back(mount.mount_point);
            }
        }
    }
    return points;
}

// Entries are never removed or moved, so a disk that returns under the same path gets its old
// number back. With "/dev/sdb" at 0 and an image at 1, asking for "/dev/sdb" again gives 0. The
// caller holds m_lock.
int CardLocator::IndexOfLocked(const std::string& device) {
    const auto it = std::find(m_devices.begin(), m_devices.end(), device);
    if (it != m_devices.end()) {
        return static_cast<int>(it - m_devices.begin());
    }
    m_devices.push_back(device);
    return static_cast<int>(m_devices.size() - 1);
}

// The single way to a drive for a real disk, so both refusals stand before anything is filled in,
// and a refused disk never receives a number. An empty drive_text asks for a default.
std::optional<CardDrive> CardLocator::DiskDrive(const std::string& disk, int partition, std::string drive_text) {
    if (!IsAcceptedDisk(disk)) {
        return std::nullopt;
    }
    const std::vector<BlockNode> nodes = ScanBlockNodes();
    if (BacksSystemMount(disk, nodes)) {
        return std::nullopt;
    }
    const fs::path dir = m_sysfsRoot / "block" / disk;
    CardDrive drive;
    drive.device = m_devRoot / disk;
    drive.disk_name = disk;
    drive.partition = partition;
    // Sysfs counts 512-byte units whatever the disk's own sector size: 31116288 gives 15931539456
    // bytes. A missing file gives 0.
    drive.size = std::strtoull(ReadFirstLine(dir / "size").c_str(), nullptr, 10) * SECTOR_SIZE;
    std::string model = ReadFirstLine(dir / "device" / "vendor");
    const std::string name = ReadFirstLine(dir / "device" / "model");
    // The space is added only when both parts exist. If both are missing, the "name" attribute,
    // which SD cards in an mmc slot have, serves as the model.
    model += (model.empty() || name.empty() ? "" : " ") + name;
    drive.model = model.empty() ? ReadFirstLine(dir / "device" / "name") : model;
    for (const BlockNode& node : nodes) {
        if (node.disk == disk && node.partition > 0) {
            const uint64_t sectors = std::strtoull(ReadFirstLine(dir / node.name / "size").c_str(), nullptr, 10);
            drive.partitions.push_back({m_devRoot / node.name, node.partition, sectors * SECTOR_SIZE});
        }
    }
    // Folder iteration has no defined order, so the partitions are sorted here.
    std::sort(drive.partitions.begin(), drive.partitions.end(),
              [](const CardDrive::Partition& a, const CardDrive::Partition& b) { return a.number < b.number; });
    drive.mounts = MountsOfDisk(disk);
    drive.index = IndexOfLocked(drive.device.string());
    // Prefers the first mount point and falls back to the device node when nothing is mounted.
    if (drive_text.empty()) {
        drive_text = drive.mounts.empty() ? drive.device.string() : drive.mounts.front();
    }
    drive.drive_text = std::move(drive_text);
    return drive;
}

// Device and text are both the canonical path, so all spellings of an image share one drive
// number. The number is taken last, after the size could be read.
std::optional<CardDrive> CardLocator::ImageDrive(const fs::path& image) {
    std::error_code ec;
    if (!fs::is_regular_file(image, ec) || IsSwapFile(image)) {
        return std::nullopt;
    }
    fs::path canonical = fs::weakly_canonical(image, ec);
    if (ec) {
        canonical = image;
    }
    CardDrive drive;
    drive.device = canonical;
    drive.drive_text = canonical.string();
    drive.image = true;
    drive.size = fs::file_size(canonical, ec);
    if (ec) {
        return std::nullopt;
    }
    drive.index = IndexOfLocked(canonical.string());
    return drive;
}

// Finds the node with these numbers and goes on with its disk. If 8:17 belongs to sdb1, the drive
// is sdb with partition 1.
std::optional<CardDrive> CardLocator::ResolveDevice(dev_t rdev, std::string drive_text) {
    for (const BlockNode& node : ScanBlockNodes()) {
        if (node.major == ::major(rdev) && node.minor == ::minor(rdev)) {
            return DiskDrive(node.disk, node.partition, std::move(drive_text));
        }
    }
    return std::nullopt;
}

std::vector<CardDrive> CardLocator::ListDrives() {
    const std::lock_guard lock(m_lock);
    std::vector<CardDrive> drives;
    for (const BlockNode& node : ScanBlockNodes()) {
        // Only whole disks are asked, so a card with several partitions is listed once.
        if (node.partition == 0) {
            if (auto drive = DiskDrive(node.disk, 0, {})) {
                drives.push_back(std::move(*drive));
            }
        }
    }
    for (const fs::path& image : m_images) {
        if (auto drive = ImageDrive(image)) {
            drives.push_back(std::move(*drive));
        }
    }
    return drives;
}

std::optional<CardDrive> CardLocator::Resolve(std::string_view drive_text) {
    if (drive_text.empty()) {
        return std::nullopt;
    }
    const std::lock_guard lock(m_lock);
    const fs::path path{std::string(drive_text)};
    struct stat st {};
    // Follows symbolic links, so a link to a device node or an image works like its target.
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    if (S_ISREG(st.st_mode)) {
        return ImageDrive(path);
    }
    if (S_ISBLK(st.st_mode)) {
        return ResolveDevice(st.st_rdev, std::string(drive_text));
    }
    if (!S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    // A folder: the mount it lies on (the longest mount point above it).
    std::error_code ec;
    // Links must be resolved first, because the mount points are compared as text.
    const std::string canonical = fs::weakly_canonical(path, ec).string();
    const MountEntry* best = nullptr;
    const std::vector<MountEntry> mounts = ReadMounts();
    for (const MountEntry& mount : mounts) {
        if (IsPathBelow(canonical, mount.mount_point) &&
            (best == nullptr || mount.mount_point.size() > best->mount_point.size())) {
            best = &mount;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    // The drive text becomes the mount point, not the folder that was passed in.
    return ResolveDevice(::makedev(best->major, best->minor), best->mount_point);
}

// Disks pass unchanged, as DiskDrive has already checked them; only images need the look at the
// list. Resolve takes and releases m_lock itself, so the lock here may be taken only after it
// returns.
std::optional<CardDrive> CardLocator::ResolveListed(std::string_view drive_text) {
    auto drive = Resolve(drive_text);
    if (!drive || !drive->image) {
        return drive;
    }
    const std::lock_guard lock(m_lock);
    const bool listed = std::any_of(m_images.begin(), m_images.end(), [&](const fs::path& image) {
        std::error_code ec;
        return fs::weakly_canonical(image, ec) == drive->device;
    });
    return listed ? drive : std::nullopt;
}

// The stored path is copied inside its own block, so that m_lock is free again when Resolve takes
// it.
std::optional<CardDrive> CardLocator::FindByIndex(int index) {
    std::string device;
    {
        const std::lock_guard lock(m_lock);
        if (index < 0 || static_cast<size_t>(index) >= m_devices.size()) {
            return std::nullopt;
        }
        device = m_devices[static_cast<size_t>(index)];
    }
    auto drive = Resolve(device);
    // The path may lead elsewhere by now, for instance to another image through a link. The number
    // would then mean a different drive, so nothing is returned.
    if (drive && drive->index != index) {
        return std::nullopt;
    }
    return drive;
}

// The opener is copied under the lock and called without it. A slow open does not hold up other
// threads, and an opener may itself call the locator.
int CardLocator::CallOpener(const char* path, int flags) const {
    Opener opener;
    {
        const std::lock_guard lock(m_lock);
        opener = m_opener;
    }
    return opener ? opener(path, flags) : ::open(path, flags);
}

// Hands the open descriptor to the caller, who must close it.
int CardLocator::OpenDriveAt(const CardDrive& drive, bool write, bool exclusive, int extraFlags) {
    int flags = O_CLOEXEC | extraFlags | (write ? O_RDWR : O_RDONLY);
    // O_EXCL is defined for block devices only.
    if (!drive.image && exclusive) {
        flags |= O_EXCL;
    }
    UniqueFd fd(CallOpener(drive.device.c_str(), flags));
    if (!fd.valid()) {
        return -1;
    }
    if (IsBlockDevice(fd.get())) {
        int sector = 0;
        if (::ioctl(fd.get(), BLKSSZGET, &sector) != 0) {
            return -1;
        }
        // Sizes and addresses are computed in units of SECTOR_SIZE, so a disk with 4096-byte
        // sectors fails here with EMEDIUMTYPE.
        if (sector != static_cast<int>(SECTOR_SIZE)) {
            errno = EMEDIUMTYPE;
            return -1;
        }
    }
    return fd.release();
}

// Goes through FindByIndex, so the disk or image is checked again right before it is opened. A
// number that no longer leads to its drive gives ENOENT.
int CardLocator::OpenDrive(int index, bool write, bool exclusive) {
    const auto drive = FindByIndex(index);
    if (!drive) {
        errno = ENOENT;
        return -1;
    }
    return OpenDriveAt(*drive, write, exclusive);
}

std::vector<std::string> CardLocator::MountsOf(const CardDrive& drive) {
    if (drive.image) {
        return {};
    }
    const std::lock_guard lock(m_lock);
    return MountsOfDisk(drive.disk_name);
}

// One failed call does not stop the others, and the mount table read afterwards decides the
// result. Images have no mounts and succeed at once.
bool CardLocator::Unmount(const CardDrive& drive) {
    int error = 0;
    for (const std::string& point : MountsOf(drive)) {
        // Flags 0 ask for a plain unmount, neither forced nor lazy, so a volume with open files
        // stays and reports an error.
        if (::umount2(point.c_str(), 0) != 0) {
            error = errno;
        }
    }
    if (!MountsOf(drive).empty()) {
        // EBUSY covers the case where every call succeeded but a mount is still there. Otherwise
        // the errno of the last failure is reported.
        errno = error != 0 ? error : EBUSY;
        return false;
    }
    return true;
}

uint64_t CardLocator::SysfsSize(const CardDrive& drive) {
    if (drive.image) {
        std::error_code ec;
        const uint64_t size = fs::file_size(drive.device, ec);
        return ec ? 0 : size;
    }
    // Needed for m_sysfsRoot. The image branch above reads no shared state and does without it.
    const std::lock_guard lock(m_lock);
    const std::string sectors = ReadFirstLine(m_sysfsRoot / "block" / drive.disk_name / "size");
    return std::strtoull(sectors.c_str(), nullptr, 10) * SECTOR_SIZE;
}

}  // namespace qlx
