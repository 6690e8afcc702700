#pragma once
// The media player's records of a recording's side data, as it hands them to
// the main window (WM_KV_GSENSOR_DATA, WM_KV_GSENSOR_INFO, RMGetGPSData) and
// keeps them for the current file. In-memory records: members, not a layout.

#include <cstdint>
#include <memory>
#include <vector>

namespace qlx {

// One G-sensor sample of the table the G-sensor graph draws: the time index
// (video frame) and the axes scaled by their gains, -1024 to 1024.
struct GSensorTableEntry {
    uint16_t timeIndex = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
};

// The byte size of the G-sensor table (8 bytes a sample; 0: no table) and the
// three axis gains.
struct GSensorInfo {
    uint32_t byteSize = 0;
    uint8_t gainX = 0;
    uint8_t gainY = 0;
    uint8_t gainZ = 0;
};

// The G-sensor table as WM_KV_GSENSOR_DATA carries it: shared and never changed
// once posted; the player makes a new one for each current file, and the last
// holder (the player or a message) frees it.
using GSensorTable = std::vector<GSensorTableEntry>;
using GSensorTablePtr = std::shared_ptr<const GSensorTable>;

// One image-quality record (the names are the CSV columns).
struct pack_iq_info2 {
    uint16_t video_idx = 0;
    int16_t IQEvRank = 0;
    uint16_t IQGlobeGain = 0;
    uint32_t IQRealRawY = 0;
    uint32_t IQNightVisionRealRawY = 0;
    uint16_t IQgR = 0;
    uint16_t IQgG = 0;
    uint16_t IQgB = 0;
    uint8_t Reserve1 = 0;
    uint8_t Reserve2 = 0;
};

}  // namespace qlx
