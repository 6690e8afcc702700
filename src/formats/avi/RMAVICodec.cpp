/*
 * Joins the AVI reader and writer in one object and adds the recorder's side data, stored as
 * chunks behind the RIFF chunk. Reads go through FindTrailingChunk, which checks the container tag
 * and then asks the reader for the chunk. Typed writes go through WriteTrailing, which puts a
 * chunk head and its payload at the writer stream's current position, so the order of calls is the
 * order in the file. G-sensor and IQ data each take an optional header chunk that is written in
 * front of the data chunk.
 */
#include "formats/avi/RMAVICodec.h"

#include <cstring>

#include "platform/DebugLog.h"

namespace qlx {

RMAVICodec::RMAVICodec() : AVIDec(m_readStream), AVIEnc(m_writeStream) {}

RMAVICodec::~RMAVICodec()
{
    // Both bases have a Close, so each call names its base.
    AVIDec::Close();
    AVIEnc::Close();
}

// "QIFF" files are read like "RIFF" ones, so their side data is reachable too.
RMDataPtr RMAVICodec::FindTrailingChunk(uint32_t fourcc, uint32_t& size)
{
    const uint32_t tag = GetContainerTag();
    if (tag != kAviRiff && tag != kAviQiff) {
        // size is left as the caller set it here, so the returned pointer has to be tested first.
        return nullptr;
    }
    return FindChunk(fourcc, size);
}

RMDataPtr RMAVICodec::ReadGpsData(uint32_t& size) { return FindTrailingChunk(kChunkGps1, size); }

RMDataPtr RMAVICodec::ReadGSensorData(uint32_t& size, GSensorHeader* header)
{
    if (header != nullptr) {
        *header = GSensorHeader{};
        uint32_t headerSize = 0;
        if (const RMDataPtr stored = FindTrailingChunk(kChunkGsrh, headerSize)) {
            // The smaller of the two sizes is copied: a short stored header leaves the remaining
            // fields at their defaults, a longer one is cut to the struct. Without the chunk the
            // whole header keeps its defaults.
            std::memcpy(header, stored.get(), std::min<uint32_t>(headerSize, sizeof *header));
        }
    }
    return FindTrailingChunk(kChunkGsr1, size);
}

RMDataPtr RMAVICodec::ReadIqData(uint32_t& size, IqHeader* header)
{
    if (header != nullptr) {
        *header = IqHeader{};
        uint32_t headerSize = 0;
        if (const RMDataPtr stored = FindTrailingChunk(kChunkIqdh, headerSize)) {
            std::memcpy(header, stored.get(), std::min<uint32_t>(headerSize, sizeof *header));
        }
    }
    return FindTrailingChunk(kChunkIqd1, size);
}

RMDataPtr RMAVICodec::ReadRecorderHeader(uint32_t& size) { return FindTrailingChunk(kChunkRmh1, size); }

void RMAVICodec::FreeData(RMDataPtr buffer) { buffer.reset(); }

uint32_t RMAVICodec::ReadRecorderBlock(RMDataPtr& /*buffer*/, uint32_t length, uint16_t /*kind*/, int16_t /*base*/)
{
    return length;
}

bool RMAVICodec::WriteTrailing(uint32_t fourcc, const uint8_t* data, uint32_t size)
{
    // Refused before the head goes out, so no head is left announcing a payload that cannot
    // follow. With size 0 a null pointer is fine and the chunk is a head alone.
    if (size > 0 && data == nullptr) {
        return false;
    }
    const AviChunkHead head{fourcc, size};
    return m_writeStream.Write(&head, sizeof head) == sizeof head &&
           (size == 0 || m_writeStream.Write(data, size) == static_cast<int32_t>(size));
}

int RMAVICodec::WriteGpsData(const uint8_t* data, uint32_t size)
{
    return WriteTrailing(kChunkGps1, data, size) ? 0 : -1;
}

int RMAVICodec::WriteGSensorData(const uint8_t* data, uint32_t size, const GSensorHeader* header)
{
    // A failed header write ends the call, so the data chunk is not written without the header it
    // was given. If the data write fails instead, the header chunk is already in the file.
    if (header != nullptr &&
        !WriteTrailing(kChunkGsrh, reinterpret_cast<const uint8_t*>(header), sizeof *header)) {
        return -1;
    }
    return WriteTrailing(kChunkGsr1, data, size) ? 0 : -1;
}

int RMAVICodec::WriteIqData(const uint8_t* data, uint32_t size, const IqHeader* header)
{
    if (header != nullptr && !WriteTrailing(kChunkIqdh, reinterpret_cast<const uint8_t*>(header), sizeof *header)) {
        return -1;
    }
    return WriteTrailing(kChunkIqd1, data, size) ? 0 : -1;
}

int RMAVICodec::WriteRecorderHeader(const RMAviHeader& header, uint16_t version)
{
    uint32_t code = kChunkRmh1;
    // The code is changed byte by byte in its stored order. Version 0x0102 adds 1 to 'h' and 2 to
    // '1', which turns "rmh1" into "rmi3".
    auto* bytes = reinterpret_cast<uint8_t*>(&code);
    bytes[2] = static_cast<uint8_t>(bytes[2] + (version >> 8));
    bytes[3] = static_cast<uint8_t>(bytes[3] + (version & 0xFF));
    return WriteTrailing(code, reinterpret_cast<const uint8_t*>(&header), sizeof header) ? 0 : -1;
}

void RMAVICodec::WriteChunk(uint32_t fourcc, uint32_t size, const uint8_t* data, uint32_t length)
{
    // The size in the head and the number of bytes written are independent: size 512 with length
    // 24 announces 512 bytes and writes 24.
    const AviChunkHead head{fourcc, size};
    if (m_writeStream.Write(&head, sizeof head) == sizeof head && length > 0 && data != nullptr) {
        m_writeStream.Write(data, length);
    }
}

}  // namespace qlx
