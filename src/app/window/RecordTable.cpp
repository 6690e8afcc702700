/*
 * Turns the engine's file list into the recording table in one pass. Each header becomes an entry,
 * marks the row, and is then compared with the entry before it to either continue that group's
 * play clock or start a new group. Totals are written last, because they need every entry's start
 * and end time.
 */
#include "app/window/RecordTable.h"

#include "platform/LocalTime.h"

#include <cmath>
#include <cstdio>

namespace qlx::ui {
namespace {

constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;
constexpr int kYearBase = 100;  // tm_year of 2000

// 1234 frames at rate 30 last 41.13 seconds: EndTime is the start plus 41 and FracSec keeps 0.13.
// Without frames both stay 0.
RecTableEntry EntryFromFile(const RMFileInfo& file) {
    const RMFileHeader& h = file.header;
    RecTableEntry e;
    e.StartTime = RecorderTimeToTime(h.startTime);
    e.FrameCount = h.frameCount;
    e.FrameRate = h.frameRate;
    e.LockFlags = h.lockFlags;
    e.HdrByte16 = h.ordinal;
    e.ResCode = h.resolution;
    e.Repairable = h.noFrames;
    e.SizeMB = h.sizeMiB;
    e.HdrByte28 = static_cast<uint8_t>(h.group & 0xFF);
    // A rate of 0 gives a length of 0 rather than a division by zero.
    const double seconds = e.FrameRate == 0 ? 0.0 : static_cast<double>(e.FrameCount) / e.FrameRate;
    if (e.FrameCount != 0) {
        e.EndTime = e.StartTime + static_cast<int64_t>(seconds);
        e.FracSec = seconds - std::floor(seconds);
    }
    return e;
}

int64_t WholeSeconds(const RecTableEntry& e) {
    return e.FrameRate == 0 ? 0 : static_cast<int64_t>(e.FrameCount / e.FrameRate);
}

void MakeGroupStart(RecTableEntry& e, int32_t index, int32_t group) {
    e.PlayStart = e.StartTime;
    e.PlayEnd = e.FrameCount == 0 ? 0 : e.PlayStart + WholeSeconds(e);
    e.GroupFirst = index;
    e.GroupNo = group;
}

bool StartsNewGroup(const RecTableEntry& p, const RecTableEntry& n) {
    // A started second of the previous file counts as used. If it ends at :41 with a fraction, a
    // start at :44 gives a gap of 2 and stays in the group, while :45 gives 3 and opens a new one.
    // A previous file without frames has end time 0, so the gap is the whole start time.
    const int64_t gap = n.StartTime - p.EndTime - (p.FracSec > 0.0 ? 1 : 0);
    return gap > kMaxGroupGapSeconds || n.Repairable != 0 || n.HdrByte28 != p.HdrByte28;
}

void MarkRow(RecordTable& table, const RecTableEntry& e) {
    if (e.IsLocked()) {
        table.mark = RowMark::Locked;
        table.hasLocked = true;
    } else if (e.Repairable != 0) {
        table.mark = RowMark::Repairable;
        table.hasRepairable = true;
    }
}

void WriteTotals(RecordTable& table) {
    double total = 0.0;
    double size = 0.0;
    bool anyFrames = false;
    for (RecTableEntry& e : table.entries) {
        e.Duration = std::difftime(static_cast<std::time_t>(e.EndTime), static_cast<std::time_t>(e.StartTime));
        // Entries without frames stay out of the sums, as their end time of 0 would subtract the
        // whole start time.
        if (e.FrameCount == 0) continue;
        anyFrames = true;
        total += e.Duration;
        size += e.SizeMB;
    }
    if (!anyFrames) return;
    char text[64];
    if (total > 0.0) {
        const auto t = static_cast<long long>(total);
        // A total of 3725 seconds reads 01:02:05.
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", t / kSecondsPerHour,
                      t % kSecondsPerHour / kSecondsPerMinute, t % kSecondsPerMinute);
        table.lengthText = text;
        std::snprintf(text, sizeof text, "%lld MB", static_cast<long long>(size));
        table.sizeText = text;
    } else {
        // Reached when frames exist but no file lasts a full second, such as 20 frames at rate 30.
        table.lengthText = "00:00:00";
        table.sizeText = "1 MB";
    }
}

}  // namespace

int64_t RecorderTimeToTime(const RecorderTimeStamp& stamp) {
    std::tm fields{};
    fields.tm_year = stamp.year + kYearBase;
    fields.tm_mon = stamp.month - 1;
    fields.tm_mday = stamp.day;
    fields.tm_hour = stamp.hour;
    fields.tm_min = stamp.minute;
    fields.tm_sec = stamp.second;
    return LocalFieldsToTime(fields).value_or(0);
}

RecordTable BuildRecordTable(const std::vector<RMFileInfo>& files) {
    RecordTable table;
    table.entries.reserve(files.size());
    int32_t group = 0;
    for (const RMFileInfo& file : files) {
        const auto index = static_cast<int32_t>(table.entries.size());
        RecTableEntry n = EntryFromFile(file);
        MarkRow(table, n);
        if (index == 0) {
            MakeGroupStart(n, index, group);
        } else {
            const RecTableEntry& p = table.entries.back();
            bool fresh = StartsNewGroup(p, n);
            if (!fresh) {
                // The clock runs on from the previous entry, not from the file's own start. After
                // a PlayEnd of 100, a file of 41.13 seconds plays from 101 to 142.
                n.PlayStart = p.PlayEnd + (n.FracSec >= kPlayStartFraction ? 1 : 0);
                n.PlayEnd = n.PlayStart + WholeSeconds(n);
                // A change of lock state also splits the group; MakeGroupStart then overwrites the
                // clock and group values set here.
                fresh = p.IsLocked() != n.IsLocked();
                n.GroupFirst = 0;
                n.GroupNo = group;
            }
            if (fresh) MakeGroupStart(n, index, ++group);
        }
        table.entries.push_back(n);
    }
    if (table.entries.empty()) return table;
    table.entries.back().GroupFirst = static_cast<int32_t>(table.entries.size() - 1);
    WriteTotals(table);
    return table;
}

}  // namespace qlx::ui
