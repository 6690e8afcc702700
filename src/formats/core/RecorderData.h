#pragma once
// The recorder's side data as the containers store and hand it out: the sample
// records (raw, their 16-bit fields big-endian), the small headers, the user
// records tied to the audio chunks and the chunk codes of an AVI file's trailing
// chunks. The containers treat the samples as opaque; the player reads them.

#include <cstddef>
#include <cstdint>

#include "formats/core/FourCC.h"

namespace qlx {

// Trailing chunks behind the RIFF chunk of a recorder AVI file.
inline constexpr uint32_t kChunkGps1 = FourCC("gps1");  // GpsSample records
inline constexpr uint32_t kChunkGsrh = FourCC("gsrh");  // GSensorHeader
inline constexpr uint32_t kChunkGsr1 = FourCC("gsr1");  // GSensorSample records
inline constexpr uint32_t kChunkIqdh = FourCC("iqdh");  // IqHeader
inline constexpr uint32_t kChunkIqd1 = FourCC("iqd1");  // IqSample records
inline constexpr uint32_t kChunkRmh1 = FourCC("rmh1");  // RMAviHeader
inline constexpr uint32_t kChunkCryp = FourCC("cryp");  // cipher chunk of an enciphered file
// The user record behind an audio chunk's payload.
inline constexpr uint32_t kChunkUsr1 = FourCC("USR1");

inline constexpr uint32_t kGpsSampleSize = 32;
inline constexpr uint32_t kGSensorSampleSize = 8;
inline constexpr uint32_t kIqSampleSize = 24;
inline constexpr uint32_t kGSensorHeaderSize = 7;
inline constexpr uint32_t kIqHeaderSize = 12;

// A user record in its file form: "USR1", 16-bit little-endian length L, L bytes.
inline constexpr uint32_t kUserRecordHeadSize = 6;
inline constexpr uint32_t kUserRecordMinLength = 1;
inline constexpr uint32_t kUserRecordMaxLength = 498;
// Entries a user-data table holds at most.
inline constexpr uint32_t kMaxUserDataEntries = 65535;

// Reads a big-endian 16-bit field of a sample record.
constexpr uint16_t RecorderBe16(const uint8_t (&field)[2])
{
    return static_cast<uint16_t>(field[0] << 8 | field[1]);
}

#pragma pack(push, 1)

// One GPS sample (status 'A' fix, 'V' no fix, 'B' fix in decimal degrees, 'C' fix
// with speed in km/h). Integer parts of 'A' and 'C' positions are degrees x 100 +
// whole minutes.
struct GpsSample {
    uint8_t timeIndex[2];     // video frame from which the sample applies
    char status;
    uint8_t latitude[2];      // integer part
    uint8_t latitudeFraction[2];
    uint8_t latitudeDigits;   // fraction digits
    char latitudeHemisphere;  // 'N' or 'S'
    uint8_t longitude[2];
    uint8_t longitudeFraction[2];
    uint8_t longitudeDigits;
    char longitudeHemisphere;  // 'E' or 'W'
    uint8_t speed[2];          // integer part
    uint8_t speedFraction;
    uint8_t speedDigits;
    uint8_t heading[2];        // whole degrees
    uint8_t unused21[11];
};

// One G-sensor sample: time index (video frame) and the three signed axes.
struct GSensorSample {
    uint8_t timeIndex[2];
    uint8_t x[2];
    uint8_t y[2];
    uint8_t z[2];
};

// Handed out with the G-sensor samples; bytes 4 to 6 are the axes' unsigned gains
// (the card form puts the data length in bytes 0 to 3).
struct GSensorHeader {
    uint8_t bytes[4];
    uint8_t gainX;
    uint8_t gainY;
    uint8_t gainZ;
};

// One image-quality sample.
struct IqSample {
    uint8_t videoIndex[2];
    uint8_t evRank[2];        // signed
    uint8_t globeGain[2];
    uint8_t realRawY[2];
    uint8_t unused8[2];
    uint8_t nightVisionRealRawY[2];
    uint8_t unused12[2];
    uint8_t gainR[2];
    uint8_t gainG[2];
    uint8_t gainB[2];
    uint8_t reserve1;
    uint8_t reserve2;
    uint8_t unused22[2];
};

// Handed out as it stands.
struct IqHeader {
    uint8_t bytes[12];
};

// One entry of a recording's user-data table.
struct UserDataEntry {
    uint32_t audioChunk;  // "01wb" index entries before this chunk, from 0
    uint32_t offset;      // of the record's data in the table's payload buffer
    uint32_t length;
};

// The head an audio frame record carries in front of its user record's data
// (MediaAudioFrame::userData; userSize = 12 + length).
struct AudioUserRecordHead {
    uint32_t audioChunk;  // the audio chunk counter of the frame
    uint32_t headSize;    // 12
    uint32_t length;      // L, 1 to 498
};

#pragma pack(pop)

static_assert(sizeof(GpsSample) == kGpsSampleSize);
static_assert(offsetof(GpsSample, speed) == 15 && offsetof(GpsSample, heading) == 19);
static_assert(sizeof(GSensorSample) == kGSensorSampleSize);
static_assert(sizeof(GSensorHeader) == kGSensorHeaderSize);
static_assert(sizeof(IqSample) == kIqSampleSize);
static_assert(offsetof(IqSample, nightVisionRealRawY) == 10 && offsetof(IqSample, reserve1) == 20);
static_assert(sizeof(IqHeader) == kIqHeaderSize);
static_assert(sizeof(UserDataEntry) == 12);
static_assert(sizeof(AudioUserRecordHead) == 12);

}  // namespace qlx
