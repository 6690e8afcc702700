#pragma once
// Recorder AVI files for the media player's tests and samples, built with the
// test-only AVI builder: the recorder's layout (a second of video chunks, then
// its audio chunk), optionally without recorder header but with the recorder's
// data in "JUNK" chunks 65,536 bytes behind each audio chunk's header:
//
//   audio chunk | "JUNK" filler | "JUNK" {12 bytes, "RMD1", length, records} | next second
//
// The filler and the data chunk are not indexed, as the recorder writes them.
// Records: {tag, 32-bit size, payload}; "GPS1" payloads hold a GpsSample's
// byte 2 at 4 and its bytes 3 to 31 at 6, "GSR1" payloads a GSensorSample's
// bytes 2 to 7 at 4.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "formats/avi/AviBuilder.h"
#include "formats/core/RecorderData.h"

namespace qlx::test {

inline constexpr uint32_t kJunkDistance = 65536;

struct JunkRecord {
    std::string tag;  // "GPS1", "GSR1" or any other
    std::vector<uint8_t> payload;
};

// The data chunk behind one audio chunk.
struct JunkSecond {
    bool present = true;   // any JUNK chunk at the distance
    bool rmd1 = true;      // "RMD1" at byte 16
    std::optional<uint32_t> lengthField;  // a record-area length other than the records'
    std::vector<JunkRecord> records;
};

inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

inline std::vector<uint8_t> Gps1Payload(const GpsSample& sample) {
    uint8_t bytes[sizeof sample];
    std::memcpy(bytes, &sample, sizeof sample);
    std::vector<uint8_t> payload(6 + sizeof sample - 3, 0xEE);
    payload[4] = bytes[2];
    std::memcpy(payload.data() + 6, bytes + 3, sizeof sample - 3);
    return payload;
}

inline std::vector<uint8_t> Gsr1Payload(const GSensorSample& sample) {
    uint8_t bytes[sizeof sample];
    std::memcpy(bytes, &sample, sizeof sample);
    std::vector<uint8_t> payload(4 + sizeof sample - 2, 0xEE);
    std::memcpy(payload.data() + 4, bytes + 2, sizeof sample - 2);
    return payload;
}

inline std::vector<uint8_t> JunkDataPayload(const JunkSecond& second) {
    std::vector<uint8_t> area;
    for (const JunkRecord& record : second.records) {
        for (size_t i = 0; i < 4; ++i) {
            area.push_back(i < record.tag.size() ? static_cast<uint8_t>(record.tag[i]) : ' ');
        }
        PutLe32(area, static_cast<uint32_t>(record.payload.size()));
        area.insert(area.end(), record.payload.begin(), record.payload.end());
    }
    // The 24-byte head less the chunk's own 8: 8 bytes not read, "RMD1", length.
    std::vector<uint8_t> payload(16 + area.size(), 0);
    std::memcpy(payload.data() + 8, second.rmd1 ? "RMD1" : "RMD0", 4);
    const uint32_t length = second.lengthField.value_or(static_cast<uint32_t>(area.size()));
    for (int i = 0; i < 4; ++i) {
        payload[12 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    }
    std::copy(area.begin(), area.end(), payload.begin() + 16);
    return payload;
}

// Puts the JUNK chunks of junk[k] behind the k-th audio chunk of the layout.
inline std::vector<AviChunkSpec> WithJunkChunks(const std::vector<AviChunkSpec>& layout,
                                                const std::vector<JunkSecond>& junk) {
    std::vector<AviChunkSpec> chunks;
    size_t audio = 0;
    for (const AviChunkSpec& chunk : layout) {
        chunks.push_back(chunk);
        if (chunk.fourcc != Code("01wb")) {
            continue;
        }
        if (audio < junk.size() && junk[audio].present) {
            const size_t audioBytes = 8 + chunk.payload.size() + chunk.behind.size();
            AviChunkSpec filler;
            filler.fourcc = Code("JUNK");
            filler.payload.assign(kJunkDistance - audioBytes - 8, 0);
            filler.indexed = false;
            chunks.push_back(std::move(filler));
            AviChunkSpec data;
            data.fourcc = Code("JUNK");
            data.payload = JunkDataPayload(junk[audio]);
            data.indexed = false;
            chunks.push_back(std::move(data));
        }
        ++audio;
    }
    return chunks;
}

// Video frames that carry no picture but the NAL headers a reader looks at.
inline std::vector<std::vector<uint8_t>> PlaceholderH264(int frames, int gop, std::vector<bool>& keys) {
    std::vector<std::vector<uint8_t>> video;
    keys.clear();
    for (int i = 0; i < frames; ++i) {
        const bool key = i % gop == 0;
        std::vector<uint8_t> unit = {0, 0, 0, 1, static_cast<uint8_t>(key ? 0x65 : 0x41), 0x88};
        unit.resize(64 + static_cast<size_t>(i % 7), static_cast<uint8_t>(i));
        video.push_back(std::move(unit));
        keys.push_back(key);
    }
    return video;
}

}  // namespace qlx::test
