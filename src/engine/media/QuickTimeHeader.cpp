/*
 * Builds the general recorder header first and then overrides its resolution code for one kind of
 * full HD recording. The path overload reads the file's facts and passes them to the other, which
 * needs the codec open.
 */
#include "engine/media/QuickTimeHeader.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "engine/media/BuiltHeader.h"

namespace qlx {
namespace {

constexpr int32_t kFullHdWidth = 1920;
constexpr int32_t kFullHdHeight = 1080;
constexpr uint32_t kWideRecordSize = 4;

bool HasWideRecord(RMTCodec& object) {
    uint32_t size = 0;
    const RMDataPtr record = object.ReadRecorderHeader(&size);
    if (!record || size != kWideRecordSize) {
        return false;
    }
    // The value is little-endian: bytes 0x80 0x00 give 128, which is in the list.
    const uint16_t value = static_cast<uint16_t>(record[0] | record[1] << 8);
    return std::ranges::find(kQuickTimeWideValues, value) != std::end(kQuickTimeWideValues);
}

}  // namespace

int BuildQuickTimeHeader(const std::filesystem::path& path, RMTCodec& object, RMAviHeader& header) {
    const std::optional<BuiltHeaderFile> facts = ReadBuiltHeaderFile(path);
    if (!facts) {
        return -1;
    }
    header = BuildQuickTimeHeader(*facts, object);
    return 0;
}

RMAviHeader BuildQuickTimeHeader(const BuiltHeaderFile& facts, RMTCodec& object) {
    RMAviHeader header = BuildRecorderHeader(facts, object);
    const MediaVideoFormat* video = object.GetVideoFormat();
    // The record is read only when the frame size matches, as the last test.
    if (video != nullptr && video->width == kFullHdWidth && video->height == kFullHdHeight && HasWideRecord(object)) {
        header.resolution = kQuickTimeWideResolution;
    }
    return header;
}

}  // namespace qlx
