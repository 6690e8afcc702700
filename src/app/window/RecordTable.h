#pragma once
// The recording table of an opened source: one entry per file of the engine's
// list, in list order, with start and end times, the position on the
// continuous play clock of its group and the fields the window's lists read.
// A group is a run of files that follow each other without a gap of more than
// two seconds, none after the first repairable, with one HdrByte28 and all or
// none of them locked.
//
// BuildRecordTable is pure: the open job builds the table on its worker and
// publishes it to the window in one step on the GUI thread.

#include "engine/media/RMFileInfo.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace qlx::ui {

inline constexpr uint8_t kLockBits = RM_LOCK_READONLY | RM_LOCK_SYSTEM;
inline constexpr int64_t kMaxGroupGapSeconds = 2;
inline constexpr double kPlayStartFraction = 0.1;

struct RecTableEntry {
    int64_t StartTime = 0;
    int64_t EndTime = 0;    // 0 when the file has no frames
    int64_t PlayStart = 0;
    int64_t PlayEnd = 0;
    double FracSec = 0.0;
    int32_t GroupFirst = 0;  // own index on a group's first entry and on the last entry
    int32_t GroupNo = 0;
    uint8_t LockFlags = 0;
    uint8_t HdrByte16 = 0;
    double Duration = 0.0;
    uint8_t Repairable = 0;
    uint8_t ResCode = 0;
    uint16_t SizeMB = 0;
    uint8_t HdrByte28 = 0;
    uint32_t FrameCount = 0;
    uint8_t FrameRate = 0;

    bool IsLocked() const { return (LockFlags & kLockBits) != 0; }
};

// The file-list row's mark: the last locked or repairable entry decides the
// text (locked wins within one entry); both flags are kept.
enum class RowMark { None, Locked, Repairable };

struct RecordTable {
    std::vector<RecTableEntry> entries;
    RowMark mark = RowMark::None;
    bool hasLocked = false;
    bool hasRepairable = false;
    // "Length" and "Estimated Size" of the source's row: summed over the
    // entries that have frames; empty when none has.
    std::string lengthText;
    std::string sizeText;
};

// The recorder's {year - 2000, month, day, hour, minute, second} as local time
// (mktime, daylight saving left to the C library); 0 when not representable.
int64_t RecorderTimeToTime(const RecorderTimeStamp& stamp);

// The table of the entries; empty entries when the source has none.
RecordTable BuildRecordTable(const std::vector<RMFileInfo>& files);

}  // namespace qlx::ui
