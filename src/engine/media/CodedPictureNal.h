#pragma once
// The first coded picture of an H.264 byte stream (4-byte start codes).

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qlx {

struct NalHeader {
    uint8_t forbiddenBit = 0;  // 0x80 of the header byte
    uint8_t nalRefIdc = 0;     // bits 5 and 6
    uint8_t nalUnitType = 0;   // bits 0 to 4
    size_t offset = 0;         // of the header byte in the buffer
};

// The header of the first NAL of type 1, or of type 5 with nal_ref_idc above 0,
// behind a 00 00 00 01 start code; NALs with the forbidden bit are passed over.
// Nothing when there is none.
std::optional<NalHeader> FindCodedPictureNal(const uint8_t* buffer, size_t length) noexcept;

}  // namespace qlx
