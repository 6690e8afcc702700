#pragma once
// The on-disk records of the AVI files this system reads and writes: the main
// header, the stream headers in their 48-byte form, the bitmap header, the legacy
// index entry and the chunk codes. All little-endian, byte-packed.

#include <cstddef>
#include <cstdint>

#include "formats/core/FourCC.h"

namespace qlx {

inline constexpr uint32_t kAviRiff = FourCC("RIFF");
inline constexpr uint32_t kAviQiff = FourCC("QIFF");  // the recorder's container tag variant
inline constexpr uint32_t kAviList = FourCC("LIST");
inline constexpr uint32_t kAviFormAvi = FourCC("AVI ");
inline constexpr uint32_t kAviFormAvix = FourCC("AVIX");
inline constexpr uint32_t kAviFormWave = FourCC("WAVE");
inline constexpr uint32_t kAviListHdrl = FourCC("hdrl");
inline constexpr uint32_t kAviListStrl = FourCC("strl");
inline constexpr uint32_t kAviListOdml = FourCC("odml");
inline constexpr uint32_t kAviListMovi = FourCC("movi");
inline constexpr uint32_t kAviAvih = FourCC("avih");
inline constexpr uint32_t kAviStrh = FourCC("strh");
inline constexpr uint32_t kAviStrf = FourCC("strf");
inline constexpr uint32_t kAviStrd = FourCC("strd");
inline constexpr uint32_t kAviDmlh = FourCC("dmlh");
inline constexpr uint32_t kAviIdx1 = FourCC("idx1");
inline constexpr uint32_t kAviFmt = FourCC("fmt ");
inline constexpr uint32_t kAviData = FourCC("data");
inline constexpr uint32_t kAviVids = FourCC("vids");
inline constexpr uint32_t kAviAuds = FourCC("auds");
inline constexpr uint32_t kAviVideoChunk = FourCC("00db");
inline constexpr uint32_t kAviVideoChunkCompressed = FourCC("00dc");
inline constexpr uint32_t kAviAudioChunk = FourCC("01wb");
inline constexpr uint32_t kAviHandlerH264 = FourCC("H264");
inline constexpr uint32_t kAviHandlerMjpg = FourCC("MJPG");

inline constexpr uint32_t kAviChunkHeadSize = 8;
inline constexpr uint32_t kAviListHeadSize = 12;
// A "strd" chunk is kept only at this size.
inline constexpr uint32_t kAviStrdSize = 136;

// AviMainHeader::flags: the file has an index.
inline constexpr uint32_t AVIF_HASINDEX = 0x10;
// AviIndexEntry::flags.
inline constexpr uint32_t AVIIF_KEYFRAME = 0x10;
inline constexpr uint32_t AVIIF_NOKEY = 0x02;

#pragma pack(push, 1)

struct AviMainHeader {
    uint32_t microSecPerFrame = 0;
    uint32_t maxBytesPerSec = 0;
    uint32_t paddingGranularity = 0;
    uint32_t flags = 0;
    uint32_t totalFrames = 0;
    uint32_t initialFrames = 0;
    uint32_t streams = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t reserved[4] = {};
};

struct AviStreamHeader {
    uint32_t type = 0;  // "vids" or "auds"
    uint32_t handler = 0;
    uint32_t flags = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t initialFrames = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t quality = 0;
    uint32_t sampleSize = 0;
};

struct AviBitmapHeader {
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

// The IMA ADPCM form of the audio "strf": the 16-byte wave format, the size of
// the extra bytes (2) and the samples per block.
struct AviImaWaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    uint16_t samplesPerBlock = 0;
};

// The legacy index entry. offset counts from the "movi" type field of the first
// movie list: the chunk's header lies at M + offset - 4 and its data at
// M + offset + 4, M being the list's data start (just behind "movi").
struct AviIndexEntry {
    uint32_t fourcc = 0;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct AviChunkHead {
    uint32_t fourcc = 0;
    uint32_t size = 0;
};

#pragma pack(pop)

static_assert(sizeof(AviMainHeader) == 56);
static_assert(sizeof(AviStreamHeader) == 48);
static_assert(sizeof(AviBitmapHeader) == 40);
static_assert(sizeof(AviImaWaveFormat) == 20);
static_assert(sizeof(AviIndexEntry) == 16);
static_assert(sizeof(AviChunkHead) == kAviChunkHeadSize);

// Bits per pixel of each video codec id (bytes per line = bits x width / 8).
inline constexpr int kAviBitsPerPixel[] = {0, 8, 8, 16, 16, 16, 16, 24, 32, 24, 32, 16, 32, 16, 16, 12, 0, 0, 16, 0};

// Names of the video codec ids and audio format codes, for traces.
const char* AviVideoCodecName(int32_t codecId);
const char* AviAudioFormatName(int32_t formatCode);

// Channels and bits per sample of an audio format code (0 for unknown codes).
struct AviAudioLayout {
    int channels = 0;
    int bits = 0;
};
AviAudioLayout AviAudioLayoutOf(int32_t formatCode);

// The NAL scan of an H.264 payload in start-code form (00 00 01 or 00 00 00 01):
// true when the first slice is an IDR slice with a nonzero reference indication.
bool AviPayloadHasIdr(const uint8_t* data, size_t size);

}  // namespace qlx
