#pragma once
// Snapshot JPEG files from a compressed JPEG picture:
//   SaveJpegWithGps: SOI, a JFIF APP0, an EXIF APP1 with the GPS position and
//     speed (a fixed 180-byte layout), the standard Huffman tables, then the
//     picture from its first segment after SOI and its leading APPn/COM
//     segments (the encoder's own tables follow and are the ones used);
//   SaveJPEG2: the picture unchanged;
//   SaveJPEG: a fixed JFIF header with the standard Huffman tables, then the
//     picture from the same segment on.
// Each file is written to a temporary file beside it and renamed into place, so
// a failed snapshot leaves no partial file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "engine/player/FrameDescriptor.h"

namespace qlx {

inline constexpr std::size_t kJfifApp0Size = 18;
inline constexpr uint16_t kGpsApp1Length = 180;                    // the APP1 length field
inline constexpr std::size_t kGpsApp1Size = 2 + kGpsApp1Length;    // with its marker
inline constexpr std::size_t kStandardDhtSize = 420;
inline constexpr std::size_t kSaveJpegHeaderSize = 440;
// Offsets in the TIFF block of the APP1.
inline constexpr uint32_t kGpsIfdOffset = 26;
inline constexpr uint32_t kLatitudeOffset = 116;
inline constexpr uint32_t kLongitudeOffset = 140;
inline constexpr uint32_t kSpeedOffset = 164;
inline constexpr uint16_t kGpsEntryCount = 7;
inline constexpr uint32_t kSecondsDenominator = 100;  // seconds kept in hundredths
inline constexpr uint32_t kSpeedDenominator = 10;

// A coordinate as degrees, minutes and hundredths of a second of its
// absolute value.
struct GpsDms {
    uint32_t degrees = 0;
    uint32_t minutes = 0;
    uint32_t hundredthsOfSecond = 0;
};
GpsDms ToDms(double degrees);

// The APP1 segment (marker FF E1 first) with the GPS tags of the values.
std::array<uint8_t, kGpsApp1Size> BuildGpsApp1(double latitude, double longitude, double speedKmh);

// The offset of the first segment after SOI and the leading APPn and COM
// segments; nothing when the bytes are no JPEG or no segment follows them.
std::optional<std::size_t> JpegBodyOffset(std::span<const uint8_t> jpeg);

// DHT segment of the four tables of ITU-T T.81 Annex K.3.
const std::array<uint8_t, kStandardDhtSize>& StandardHuffmanTables();

// frame.data and frame.fsize: the JPEG picture; its latitude, longitude and
// speed go into the EXIF block. 0 written, -1 creating or writing failed (or
// no JPEG picture), 1 closing failed.
int SaveJpegWithGps(const _frame_t& frame, const std::filesystem::path& path);
bool SaveJPEG2(std::span<const uint8_t> picture, const std::filesystem::path& path);
bool SaveJPEG2(const uint8_t* data, uint32_t size, const std::filesystem::path& path);
bool SaveJPEG(std::span<const uint8_t> picture, const std::filesystem::path& path);
bool SaveJPEG(const uint8_t* data, uint32_t size, const std::filesystem::path& path);

}  // namespace qlx
