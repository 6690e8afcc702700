#pragma once
// The recorder's side data of an open recording: GPS, G-sensor and image-quality
// samples and the recorder header. The AVI, card-clip and QuickTime containers
// implement it; the player reads through it. Buffers are the payload as stored
// (records of RecorderData.h, an RMAviHeader) and belong to the caller; size is
// their byte count and is left untouched when the result is null.

#include <cstdint>
#include <memory>

#include "formats/core/RecorderData.h"

namespace qlx {

using RMDataPtr = std::unique_ptr<uint8_t[]>;

class RMCodecInstance {
public:
    virtual ~RMCodecInstance() = default;

    // GpsSample records, or null.
    virtual RMDataPtr ReadGpsData(uint32_t& size) = 0;
    // GSensorSample records, or null; a given header is zeroed and then filled
    // from the stored one.
    virtual RMDataPtr ReadGSensorData(uint32_t& size, GSensorHeader* header) = 0;
    // IqSample records, or null; a given header is filled as for the G-sensor.
    virtual RMDataPtr ReadIqData(uint32_t& size, IqHeader* header) = 0;
    // The RMAviHeader (size 72, or 36 for the older form), or null.
    virtual RMDataPtr ReadRecorderHeader(uint32_t& size) = 0;
    // Frees a buffer of the operations above; null is ignored.
    virtual void FreeData(RMDataPtr buffer) = 0;
    // Card clips: appends one data block of kind 'g' (GPS), 'r' (G-sensor) or
    // 'q' (image quality) to the length bytes of buffer, its time indexes raised
    // by base, and returns the new length. Other containers return length.
    virtual uint32_t ReadRecorderBlock(RMDataPtr& buffer, uint32_t length, uint16_t kind, int16_t base) = 0;

protected:
    RMCodecInstance() = default;
    RMCodecInstance(const RMCodecInstance&) = default;
    RMCodecInstance& operator=(const RMCodecInstance&) = default;
};

}  // namespace qlx
