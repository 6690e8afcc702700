#pragma once
// The walk of the record area of one JUNK chunk ({4-byte tag, 32-bit size,
// payload} records without padding) into the recorder's sample records, and
// the time indexes the records of one chunk get. Header-only, so that the fuzz
// target of the walk needs nothing else.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "formats/core/FourCC.h"
#include "formats/core/RecorderData.h"

namespace qlx {

// Records of each sort taken at most.
inline constexpr uint32_t kJunkMaxRecords = 65535;
inline constexpr uint32_t kJunkTimeIndexMax = 0xFFFF;

using JunkGpsRecord = std::array<uint8_t, kGpsSampleSize>;
using JunkGSensorRecord = std::array<uint8_t, kGSensorSampleSize>;

struct JunkRecords {
    std::vector<JunkGpsRecord> gps;
    std::vector<JunkGSensorRecord> gsensor;
    uint32_t junkChunks = 0;
};

namespace junk_detail {

inline constexpr uint32_t kGsr1Tag = FourCC("GSR1");
inline constexpr uint32_t kGps1Tag = FourCC("GPS1");
inline constexpr size_t kRecordHeadSize = 8;
// Where a record's payload bytes land in the sample records.
inline constexpr size_t kGSensorPayloadAt = 4;
inline constexpr size_t kGSensorValuesAt = 2;
inline constexpr size_t kGSensorValueBytes = 6;
inline constexpr size_t kGpsStatusPayloadAt = 4;
inline constexpr size_t kGpsStatusAt = 2;
inline constexpr size_t kGpsRestPayloadAt = 6;
inline constexpr size_t kGpsRestAt = 3;
inline constexpr size_t kGpsRestBytes = 29;

inline uint32_t LoadLe32(const uint8_t* bytes) noexcept {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Copies count payload bytes from at on; zeros where the payload ends.
inline void CopyPayload(std::span<const uint8_t> payload, size_t at, uint8_t* out, size_t count) noexcept {
    for (size_t i = 0; i < count; ++i) {
        out[i] = at + i < payload.size() ? payload[at + i] : 0;
    }
}

}  // namespace junk_detail

// Takes the "GPS1" and "GSR1" records of an area while 8 bytes of a head remain
// and the payload fits in what remains; other tags are passed over.
inline void TakeJunkRecords(std::span<const uint8_t> area, JunkRecords& out) {
    using namespace junk_detail;
    size_t at = 0;
    while (area.size() - at >= kRecordHeadSize) {
        const uint32_t tag = LoadLe32(area.data() + at);
        const uint32_t size = LoadLe32(area.data() + at + 4);
        if (size > area.size() - at - kRecordHeadSize) {
            break;
        }
        const std::span<const uint8_t> payload = area.subspan(at + kRecordHeadSize, size);
        if (tag == kGsr1Tag && out.gsensor.size() < kJunkMaxRecords) {
            JunkGSensorRecord& record = out.gsensor.emplace_back();
            record.fill(0);
            CopyPayload(payload, kGSensorPayloadAt, record.data() + kGSensorValuesAt, kGSensorValueBytes);
        } else if (tag == kGps1Tag && out.gps.size() < kJunkMaxRecords) {
            JunkGpsRecord& record = out.gps.emplace_back();
            record.fill(0);
            CopyPayload(payload, kGpsStatusPayloadAt, record.data() + kGpsStatusAt, 1);
            CopyPayload(payload, kGpsRestPayloadAt, record.data() + kGpsRestAt, kGpsRestBytes);
        }
        at += kRecordHeadSize + size;
    }
}

// The records from first on (one chunk's, of one sort) spread over the second
// of video before the chunk: max(0, v - r) + r * i / n, saturated at 65,535 and
// stored big-endian like the recorder's own time indexes.
template <class Records>
void GiveJunkTimeIndexes(Records& records, size_t first, int64_t videoFrames, int64_t rate) {
    if (first >= records.size()) {
        return;
    }
    const auto n = static_cast<int64_t>(records.size() - first);
    const int64_t base = std::max<int64_t>(0, videoFrames - rate);
    for (int64_t i = 0; i < n; ++i) {
        const int64_t index = std::clamp<int64_t>(base + rate * i / n, 0, kJunkTimeIndexMax);
        uint8_t* record = records[first + static_cast<size_t>(i)].data();
        record[0] = static_cast<uint8_t>(index >> 8);
        record[1] = static_cast<uint8_t>(index);
    }
}

}  // namespace qlx
