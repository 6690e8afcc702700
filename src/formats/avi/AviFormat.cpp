/*
 * Turns video codec ids and audio format codes into names and sample layouts, and tells whether an
 * H.264 payload starts with an IDR slice. The lookups index constant tables directly by id, so the
 * order of the entries is the mapping itself. An id outside a table gives an empty name or a zero
 * layout, never an error. The functions keep no state.
 */
#include "formats/avi/AviFormat.h"

#include <array>

namespace qlx {
namespace {

// The position is the codec id and must stay in step with kAviBitsPerPixel: id 15 is 4:2:0 here
// and 12 bits there.
constexpr std::array<const char*, 20> kVideoNames = {
    "none",
    "8 bit PseudoColor (dithering)",
    "8 bit StaticGray",
    "15 bit TrueColor (LE)",
    "16 bit TrueColor (LE)",
    "15 bit TrueColor (BE)",
    "16 bit TrueColor (BE)",
    "24 bit TrueColor (LE: bgr)",
    "32 bit TrueColor (LE: bgr-)",
    "24 bit TrueColor (BE: rgb)",
    "32 bit TrueColor (BE: -rgb)",
    "16 bit TrueColor (lut)",
    "32 bit TrueColor (lut)",
    "16 bit YUV 4:2:2 (packed, YUYV)",
    "16 bit YUV 4:2:2 (planar)",
    "12 bit YUV 4:2:0 (planar)",
    "MJPEG (AVI)",
    "JPEG (JFIF)",
    "16 bit YUV 4:2:2 (packed, UYVY)",
    "",
};

constexpr std::array<const char*, 8> kAudioNames = {
    "none",
    "8bit mono",
    "8bit stereo",
    "16bit mono (LE)",
    "16bit stereo (LE)",
    "16bit mono (BE)",
    "16bit stereo (BE)",
    "mp3 compressed audio",
};

// Runs parallel to kAudioNames. Byte order does not alter the layout, so codes 3 and 5 are both
// {1, 16}; mp3 has no fixed sample size and gives zeros like an unknown code.
constexpr std::array<AviAudioLayout, 8> kAudioLayouts = {{
    {0, 0}, {1, 8}, {2, 8}, {1, 16}, {2, 16}, {1, 16}, {2, 16}, {0, 0},
}};

constexpr uint8_t kNalForbiddenBit = 0x80;
constexpr uint8_t kNalTypeMask = 0x1F;
constexpr int kNalRefShift = 5;
constexpr uint8_t kNalRefMask = 0x03;
constexpr int kNalSlice = 1;
constexpr int kNalIdrSlice = 5;

}  // namespace

const char* AviVideoCodecName(int32_t codecId)
{
    return codecId >= 0 && codecId < static_cast<int32_t>(kVideoNames.size()) ? kVideoNames[codecId] : "";
}

const char* AviAudioFormatName(int32_t formatCode)
{
    return formatCode >= 0 && formatCode < static_cast<int32_t>(kAudioNames.size()) ? kAudioNames[formatCode]
                                                                                   : "";
}

AviAudioLayout AviAudioLayoutOf(int32_t formatCode)
{
    return formatCode >= 0 && formatCode < static_cast<int32_t>(kAudioLayouts.size()) ? kAudioLayouts[formatCode]
                                                                                     : AviAudioLayout{};
}

// Start codes come in both lengths (encoders put 3-byte codes before some NAL
// units), so a 00 00 01 is looked for and a preceding zero is simply passed over.
bool AviPayloadHasIdr(const uint8_t* data, size_t size)
{
    if (data == nullptr) {
        return false;
    }
    // Adding to i rather than subtracting from size keeps payloads under 4 bytes from wrapping
    // around.
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) {
            continue;
        }
        const uint8_t header = data[i + 3];
        // With the loop's own step this resumes at the header byte, just behind the start code.
        i += 2;
        if ((header & kNalForbiddenBit) != 0) {
            continue;
        }
        const int type = header & kNalTypeMask;
        const int reference = (header >> kNalRefShift) & kNalRefMask;
        // 0x65 is type 5 with reference 3 and gives true; 0x41 is type 1 and ends the scan with
        // false; 0x67, a parameter set, is passed over.
        if (type == kNalIdrSlice && reference != 0) {
            return true;
        }
        if (type == kNalSlice) {
            return false;
        }
    }
    return false;
}

}  // namespace qlx
