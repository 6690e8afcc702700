/*
 * Copies what a reader hands out into plain vectors, so that tests can compare payloads after the
 * reader has moved on or is gone. The two ReadAll functions start wherever the reader stands, pass
 * one frame pointer back in on each turn, copy the result through TakeVideo or TakeAudio, and
 * release the frame once at the end. The remaining helpers turn bytes into text, into a file or
 * into a number.
 */
#pragma once
// Helpers shared by the AVI tests: reading every frame of an open reader, hex
// texts, writing a built file to a temporary folder.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/FileBytes.h"
#include "fixtures/TempDir.h"
#include "formats/avi/AVIDec.h"
#include "formats/core/MediaFrame.h"
#include "formats/core/RecorderData.h"

namespace qlx::test {

struct VideoRead {
    std::vector<uint8_t> data;
    uint32_t flags = 0;
    int64_t ptsNs = 0;
    int32_t frameIndex = 0;
};

struct AudioRead {
    std::vector<uint8_t> data;
    int64_t ptsNs = 0;
    // Empty when the chunk has no user record or one shorter than the head; userData then stays
    // empty too.
    std::optional<AudioUserRecordHead> userHead;
    std::vector<uint8_t> userData;
};

inline VideoRead TakeVideo(const MediaVideoFrame& frame)
{
    return {std::vector<uint8_t>(frame.data, frame.data + frame.size), frame.flags, frame.ptsNs, frame.frameIndex};
}

// Every video frame the reader still gives, through the allocating read.
inline std::vector<VideoRead> ReadAllVideo(MediaDecoderInstance& reader, size_t limit = 100000)
{
    std::vector<VideoRead> frames;
    MediaVideoFrame* frame = nullptr;
    // The limit is tested before the read, so stopping there takes no further frame from the
    // reader.
    while (frames.size() < limit && reader.ReadNextVideoFrame(&frame) != nullptr) {
        frames.push_back(TakeVideo(*frame));
    }
    reader.ReleaseVideoFrame(frame);
    return frames;
}

inline AudioRead TakeAudio(const MediaAudioFrame& frame)
{
    AudioRead read{std::vector<uint8_t>(frame.data, frame.data + frame.size), frame.ptsNs, std::nullopt, {}};
    if (frame.userData != nullptr && frame.userSize >= sizeof(AudioUserRecordHead)) {
        AudioUserRecordHead head;
        // Copied rather than cast, since a byte pointer promises no alignment for the struct.
        std::memcpy(&head, frame.userData, sizeof head);
        read.userHead = head;
        read.userData.assign(frame.userData + sizeof head, frame.userData + frame.userSize);
    }
    return read;
}

inline std::vector<AudioRead> ReadAllAudio(MediaDecoderInstance& reader, size_t limit = 100000)
{
    std::vector<AudioRead> chunks;
    MediaAudioFrame* frame = nullptr;
    while (chunks.size() < limit && reader.ReadAudioFrame(&frame) != nullptr) {
        chunks.push_back(TakeAudio(*frame));
    }
    reader.ReleaseAudioFrame(frame);
    return chunks;
}

inline std::string Hex(const uint8_t* data, size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 15]);
    }
    return text;
}

inline std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

inline std::filesystem::path WriteTemp(const fixtures::TempDir& dir, const std::string& name,
                                       const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path file = dir / name;
    fixtures::WriteFileBytes(file, bytes);
    return file;
}

// Least significant byte first, whatever the host's order: 58 02 00 00 gives 0x258, which is 600.
// Each byte is widened before its shift, so the top one cannot land in a sign bit.
inline uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

}  // namespace qlx::test
