/*
 * Converts the recorder's time stamps and builds the time-sorted list of GPS log records on a
 * card. LoadGpsLog tries the card's files through ReadCardFileHead until one has a GPS log head,
 * lets ParseGpsLogTable pick the used pairs, and then reads each record through the same open
 * file. That file's window has to be moved along, since it limits what can be read.
 */
#include "formats/card/CardGpsLog.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "formats/card/CardDirectory.h"
#include "formats/card/QDiskSystem.h"
#include "platform/LocalTime.h"

namespace qlx {

int64_t UnpackTime6(const uint8_t stamp[6]) {
    std::tm fields{};
    // tm_year counts from 1900 and the stamp from 2000, so 24 becomes 124; tm_mon counts months
    // from 0.
    fields.tm_year = stamp[0] + 100;
    fields.tm_mon = stamp[1] - 1;
    fields.tm_mday = stamp[2];
    fields.tm_hour = stamp[3];
    fields.tm_min = stamp[4];
    fields.tm_sec = stamp[5];
    const auto seconds = LocalFieldsToTime(fields);
    return seconds ? static_cast<int64_t>(*seconds) : -1;
}

void PackTime6(int64_t seconds, uint8_t stamp[6]) {
    const auto fields = LocalFields(static_cast<std::time_t>(seconds));
    if (!fields) {
        std::memset(stamp, 0, 6);
        return;
    }
    // Adding 156 equals subtracting 100 modulo 256 without going negative: 2024 gives 280 % 256 =
    // 24, and 1999 gives 255.
    stamp[0] = static_cast<uint8_t>((fields->tm_year + 156) % 256);
    stamp[1] = static_cast<uint8_t>(fields->tm_mon + 1);
    stamp[2] = static_cast<uint8_t>(fields->tm_mday);
    stamp[3] = static_cast<uint8_t>(fields->tm_hour);
    stamp[4] = static_cast<uint8_t>(fields->tm_min);
    stamp[5] = static_cast<uint8_t>(fields->tm_sec);
}

bool GpsLogTimeLess(const GPSLOG_LIST& a, const GPSLOG_LIST& b) {
    // A stamp that cannot be converted counts as -1 and so comes before the real times, which
    // start around 2000.
    return UnpackTime6(a.time) < UnpackTime6(b.time);
}

// On success the file stays open with its window on the head, and the caller closes it; on failure
// it is closed here.
bool QDiskSystem::ReadCardFileHead(const DirFileEntry& entry, QDiskFileIO& file, std::vector<uint8_t>& head) {
    if (OpenCardFile(std::string_view(entry.name, sizeof entry.name), &file, 'r') != 0) {
        return false;
    }
    // The head is read as the card lies, also past a shorter file's end.
    const uint64_t start = file.WindowStart();
    // A card size of 0 means unknown and skips the check.
    if (m_cardSize != 0 && start + GPS_LOG_HEAD_BYTES > m_cardSize) {
        file.Close();
        return false;
    }
    file.SetWindow(start, GPS_LOG_HEAD_BYTES);
    head.assign(GPS_LOG_HEAD_BYTES, 0);
    if (file.Read(head.data(), GPS_LOG_HEAD_BYTES) != GPS_LOG_HEAD_BYTES ||
        std::memcmp(head.data(), "GPSL", 4) != 0) {
        file.Close();
        return false;
    }
    return true;
}

std::vector<GPSLOG_LIST> QDiskSystem::LoadGpsLog() {
    QDiskFileIO file(this);
    std::vector<uint8_t> head;
    bool found = false;
    // The loop runs over a copy, so a change to m_entries while files are being opened cannot
    // disturb it.
    const std::vector<DirFileEntry> entries = m_entries;
    for (const DirFileEntry& entry : entries) {
        if (ReadCardFileHead(entry, file, head)) {
            // The first file with a valid head is taken, and later ones are not looked at.
            found = true;
            break;
        }
    }
    if (!found) {
        return {};
    }
    const uint64_t start = file.WindowStart();
    // A record must lie on the card.
    const uint64_t limit = m_cardSize > start ? m_cardSize - start : 0;
    std::vector<std::pair<int64_t, GPSLOG_LIST>> keyed;
    // ParseGpsLogTable takes 0 as no limit. With a known card size the limit cannot be 0, because
    // ReadCardFileHead has already checked that the head fits behind start.
    for (const GpsLogRecordRef& ref : ParseGpsLogTable(head, m_cardSize != 0 ? limit : 0)) {
        // Records lie behind the head, outside the window ReadCardFileHead left, so it is widened
        // to the end of this record.
        file.SetWindow(start, ref.offset + GPS_RECORD_BYTES);
        uint8_t record[GPS_RECORD_BYTES];
        if (file.Seek(static_cast<int64_t>(ref.offset), FILEIO_SEEK_SET) < 0 ||
            file.Read(record, GPS_RECORD_BYTES) != GPS_RECORD_BYTES || record[GPS_RECORD_STATUS] != 'A') {
            // An unreadable record, or one whose status is not 'A', is dropped and the rest still
            // count.
            continue;
        }
        GPSLOG_LIST item{};
        std::memcpy(item.time, record + GPS_RECORD_TIME, sizeof item.time);
        item.offset = static_cast<uint32_t>(ref.offset);
        item.length = ref.length;
        keyed.emplace_back(UnpackTime6(item.time), item);
    }
    file.Close();
    // Each stamp converted once; equal times keep no defined order.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GPSLOG_LIST> list;
    list.reserve(keyed.size());
    for (const auto& entry : keyed) {
        list.push_back(entry.second);
    }
    return list;
}

}  // namespace qlx
