/*
 * Builds snapshot files by putting new headers in front of a compressed picture, without decoding
 * it. JpegBodyOffset finds where the picture's leading APPn and COM segments end; SaveJpegWithGps
 * and SaveJPEG write their own start marker, JFIF block and Huffman tables, then the picture from
 * that offset. BuildGpsApp1 fills the fixed-size EXIF block, whose internal offsets are constants
 * that must agree with one another. SaveJPEG2 skips all this and passes the bytes through.
 * WriteSnapshotFile does the output for all of them, and its result becomes the return value and
 * the message.
 */
#include "engine/output/SnapshotJpeg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/output/SnapshotFile.h"

namespace qlx {
namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kFirstApp = 0xE0;
constexpr uint8_t kLastApp = 0xEF;
constexpr uint8_t kCom = 0xFE;
constexpr uint8_t kFirstRst = 0xD0;
// Marker codes below this one are not accepted as the start of the picture's body.
constexpr uint8_t kFirstSegment = 0xC0;

constexpr std::size_t kHuffmanCounts = 16;

// One table as a DHT segment stores it. The high half of classAndId is 0 for DC and 1 for AC, the
// low half is the table id. counts[i] is the number of codes that are i + 1 bits long, and values
// lists the symbols in order of code length.
struct HuffmanTable {
    uint8_t classAndId;
    std::array<uint8_t, kHuffmanCounts> counts;
    // Sized for the AC tables; the DC tables fill 12 entries and leave the rest zero.
    std::array<uint8_t, 162> values;  // the first sum(counts) are used
};

constexpr HuffmanTable kDcLuminance{
    0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
constexpr HuffmanTable kDcChrominance{
    0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
constexpr HuffmanTable kAcLuminance{
    0x10,
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
     0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
     0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37,
     0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
     0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3,
     0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3,
     0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
     0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA}};
constexpr HuffmanTable kAcChrominance{
    0x11,
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
     0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1,
     0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36,
     0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
     0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A,
     0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
     0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA,
     0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA}};

// Adds up the code counts to get the number of used values: for kDcLuminance, 1 + 5 + six times 1
// = 12.
constexpr std::size_t ValueCount(const HuffmanTable& table) {
    std::size_t count = 0;
    for (const uint8_t c : table.counts) count += c;
    return count;
}

static_assert(ValueCount(kDcLuminance) == 12 && ValueCount(kDcChrominance) == 12);
static_assert(ValueCount(kAcLuminance) == 162 && ValueCount(kAcChrominance) == 162);
// Marker and length take 4 bytes, four tables take 17 each for id and counts, and the values take
// 24 and 324: 4 + 68 + 24 + 324 = 420.
static_assert(4 + 4 * (1 + kHuffmanCounts) + 2 * 12 + 2 * 162 == kStandardDhtSize);

// The APP0 of SaveJpegWithGps: JFIF 1.02, units 2, densities 0.
constexpr std::array<uint8_t, kJfifApp0Size> kGpsJfif{0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,
                                                      0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The APP0 of SaveJPEG: JFIF 1.01, units 0, densities 1.
constexpr std::array<uint8_t, kJfifApp0Size> kPlainJfif{0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,
                                                        0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
constexpr std::array<uint8_t, 2> kSoiBytes{kMarker, kSoi};

// EXIF field types.
constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeAscii = 2;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;

constexpr uint16_t kTagGpsIfd = 0x8825;
constexpr uint16_t kTagGpsVersion = 0x0000;
constexpr uint16_t kTagLatitudeRef = 0x0001;
constexpr uint16_t kTagLatitude = 0x0002;
constexpr uint16_t kTagLongitudeRef = 0x0003;
constexpr uint16_t kTagLongitude = 0x0004;
constexpr uint16_t kTagSpeedRef = 0x000C;
constexpr uint16_t kTagSpeed = 0x000D;

constexpr std::size_t kExifHeaderOffset = 4;  // after the APP1 marker and length
// Byte 10 of the segment, after the six-byte "Exif" header. TIFF offsets count from here, not from
// the start of the segment.
constexpr std::size_t kTiffStart = kExifHeaderOffset + 6;

// 3600 seconds times 100.
constexpr uint32_t kHundredthsPerDegree = 360000;
constexpr uint32_t kHundredthsPerMinute = 6000;
// Keeps the total in ToDms at 36,000,000 or less, well within 32 bits.
constexpr double kMaxDegrees = 360.0;
constexpr double kMaxSpeedKmh = 100000.0;

// Little-endian writer into the TIFF block of the APP1.
class TiffWriter {
public:
    // Offsets passed to the methods are relative to the TIFF header and must lie inside this span,
    // which the caller keeps alive.
    explicit TiffWriter(std::span<uint8_t> tiff) : m_tiff(tiff) {}

    void U16(std::size_t at, uint16_t value) {
        m_tiff[at] = static_cast<uint8_t>(value);
        m_tiff[at + 1] = static_cast<uint8_t>(value >> 8);
    }
    void U32(std::size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) m_tiff[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    // Writes a 12-byte directory entry. The last four bytes hold the data itself when it fits
    // there, otherwise its offset in the TIFF block.
    void Entry(std::size_t at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        U16(at, tag);
        U16(at + 2, type);
        U32(at + 4, count);
        U32(at + 8, value);
    }
    // An ASCII entry of one letter and its terminator, held in the entry.
    void Letter(std::size_t at, uint16_t tag, char letter) {
        // The zero value written here supplies the terminator and padding, so the letter has to be
        // stored afterwards.
        Entry(at, tag, kTypeAscii, 2, 0);
        m_tiff[at + 8] = static_cast<uint8_t>(letter);
    }
    void Rational(std::size_t at, uint32_t numerator, uint32_t denominator) {
        U32(at, numerator);
        U32(at + 4, denominator);
    }
    // Three rationals of 8 bytes take 24 bytes, which is the gap from kLatitudeOffset (116) to
    // kLongitudeOffset (140) and from there to kSpeedOffset (164).
    void Dms(std::size_t at, const GpsDms& dms) {
        Rational(at, dms.degrees, 1);
        Rational(at + 8, dms.minutes, 1);
        Rational(at + 16, dms.hundredthsOfSecond, kSecondsDenominator);
    }

private:
    std::span<uint8_t> m_tiff;
};

// Cuts off below a tenth: 72.56 km/h becomes 725. Negative, infinite and NaN speeds become 0, and
// the cap keeps the result within 32 bits.
uint32_t SpeedTenths(double speedKmh) {
    if (!std::isfinite(speedKmh) || speedKmh <= 0) return 0;
    return static_cast<uint32_t>(std::min(speedKmh, kMaxSpeedKmh) * kSpeedDenominator);
}

// Turns arrays of different sizes into the one span type that the list of pieces holds.
std::span<const uint8_t> Bytes(std::span<const uint8_t> bytes) { return bytes; }

}  // namespace

// The sign is dropped here; BuildGpsApp1 expresses it through the reference letters. NaN and
// infinity become 0.
GpsDms ToDms(double degrees) {
    double value = std::fabs(degrees);
    if (!std::isfinite(value)) value = 0;
    value = std::min(value, kMaxDegrees);
    // Rounding the whole total once lets carries reach minutes and degrees: 9.9999999 becomes
    // 3,600,000, which is 10 degrees exactly and not 60 seconds. For 48.8583 the total is
    // 17,588,988, giving 48 degrees, 51 minutes and 2988 hundredths.
    const auto total = static_cast<uint32_t>(std::llround(value * kHundredthsPerDegree));
    return {total / kHundredthsPerDegree, total % kHundredthsPerDegree / kHundredthsPerMinute,
            total % kHundredthsPerMinute};
}

std::array<uint8_t, kGpsApp1Size> BuildGpsApp1(double latitude, double longitude, double speedKmh) {
    std::array<uint8_t, kGpsApp1Size> app1{};
    app1[0] = kMarker;
    app1[1] = 0xE1;
    // JPEG lengths are big-endian and count their own two bytes but not the marker, so 180 is
    // stored as 00 B4. The TIFF block further down is little-endian.
    app1[2] = static_cast<uint8_t>(kGpsApp1Length >> 8);
    app1[3] = static_cast<uint8_t>(kGpsApp1Length & 0xFF);
    const uint8_t exif[6] = {'E', 'x', 'i', 'f', 0, 0};
    std::copy(std::begin(exif), std::end(exif), app1.begin() + kExifHeaderOffset);

    TiffWriter tiff(std::span<uint8_t>(app1).subspan(kTiffStart));
    tiff.U16(0, 0x4949);  // "II"
    tiff.U16(2, 42);
    tiff.U32(4, 8);  // IFD0
    // IFD0 holds one entry, the pointer to the GPS directory. Its count, entry and next-directory
    // offset take 2 + 12 + 4 bytes from offset 8, ending at 26, which is kGpsIfdOffset.
    tiff.U16(8, 1);
    tiff.Entry(10, kTagGpsIfd, kTypeLong, 1, kGpsIfdOffset);
    tiff.U32(22, 0);

    // Entries follow one another in 12-byte steps and in ascending tag order, as TIFF requires.
    // Adding one means raising kGpsEntryCount and moving the data offsets behind the directory.
    std::size_t at = kGpsIfdOffset;
    tiff.U16(at, kGpsEntryCount);
    at += 2;
    tiff.Entry(at, kTagGpsVersion, kTypeByte, 4, 0x00000202);  // 2.2.0.0
    // A latitude of exactly 0 gets 'S', as NaN does; the longitude below gets 'W' in the same
    // cases.
    tiff.Letter(at += 12, kTagLatitudeRef, latitude > 0 ? 'N' : 'S');
    tiff.Entry(at += 12, kTagLatitude, kTypeRational, 3, kLatitudeOffset);
    tiff.Letter(at += 12, kTagLongitudeRef, longitude > 0 ? 'E' : 'W');
    tiff.Entry(at += 12, kTagLongitude, kTypeRational, 3, kLongitudeOffset);
    tiff.Letter(at += 12, kTagSpeedRef, 'K');
    tiff.Entry(at += 12, kTagSpeed, kTypeRational, 1, kSpeedOffset);
    // Ends the directory. The last entry starts at 100, so this zero sits at 112 and the latitude
    // data can begin at 116.
    tiff.U32(at + 12, 0);

    tiff.Dms(kLatitudeOffset, ToDms(latitude));
    tiff.Dms(kLongitudeOffset, ToDms(longitude));
    tiff.Rational(kSpeedOffset, SpeedTenths(speedKmh), kSpeedDenominator);
    return app1;
}

// Walks the segments from just after SOI, and gives up as soon as a byte that should start a
// marker is not FF.
std::optional<std::size_t> JpegBodyOffset(std::span<const uint8_t> jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != kMarker || jpeg[1] != kSoi) return std::nullopt;
    std::size_t at = 2;
    while (at + 1 < jpeg.size()) {
        if (jpeg[at] != kMarker) return std::nullopt;
        const uint8_t marker = jpeg[at + 1];
        if (marker == kMarker) {
            ++at;  // a fill byte before the marker
            continue;
        }
        if ((marker >= kFirstApp && marker <= kLastApp) || marker == kCom) {
            // Also keeps the subtraction in the length check below from wrapping around.
            if (at + 4 > jpeg.size()) return std::nullopt;
            const std::size_t length = (static_cast<std::size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3];
            // The length includes its own two bytes, so less than 2 is malformed; it must also end
            // within the picture.
            if (length < 2 || length > jpeg.size() - at - 2) return std::nullopt;
            // Adds the marker's two bytes to the length: a JFIF block at 2 with length 16 moves
            // the offset to 20.
            at += 2 + length;
            continue;
        }
        // The picture's own tables, frame header or scan follow; a lone marker,
        // a second SOI or the end of the image leave no picture.
        if (marker < kFirstSegment || (marker >= kFirstRst && marker <= kEoi)) return std::nullopt;
        return at;
    }
    return std::nullopt;
}

// Built on the first call and kept for the life of the program, so spans over it stay valid.
// Initialisation of the local static is thread-safe.
const std::array<uint8_t, kStandardDhtSize>& StandardHuffmanTables() {
    static const std::array<uint8_t, kStandardDhtSize> segment = [] {
        std::array<uint8_t, kStandardDhtSize> bytes{};
        std::size_t at = 0;
        bytes[at++] = kMarker;
        bytes[at++] = 0xC4;
        // The length leaves out the marker: 418, stored as 01 A2.
        bytes[at++] = static_cast<uint8_t>((kStandardDhtSize - 2) >> 8);
        bytes[at++] = static_cast<uint8_t>((kStandardDhtSize - 2) & 0xFF);
        // One DHT segment may carry several tables back to back, so a single marker and length
        // cover all four.
        for (const HuffmanTable* table : {&kDcLuminance, &kAcLuminance, &kDcChrominance, &kAcChrominance}) {
            bytes[at++] = table->classAndId;
            for (const uint8_t count : table->counts) bytes[at++] = count;
            // Copies only the used values; the zero padding of the DC tables would be read as the
            // start of another table.
            for (std::size_t i = 0; i < ValueCount(*table); ++i) bytes[at++] = table->values[i];
        }
        return bytes;
    }();
    return segment;
}

int SaveJpegWithGps(const _frame_t& frame, const std::filesystem::path& path) {
    // A null pointer gives an empty picture whatever fsize says, and JpegBodyOffset then rejects
    // it.
    const std::span<const uint8_t> picture(frame.data, frame.data != nullptr ? frame.fsize : 0);
    const std::optional<std::size_t> body = JpegBodyOffset(picture);
    if (!body) {
        std::fprintf(stderr, "Error creating file %s\n", path.c_str());
        return -1;
    }
    const auto app1 = BuildGpsApp1(frame.latitude, frame.longitude, frame.speedKmh);
    // The pieces are views, so app1 and the picture must stay alive until the call returns.
    switch (WriteSnapshotFile(path, {Bytes(kSoiBytes), Bytes(kGpsJfif), Bytes(app1),
                                     Bytes(StandardHuffmanTables()), picture.subspan(*body)})) {
    case SnapshotFileResult::Written:
        std::printf("Wrote file %s\n", path.c_str());
        return 0;
    case SnapshotFileResult::CreateFailed:
        std::fprintf(stderr, "Error creating file %s\n", path.c_str());
        return -1;
    case SnapshotFileResult::WriteFailed:
        std::fprintf(stderr, "Error writing to file %s\n", path.c_str());
        return -1;
    // Prints the same text as a failed write; only the return value 1 tells them apart.
    case SnapshotFileResult::CloseFailed:
        std::fprintf(stderr, "Error writing to file %s\n", path.c_str());
        return 1;
    }
    return -1;
}

// Does not look at the bytes, so data that is not JPEG is written as it stands, and an empty
// picture makes an empty file.
bool SaveJPEG2(std::span<const uint8_t> picture, const std::filesystem::path& path) {
    switch (WriteSnapshotFile(path, {picture})) {
    case SnapshotFileResult::Written:
        return true;
    case SnapshotFileResult::CreateFailed:
        std::fprintf(stderr, "SaveJPEG2 - Error creating file %s\n", path.c_str());
        return false;
    // Covers failed writes, closes and renames.
    default:
        std::fprintf(stderr, "SaveJPEG2 - Error writing to file %s\n", path.c_str());
        return false;
    }
}

// Null data counts as an empty picture, whatever the size.
bool SaveJPEG2(const uint8_t* data, uint32_t size, const std::filesystem::path& path) {
    return SaveJPEG2(std::span<const uint8_t>(data, data != nullptr ? size : 0), path);
}

bool SaveJPEG(std::span<const uint8_t> picture, const std::filesystem::path& path) {
    const std::optional<std::size_t> body = JpegBodyOffset(picture);
    if (!body) {
        std::fprintf(stderr, "SaveJPEG - Error creating file %s\n", path.c_str());
        return false;
    }
    // The new header takes 2 + 18 + 420 = 440 bytes before the picture's own segments.
    switch (WriteSnapshotFile(path, {Bytes(kSoiBytes), Bytes(kPlainJfif), Bytes(StandardHuffmanTables()),
                                     picture.subspan(*body)})) {
    case SnapshotFileResult::Written:
        return true;
    case SnapshotFileResult::CreateFailed:
        std::fprintf(stderr, "SaveJPEG - Error creating file %s\n", path.c_str());
        return false;
    default:
        std::fprintf(stderr, "SaveJPEG - Error writing to file %s\n", path.c_str());
        return false;
    }
}

bool SaveJPEG(const uint8_t* data, uint32_t size, const std::filesystem::path& path) {
    return SaveJPEG(std::span<const uint8_t>(data, data != nullptr ? size : 0), path);
}

}  // namespace qlx
