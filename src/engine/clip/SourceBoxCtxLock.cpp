// The unlock and the delete of recordings (jobs AVI_EVENT_UNLOCK_BY_GROUP and
// AVI_EVENT_DELETE_BY_GROUP): on a recorder card through its lock map and clip
// headers, otherwise through the file system.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "engine/clip/SourceBoxCtx.h"
#include "engine/media/MediaPlayCtrl.h"
#include "formats/card/QDiskFileIO.h"
#include "formats/card/QDiskSystem.h"
#include "platform/DebugLog.h"
#include "platform/FileAttributes.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

// Either bit alone makes a clip count as locked.
constexpr uint32_t kLockBits = LOCK_BIT_USER | LOCK_BIT_EVENT;
constexpr uint32_t kUnlockAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;

// Byte 1 of the ordinal's lock-map record becomes 0 when it holds a lock bit.
void ClearLock(uint8_t* lockMap, uint8_t ordinal) {
    uint8_t& flags = lockMap[size_t{ordinal} * sizeof(LockMapRecord) + 1];
    if ((flags & kLockBits) != 0) {
        flags = 0;
    }
}

}  // namespace

// Files are unlocked by their attributes, a card by its lock map. Other containers have nothing to
// unlock here and count as success.
bool CSourceBoxCtx::FATUnlockByGroup() {
    switch (m_run.containerType) {
    case CONTAINER_AVI:
    case CONTAINER_QUICKTIME:
        return UnlockFiles();
    case CONTAINER_CARD:
        return UnlockCard();
    default:
        return true;
    }
}

// Runs change on the file of every job entry while the job runs; the job ends
// with WM_KV_JOB_DONE when no change failed.
bool CSourceBoxCtx::ForEachJobFile(const std::function<bool(const std::filesystem::path&)>& change) {
    if (m_run.list.empty()) {
        return false;
    }
    // A failed change is counted and the remaining files are still tried: one failure among ten
    // files leaves nine changed, yet the result is false and no end message is posted.
    int failures = 0;
    for (const JobEntry& job : m_run.job.entries) {
        for (int32_t i = 0; i < job.count && IsRunning(); ++i) {
            // The sum is formed in 64 bits so that it cannot overflow. An index without an entry
            // is skipped and is no failure.
            if (const RMFileInfo* entry = EntryAt(int64_t{job.first} + i); entry != nullptr && !change(entry->file.path)) {
                ++failures;
            }
        }
    }
    if (failures > 0) {
        return false;
    }
    PostEnd(WM_KV_JOB_DONE);
    return true;
}

bool CSourceBoxCtx::UnlockFiles() {
    return ForEachJobFile([this](const std::filesystem::path& path) {
        const std::optional<uint32_t> attributes = m_run.attr->Read(path);
        // Attributes that cannot be read and files with neither bit set are left as they are,
        // without counting as failures.
        if (!attributes || (*attributes & kUnlockAttributes) == 0) {
            return true;
        }
        // Only these two bits go: a file marked read-only and archive keeps its archive bit.
        if (!m_run.attr->Write(path, *attributes & ~kUnlockAttributes)) {
            DebugPrint("CSourceBoxCtx::FATUnlockByGroup - %s cannot be unlocked: %s \n", path.c_str(),
                       std::strerror(errno));
            return false;
        }
        return true;
    });
}

// Changes the map in memory for all the job's clips and writes it once at the end, so the card
// sees either the old map or one write of the new one.
bool CSourceBoxCtx::UnlockCard() {
    uint8_t* lockMap = m_workBuffer.data();
    const uint64_t at = m_disk.GetLockMapOffset();
    if (!ReadSectors(at, lockMap, LOCK_MAP_BYTES)) {
        DebugPrint("CSourceBoxCtx::FATUnlockByGroup - the lock map cannot be read: %s \n", std::strerror(errno));
        return false;
    }
    // The card is dismounted before its sectors are written directly.
    if (!DismountCard()) {
        return false;
    }
    for (const JobEntry& job : m_run.job.entries) {
        for (int32_t i = 0; i < job.count; ++i) {
            if (const RMFileInfo* entry = EntryAt(int64_t{job.first} + i)) {
                ClearLock(lockMap, entry->header.ordinal);
            }
        }
    }
    // The last chance to stop: the loop above touched only memory, so nothing has to be undone.
    if (!IsRunning()) {
        PostEnd(WM_KV_JOB_DONE);  // stopped: the lock map stays as it was
        return true;
    }
    if (!WriteSectors(at, lockMap, LOCK_MAP_BYTES, at, at + LOCK_MAP_BYTES)) {
        DebugPrint("CSourceBoxCtx::FATUnlockByGroup - the lock map cannot be written: %s \n", std::strerror(errno));
        return false;
    }
    CStoReader::Close();
    PostEnd(WM_KV_JOB_DONE);
    return true;
}

