#pragma once
// The container object of a card clip: a recorder AVI file in a pre-allocated
// 128 MiB card file whose header area holds the recorder's fields at fixed
// offsets and whose last 96 KiB hold the image-quality ("RMIQ"), G-sensor
// ("RMGS") and GPS ("RMGI") blocks. The AVI reader and writer run over the two
// streams it owns (card files of the process's card by default; any stream pair,
// such as files holding a clip, for tools and tests).
//
// Block table (clip offset 322): the IQ, G-sensor and GPS block addresses, 0 for
// the defaults 0x7FE8000, 0x7FF0000 and 0x7FF8000. A block is its magic, a u32
// data size and the records (IQ: four more head bytes); a block's data is taken
// only when it fits both its 32 KiB slot and the clip.

#include <cstdint>
#include <memory>

#include "formats/avi/AVIDec.h"
#include "formats/avi/AVIEnc.h"
#include "formats/core/FileIOInstance.h"
#include "formats/core/RMAviHeader.h"
#include "formats/core/RMCodecInstance.h"

namespace qlx {

inline constexpr uint32_t AVI_GSENSOR_XYZ_ADDR = 317;
inline constexpr uint32_t CARD_CLIP_START_TIME = 310;
inline constexpr uint32_t CARD_CLIP_FRAME_RATE = 132;
inline constexpr uint32_t CARD_CLIP_TOTAL_FRAMES = 48;
inline constexpr uint32_t CARD_CLIP_WIDTH = 64;
inline constexpr uint32_t CARD_CLIP_HEIGHT = 68;
inline constexpr uint32_t CARD_CLIP_GROUP = 321;
inline constexpr uint32_t CARD_CLIP_BLOCK_TABLE = 322;
inline constexpr uint32_t CARD_CLIP_RECORDER_VALUE = 338;
inline constexpr uint32_t CARD_CLIP_MOVIE_LIST = 500;
inline constexpr uint32_t CARD_IQ_BLOCK = 0x7FE8000;
inline constexpr uint32_t CARD_GSENSOR_BLOCK = 0x7FF0000;
inline constexpr uint32_t CARD_GPS_BLOCK = 0x7FF8000;
inline constexpr uint32_t CARD_BLOCK_SLOT_BYTES = 0x8000;
// Kinds of ReadRecorderBlock.
inline constexpr uint16_t CARD_BLOCK_GPS = 'g';
inline constexpr uint16_t CARD_BLOCK_GSENSOR = 'r';
inline constexpr uint16_t CARD_BLOCK_IQ = 'q';

// Built before the reader and writer bases and destroyed after them.
struct RMCardStreams {
    std::unique_ptr<FileIOInstance> m_readStream;
    std::unique_ptr<FileIOInstance> m_writeStream;
};

class RMCardAVICodec : private RMCardStreams, public AVIDec, public AVIEnc, public RMCodecInstance {
public:
    // Over two card files of the process's card file system.
    RMCardAVICodec();
    // Over the given streams (both must be set).
    RMCardAVICodec(std::unique_ptr<FileIOInstance> reader, std::unique_ptr<FileIOInstance> writer);
    ~RMCardAVICodec() override;
    RMCardAVICodec(const RMCardAVICodec&) = delete;
    RMCardAVICodec& operator=(const RMCardAVICodec&) = delete;

    RMDataPtr ReadGpsData(uint32_t& size) override;
    // Header bytes 0 to 3 the data length, 4 to 6 the axes' gains at clip offset 317.
    RMDataPtr ReadGSensorData(uint32_t& size, GSensorHeader* header) override;
    // The header is the IQ block's first 12 bytes, at the block table's address.
    RMDataPtr ReadIqData(uint32_t& size, IqHeader* header) override;
    // The 72-byte header built from the clip's fixed offsets (the reader must be open).
    RMDataPtr ReadRecorderHeader(uint32_t& size) override;
    void FreeData(RMDataPtr buffer) override;
    // Appends one block's data to the length bytes of buffer; with a base, each
    // record's big-endian time index is raised by it (IQ records up to the first
    // later record whose index is 0). The new length; length unchanged on failure.
    uint32_t ReadRecorderBlock(RMDataPtr& buffer, uint32_t length, uint16_t kind, int16_t base) override;

private:
    bool ReadAt(int64_t offset, void* buffer, uint32_t count);
    uint32_t ReadAvailable(int64_t offset, void* buffer, uint32_t count);
    RMDataPtr ReadBlockData(uint16_t kind, uint32_t& size);
    int64_t BlockAddress(uint16_t kind);
    bool FillHeaderSize(RMAviHeader& header);
};

}  // namespace qlx
