// The loads: a file, a folder (for card clips the card's directory) or a list of
// paths becomes the loaded file list and the core's play list.

#include <climits>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "engine/media/BuiltHeader.h"
#include "engine/media/FileListOrder.h"
#include "engine/media/JunkDataConversion.h"
#include "engine/media/MediaPaths.h"
#include "engine/media/MediaPlayCtrl.h"
#include "engine/media/QuickTimeHeader.h"
#include "formats/avi/RMAVICodec.h"
#include "formats/card/QDiskSystem.h"
#include "formats/card/RMCardAVICodec.h"
#include "formats/qt/RMTCodec.h"
#include "platform/DebugLog.h"
#include "platform/FileAttributes.h"
#include "platform/FolderListing.h"

namespace qlx {

// A file of a load, as a directory search found it.
struct MediaPlayCtrl::FoundFile {
    // The folder form leaves lockFlags at 0, since its search yields path and size alone; the list
    // form fills it from the file's attributes.
    std::filesystem::path path;
    uint64_t size = 0;
    uint8_t lockFlags = 0;
};

namespace {

// The resolution code a listed header may not carry (two-camera files).
constexpr uint8_t kUnlistedResolution = 5;
// Offsets into the whole recorder header. An entry copies from byte 4 on, so 15, 16 and 26 land at
// offsets 11, 12 and 22 of RMFileHeader: resolution, ordinal and lockFlags.
constexpr size_t kResolutionAt = 15;
constexpr size_t kOrdinalAt = 16;
constexpr size_t kLockFlagsAt = 26;
constexpr size_t kCardNameBytes = 8;
constexpr size_t kCardExtensionBytes = 3;

const char* Text(const std::filesystem::path& path) {
    return path.c_str();
}

// The size test runs first, so the four version bytes are compared only in a header of exactly the
// version 4 length.
bool IsVersion4Header(const uint8_t* header, uint32_t size) {
    return size == kRMAviHeaderSizeV4 && std::memcmp(header, kRMAviHeaderVersionV4, 4) == 0;
}

// Splits the byte count into low and high 32-bit halves: 5 GiB, 0x140000000, becomes 0x40000000
// and 1. The folder form of LoadFileList joins them again.
ListFileInfo PlayEntry(const std::filesystem::path& path, uint64_t size) {
    return ListFileInfo{path, static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32)};
}

// Latin-1 bytes as UTF-8 text.
void AppendLatin1(std::string& text, const char* bytes, size_t count) {
    // Stops at count as well as at a zero byte, so a name that fills its whole field needs no
    // terminator.
    for (size_t i = 0; i < count && bytes[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else {
            // A byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 |
            // 0x29 = 0xA9.
            text.push_back(static_cast<char>(0xC0 | c >> 6));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    // Drops the padding of a short name. The trim works on the whole text, so trailing spaces that
    // were there before the call go too.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
}

// "PICT0001.AVI" from the 8.3 name of a card directory entry.
std::string CardFileName(const DirFileEntry& entry) {
    std::string name;
    AppendLatin1(name, entry.name, kCardNameBytes);
    std::string extension;
    AppendLatin1(extension, entry.ext, kCardExtensionBytes);
    // A blank extension adds no dot: "CLIP" with three spaces gives "CLIP", not "CLIP.".
    if (!extension.empty()) {
        name += "." + extension;
    }
    return name;
}

// Makes a codec for one read and hands over its ownership. A failed allocation gives null instead
// of an exception, so callers test the pointer before they open a file.
template <class C>
std::unique_ptr<C> MakeTemporary() {
    return std::unique_ptr<C>(new (std::nothrow) C());
}

}  // namespace

// --- single file ----------------------------------------------------------------

int32_t MediaPlayCtrl::LoadFile(const std::filesystem::path& path) {
    ResetFileList();
    // OpenFile runs only after the header was accepted and the entry listed; a rejected AVI file
    // is not opened for play.
    if (m_nContainerType == CONTAINER_AVI && LoadAviFile(path)) {
        OpenFile(path);
    } else if (m_nContainerType == CONTAINER_CARD) {
        LoadCardFile(path);
    }
    return static_cast<int32_t>(m_fileList.size());
}

bool MediaPlayCtrl::LoadAviFile(const std::filesystem::path& path) {
    const auto codec = MakeTemporary<RMAVICodec>();
    if (!codec || static_cast<MediaDecoderInstance&>(*codec).Open(path, 1) != 0) {
        return false;
    }
    uint32_t size = 0;
    const RMDataPtr header = codec->ReadRecorderHeader(size);
    // The reader is closed before the header is checked. The header owns its buffer, so its bytes
    // stay readable after Close.
    static_cast<MediaDecoderInstance&>(*codec).Close();
    if (!header || size == 0) {
        return false;
    }
    // A header shorter than the current format passes only as version 4. The resolution byte is
    // tested only in a header of full length.
    if (size < kRMAviHeaderSize) {
        DebugPrint("MediaPlayCtrl::LoadFile - %s is Old RM AVI Header Format \n", Text(path));
        if (!IsVersion4Header(header.get(), size)) {
            return false;
        }
    } else if (header[kResolutionAt] == kUnlistedResolution) {
        return false;
    }
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(path, error);
    // A failed size query does not reject the file; it is listed with size 0.
    const uint16_t mib = error ? 0 : SizeInMiB(bytes);
    RMFileInfo entry{RMFileHeaderFrom(header.get()), ListFileInfo{path, mib, 0}};
    // Replaces what the recorder stored: the size comes from the file system and the lock flags
    // become 0.
    entry.header.sizeMiB = mib;
    entry.header.lockFlags = 0;
    m_fileList.push_back(std::move(entry));
    if (size < kRMAviHeaderSize) {
        DebugPrint("MediaPlayCtrl::LoadFile - %s is Old RM AVI Header Format Version 0400 \n", Text(path));
    }
    return true;
}

bool MediaPlayCtrl::LoadCardFile(const std::filesystem::path& path) {
    const auto codec = MakeTemporary<RMCardAVICodec>();
    if (!codec || static_cast<MediaDecoderInstance&>(*codec).Open(path, 1) != 0) {
        return false;
    }
    uint32_t size = 0;
    const RMDataPtr header = codec->ReadRecorderHeader(size);
    static_cast<MediaDecoderInstance&>(*codec).Close();
    // The length must match exactly, so the shorter version 4 header that LoadAviFile accepts is
    // refused for card clips.
    if (!header || size != kRMAviHeaderSize) {
        DebugPrint("%s is not RM AVI format \n", Text(path));
        return false;
    }
    m_fileList.push_back(RMFileInfo{RMFileHeaderFrom(header.get()), ListFileInfo{path, 0, 0}});
    return true;
}

// --- lists ------------------------------------------------------------------------

int32_t MediaPlayCtrl::LoadFileList(std::vector<std::filesystem::path> paths) {
    ResetFileList();
    // Card clips are listed from the card's directory by the folder overload, so a list of paths
    // yields nothing here.
    if (m_nContainerType == CONTAINER_CARD) {
        return 0;
    }
    // A single folder goes to the folder overload, whose rules differ: no archive test, and lock
    // flags 0 for the files found.
    if (paths.size() == 1 && IsFolderPath(paths.front())) {
        return LoadFileList(paths.front());
    }
    std::vector<FoundFile> found;
    for (std::filesystem::path& path : paths) {
        const std::optional<uint32_t> attributes = ReadFileAttributes(path);
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        // A path is skipped without a message when its attributes or size can't be read, or when
        // its archive attribute is clear.
        if (!attributes || error || (*attributes & FILE_ATTRIBUTE_ARCHIVE) == 0) {
            continue;
        }
        found.push_back(FoundFile{std::move(path), size, LockFlagsFromAttributes(*attributes)});
    }
    for (const FoundFile& file : found) {
        if (m_nContainerType == CONTAINER_QUICKTIME) {
            AddQuickTimeEntry(file);
        } else {
            AddAviEntry(file, true);
        }
    }
    FinishFileList();
    // WatchRemovableDrive reads the first entry, so the list must not be empty, and the sort in
    // FinishFileList has already settled which entry is first.
    if (!m_fileList.empty()) {
        WatchRemovableDrive();
    }
    return static_cast<int32_t>(m_fileList.size());
}

int32_t MediaPlayCtrl::LoadFileList(const std::filesystem::path& folder) {
    ResetFileList();
    if (m_nContainerType == CONTAINER_CARD) {
        LoadCardDirectory();
    } else {
        std::vector<ListFileInfo> scanned;
        // An empty search returns before FinishFileList. When files were found but none could be
        // listed, FinishFileList still runs and clears the play list.
        if (ScanFolder(folder, scanned) == 0) {
            return 0;  // the core's play list stays as it was
        }
        for (const ListFileInfo& match : scanned) {
            const FoundFile file{match.path, uint64_t{match.sizeHigh} << 32 | match.sizeLow, 0};
            if (m_nContainerType == CONTAINER_QUICKTIME) {
                AddQuickTimeEntry(file);
            } else {
                AddAviEntry(file, false);
            }
        }
    }
    FinishFileList();
    return static_cast<int32_t>(m_fileList.size());
}

int32_t MediaPlayCtrl::ScanFolder(const std::filesystem::path& folder, std::vector<ListFileInfo>& out) const {
    // PATH_MAX counts the closing zero byte, so PATH_MAX - 1 bytes is the longest path that
    // passes. The result is the size of out, including entries it held before the call.
    if (folder.native().size() >= PATH_MAX) {
        DebugPrint("MediaPlayCtrl::ScanFolder - the folder path is too long \n");
        return static_cast<int32_t>(out.size());
    }
    const char* extension = m_nContainerType == CONTAINER_QUICKTIME ? ".mov" : ".avi";
    for (const FolderEntry& entry : ListFolder(folder, extension)) {
        out.push_back(PlayEntry(entry.path, entry.size));
    }
    return static_cast<int32_t>(out.size());
}

// listForm: the list form keeps the file's lock flags in the entry; the folder
// form logs before it converts and lists headers with lock flags 0.
void MediaPlayCtrl::AddAviEntry(const FoundFile& file, bool listForm) {
    const auto codec = MakeTemporary<RMAVICodec>();
    MediaDecoderInstance* decoder = codec.get();
    if (!codec || decoder->Open(file.path, 1) != 0) {
        return;
    }
    const MediaVideoFormat* video = decoder->GetVideoFormat();
    // Only H.264 recordings are listed. The test comes before the header work, so files of another
    // format are not handed to ConvertJunkData.
    if (video == nullptr || video->codecId != MEDIA_VIDEO_H264) {
        decoder->Close();
        return;
    }
    uint32_t size = 0;
    const RMDataPtr header = codec->ReadRecorderHeader(size);
    RMFileInfo entry{{}, PlayEntry(file.path, file.size)};
    bool listed = false;
    if (!header || size == 0) {
        if (!listForm) {
            DebugPrint("MediaPlayCtrl::LoadFileList - %s doesn't have RM AVI header \n", Text(file.path));
        }
        // Without a stored header, ConvertJunkData gets the open codec and a header to fill. Two
        // results make the file listable; with any other, listed stays false and the file is
        // dropped.
        RMAviHeader built{};
        const int result = ConvertJunkData(file.path, *codec, built);
        if (result == JUNK_CONVERTED || result == JUNK_HEADER_IN_MEMORY) {
            entry.header = RMFileHeaderFrom(reinterpret_cast<const uint8_t*>(&built));
            if (listForm) {
                entry.header.lockFlags = file.lockFlags;
            }
            listed = true;
        }
        if (listForm) {
            DebugPrint("MediaPlayCtrl::LoadFileList - %s doesn't have RM AVI header \n", Text(file.path));
        }
    } else if (size < kRMAviHeaderSize) {
        if (!listForm) {
            DebugPrint("MediaPlayCtrl::LoadFileList - %s is Old RM AVI Header Format \n", Text(file.path));
        }
        if (IsVersion4Header(header.get(), size)) {
            entry.header = RMFileHeaderFrom(header.get());
            listed = true;
            DebugPrint("MediaPlayCtrl::LoadFileList - %s is Old RM AVI Header Format Version 0400 \n",
                       Text(file.path));
        }
    } else if (header[kResolutionAt] != kUnlistedResolution) {
        entry.header = RMFileHeaderFrom(header.get());
        listed = true;
    }
    // Listed and rejected files both pass here, so the reader is closed either way, once
    // ConvertJunkData no longer needs it.
    decoder->Close();
    if (!listed) {
        return;
    }
    entry.header.sizeMiB = SizeInMiB(file.size);
    // True when the header came from the file: its lock flags and group are replaced. A built
    // header keeps its group and, in the folder form, its own lock flags.
    if (header && size != 0) {
        entry.header.lockFlags = listForm ? file.lockFlags : 0;
        entry.header.group = 0;
    }
    m_fileList.push_back(std::move(entry));
}

void MediaPlayCtrl::AddQuickTimeEntry(const FoundFile& file) {
    const auto codec = MakeTemporary<RMTCodec>();
    MediaDecoderInstance* decoder = codec.get();
    if (!codec || decoder->Open(file.path, 1) != 0) {
        return;
    }
    // The search read the file's size and lock flags already.
    if (const std::optional<std::time_t> created = FileCreationTime(file.path)) {
        // The codec must still be open: the builder asks it for the video format and, at 1920 x
        // 1080, for its record. A file without a creation time gets no entry.
        const RMAviHeader built = BuildQuickTimeHeader(BuiltHeaderFile{*created, file.size, file.lockFlags}, *codec);
        m_fileList.push_back(
            RMFileInfo{RMFileHeaderFrom(reinterpret_cast<const uint8_t*>(&built)), PlayEntry(file.path, file.size)});
    }
    decoder->Close();
}

void MediaPlayCtrl::LoadCardDirectory() {
    for (const DirFileEntry& dirEntry : QDiskSystem::Instance().GetFileEntries()) {
        const std::string name = CardFileName(dirEntry);
        const auto codec = MakeTemporary<RMCardAVICodec>();
        MediaDecoderInstance* decoder = codec.get();
        // A clip is opened by its bare 8.3 name with 0 as second argument, where the loads by path
        // pass 1. A clip that fails is logged and skipped, and the rest are still listed.
        if (!codec || decoder->Open(name, 0) != 0) {
            DebugPrint("MediaPlayCtrl::LoadFileList - %s is not RM AVI format \n", name.c_str());
            continue;
        }
        uint32_t size = 0;
        RMDataPtr header = codec->ReadRecorderHeader(size);
        decoder->Close();
        if (!header || size != kRMAviHeaderSize) {
            DebugPrint("MediaPlayCtrl::LoadFileList - %s is not RM AVI format \n", name.c_str());
            continue;
        }
        // Set before RMFileHeaderFrom copies bytes 4 to 35, so the entry carries the directory's
        // ordinal and lock flags in place of the recorded ones.
        header[kOrdinalAt] = dirEntry.ordinal;
        header[kLockFlagsAt] = dirEntry.lock_flags;
        m_fileList.push_back(RMFileInfo{RMFileHeaderFrom(header.get()), ListFileInfo{name, dirEntry.file_size, 0}});
    }
}

void MediaPlayCtrl::FinishFileList() {
    m_fileCursor = 0;
    if (m_fileList.empty()) {
        ClearFileList();
        return;
    }
    // Sorted before the play list is copied from it, so both lists share one order and an index
    // names the same file in each.
    SortAndGroupFileList(m_fileList);
    std::vector<ListFileInfo> playList;
    playList.reserve(m_fileList.size());
    for (const RMFileInfo& entry : m_fileList) {
        playList.push_back(entry.file);
    }
    SetFileList(playList);
}

// Files on a removable disk: the card file system watches the disk, so that
// pulling it reports the card as removed.
void MediaPlayCtrl::WatchRemovableDrive() {
    if (m_nContainerType == CONTAINER_CARD) {
        return;
    }
    // Only the first entry's folder is tested, so a list spread over several disks starts at most
    // one watch.
    const std::filesystem::path folder = m_fileList.front().file.path.parent_path();
    if (IsRemovableDrive(folder)) {
        QDiskSystem::Instance().Init(folder.string(), CARD_INIT_WATCH);
    }
}

}  // namespace qlx
