#pragma once
// The container object of a recorder AVI file: the AVI reader, the AVI writer and
// the recorder's side data (the trailing chunks behind the RIFF chunk) in one
// object, owning the reader's and the writer's file streams.

#include <cstdint>
#include <memory>

#include "formats/avi/AVIDec.h"
#include "formats/avi/AVIEnc.h"
#include "formats/core/DiskFileIO.h"
#include "formats/core/RMAviHeader.h"
#include "formats/core/RMCodecInstance.h"

namespace qlx {

// Built before the reader and writer bases and destroyed after them, so both
// streams outlive every use.
struct RMAVIStreams {
    DiskFileIO m_readStream;
    DiskFileIO m_writeStream;
};

class RMAVICodec : private RMAVIStreams, public AVIDec, public AVIEnc, public RMCodecInstance {
public:
    RMAVICodec();
    ~RMAVICodec() override;
    RMAVICodec(const RMAVICodec&) = delete;
    RMAVICodec& operator=(const RMAVICodec&) = delete;

    RMDataPtr ReadGpsData(uint32_t& size) override;
    RMDataPtr ReadGSensorData(uint32_t& size, GSensorHeader* header) override;
    RMDataPtr ReadIqData(uint32_t& size, IqHeader* header) override;
    RMDataPtr ReadRecorderHeader(uint32_t& size) override;
    void FreeData(RMDataPtr buffer) override;
    uint32_t ReadRecorderBlock(RMDataPtr& buffer, uint32_t length, uint16_t kind, int16_t base) override;

    // The payload of a trailing chunk of a "RIFF" (or "QIFF") file, or null.
    RMDataPtr FindTrailingChunk(uint32_t fourcc, uint32_t& size);

    // Trailing chunks, through the writer's stream at its position (after Flush,
    // before Close). 0, or -1 when a write came short.
    int WriteGpsData(const uint8_t* data, uint32_t size);
    int WriteGSensorData(const uint8_t* data, uint32_t size, const GSensorHeader* header);
    int WriteIqData(const uint8_t* data, uint32_t size, const IqHeader* header);
    // "rmh1" for version 0; the version's high and low bytes raise the code's
    // third and fourth characters.
    int WriteRecorderHeader(const RMAviHeader& header, uint16_t version);
    void WriteChunk(uint32_t fourcc, uint32_t size, const uint8_t* data, uint32_t length);

private:
    bool WriteTrailing(uint32_t fourcc, const uint8_t* data, uint32_t size);
};

}  // namespace qlx
