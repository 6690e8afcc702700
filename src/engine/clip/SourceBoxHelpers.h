#pragma once
// Helpers of the clip worker that no job calls (the GPS conversions are the
// media player's, SideDataConversion.h, and the card's, CardGpsLog.h).

#include <cstdint>
#include <span>
#include <string>

#include "engine/media/RMFileInfo.h"

namespace qlx {

// "20%d-%s-%s %s:%s:%s": the year byte after "20" as it stands, the other five
// fields with two digits.
std::string FormatRecorderTime(uint8_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                               uint8_t second);

// Mirrors a planar picture left to right in place: rows of width luma bytes
// and, in each chroma plane, as many rows of width / 2 bytes, all rows packed.
// Planes shorter than that are left alone; false then.
bool MirrorPlanarPicture(std::span<uint8_t> luma, std::span<uint8_t> chroma1, std::span<uint8_t> chroma2, int width,
                         int rows);

// a's recording started before b's (start time stamps read as local time): a
// sort predicate for the loaded list's entries.
bool IsRecordEarlier(const RMFileInfo& a, const RMFileInfo& b);

}  // namespace qlx