bool CSourceBoxCtx::FATDelByGroup() {
    return m_run.containerType == CONTAINER_CARD ? DeleteCard() : DeleteFiles();
}

bool CSourceBoxCtx::DeleteFiles() {
    return ForEachJobFile([](const std::filesystem::path& path) {
        std::error_code error;
        // The error_code overload does not throw. It returns false for a missing file as well,
        // with error unset, so a file already gone counts as a failure.
        if (!std::filesystem::remove(path, error)) {
            DebugPrint("CSourceBoxCtx::FATDelByGroup - %s cannot be deleted: %s \n", path.c_str(),
                       error ? error.message().c_str() : "no such file");
            return false;
        }
        return true;
    });
}

// Works clip by clip: UnlockClip writes the map if the clip was locked, then the clip's first
// sector is overwritten with zeros. Clips finished before a stop or a failure stay deleted.
bool CSourceBoxCtx::DeleteCard() {
    if (!DismountCard()) {
        return false;
    }
    uint8_t* lockMap = m_workBuffer.data();
    const uint64_t at = m_disk.GetLockMapOffset();
    if (!ReadSectors(at, lockMap, LOCK_MAP_BYTES)) {
        DebugPrint("CSourceBoxCtx::FATDelByGroup - the lock map cannot be read: %s \n", std::strerror(errno));
        CStoReader::Close();
        return false;
    }
    // The zero sector lies right behind the lock map in the same work buffer, because the map must
    // survive the whole loop. The buffer needs room for LOCK_MAP_BYTES plus one sector.
    uint8_t* zeros = m_workBuffer.data() + LOCK_MAP_BYTES;
    std::memset(zeros, 0, SECTOR_SIZE);
    // Each clip loses its lock before its header: a job stopped or failing
    // between the two leaves the clip unlocked and whole.
    for (const JobEntry& job : m_run.job.entries) {
        for (int32_t i = 0; i < job.count; ++i) {
            if (!IsRunning()) {
                CStoReader::Close();
                PostEnd(WM_KV_JOB_DONE);
                return true;
            }
            const RMFileInfo* entry = EntryAt(int64_t{job.first} + i);
            // Progress is posted for an index without an entry too, so the owner's count still
            // moves on.
            if (entry == nullptr) {
                Post(WM_KV_JOB_PROGRESS);
                continue;
            }
            if (!UnlockClip(lockMap, at, entry->header.ordinal)) {
                DebugPrint("CSourceBoxCtx::FATDelByGroup - the lock map cannot be written: %s \n",
                           std::strerror(errno));
                CStoReader::Close();
                return false;
            }
            // The directory entry and the clip's data stay: only its AVI header goes.
            QDiskFileIO clip(&m_disk);
            if (clip.Open(std::u16string(entry->file.path.u16string()), u"w") == 0) {
                DebugPrint("CSourceBoxCtx::FATDelByGroup Open File %s Failed...\n", entry->file.path.c_str());
                continue;
            }
            // The conditions run left to right, so nothing is written unless the seek to the first
            // sector succeeded. A short write counts as a failure.
            if (!IsRunning() || clip.SeekSector(0, FILE_BEGIN) == 0 ||
                clip.Write(zeros, SECTOR_SIZE) != static_cast<int32_t>(SECTOR_SIZE)) {
                DebugPrint("CSourceBoxCtx::FATDelByGroup - the header of %s cannot be cleared: %s \n",
                           entry->file.path.c_str(), std::strerror(errno));
                CStoReader::Close();
                return false;
            }
            clip.Close();
            Post(WM_KV_JOB_PROGRESS);
        }
    }
    CStoReader::Close();
    PostEnd(WM_KV_JOB_DONE);
    return true;
}

// Compares the flag byte before and after ClearLock and writes only on a change: of three clips
// with one locked, the card gets a single map write.
bool CSourceBoxCtx::UnlockClip(uint8_t* lockMap, uint64_t at, uint8_t ordinal) {
    const uint8_t before = lockMap[size_t{ordinal} * sizeof(LockMapRecord) + 1];
    ClearLock(lockMap, ordinal);
    if (lockMap[size_t{ordinal} * sizeof(LockMapRecord) + 1] == before) {
        return true;
    }
    // The whole map goes out, with the changes made for earlier clips still in it.
    return WriteSectors(at, lockMap, LOCK_MAP_BYTES, at, at + LOCK_MAP_BYTES);
}

}  // namespace qlx
