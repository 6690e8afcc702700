/*
 * Searches a buffer byte by byte for the first NAL header that belongs to a coded picture, and
 * returns its fields with its offset.
 */
#include "engine/media/CodedPictureNal.h"

namespace qlx {
namespace {

constexpr uint8_t kForbiddenBit = 0x80;
constexpr int kRefIdcShift = 5;
constexpr uint8_t kRefIdcMask = 0x03;
constexpr uint8_t kTypeMask = 0x1F;
constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalIdrSlice = 5;
// The scan stops this many bytes before the end (a start code and a header byte).
constexpr size_t kScanTail = 5;

}  // namespace

std::optional<NalHeader> FindCodedPictureNal(const uint8_t* buffer, size_t length) noexcept {
    if (buffer == nullptr || length < kScanTail) {
        return std::nullopt;
    }
    // The length test above keeps this subtraction from wrapping. The last i is length - 6, so
    // buffer[i + 4] stays inside the buffer.
    for (size_t i = 0; i < length - kScanTail; ++i) {
        if (buffer[i] != 0 || buffer[i + 1] != 0 || buffer[i + 2] != 0 || buffer[i + 3] != 1) {
            continue;
        }
        const uint8_t byte = buffer[i + 4];
        const NalHeader nal{static_cast<uint8_t>(byte & kForbiddenBit),
                            static_cast<uint8_t>((byte >> kRefIdcShift) & kRefIdcMask),
                            static_cast<uint8_t>(byte & kTypeMask), i + 4};
        if (nal.forbiddenBit != 0) {
            continue;
        }
        // Header byte 0x65 gives nal_ref_idc 3 and type 5 and is taken; 0x67 gives type 7, and the
        // scan goes on.
        if (nal.nalUnitType == kNalSlice || (nal.nalUnitType == kNalIdrSlice && nal.nalRefIdc > 0)) {
            return nal;
        }
    }
    return std::nullopt;
}

}  // namespace qlx
