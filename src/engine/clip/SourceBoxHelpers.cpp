/*
 * Turns recorder times into text, mirrors planar pictures in place and compares recordings by
 * start time. The functions keep no state and can be called in any order.
 */
#include "engine/clip/SourceBoxHelpers.h"

#include <algorithm>
#include <cstdio>

#include "engine/media/SideDataConversion.h"

namespace qlx {
namespace {

// 7 gives "07" and 12 gives "12"; even 255 fits the buffer.
std::string TwoDigits(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, value < 10 ? "0%d" : "%d", value);
    return text;
}

bool MirrorRows(std::span<uint8_t> plane, size_t width, size_t rows) {
    // Dividing instead of multiplying width by rows avoids an overflow.
    if (width == 0 || plane.size() / width < rows) {
        return false;
    }
    for (size_t r = 0; r < rows; ++r) {
        std::reverse(plane.begin() + static_cast<std::ptrdiff_t>(r * width),
                     plane.begin() + static_cast<std::ptrdiff_t>((r + 1) * width));
    }
    return true;
}

}  // namespace

std::string FormatRecorderTime(uint8_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                               uint8_t second) {
    return "20" + std::to_string(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day) + " " + TwoDigits(hour) + ":" +
           TwoDigits(minute) + ":" + TwoDigits(second);
}

bool MirrorPlanarPicture(std::span<uint8_t> luma, std::span<uint8_t> chroma1, std::span<uint8_t> chroma2, int width,
                         int rows) {
    // A width of 1 would make w / 2 zero and the divisions below undefined.
    if (width < 2 || rows < 1) {
        return false;
    }
    const auto w = static_cast<size_t>(width);
    const auto n = static_cast<size_t>(rows);
    // All three planes are checked before the first is touched, so a false result leaves no
    // half-mirrored picture.
    if (luma.size() / w < n || chroma1.size() / (w / 2) < n || chroma2.size() / (w / 2) < n) {
        return false;
    }
    return MirrorRows(luma, w, n) && MirrorRows(chroma1, w / 2, n) && MirrorRows(chroma2, w / 2, n);
}

bool IsRecordEarlier(const RMFileInfo& a, const RMFileInfo& b) {
    // Strictly less, as std::sort requires: equal times give false both ways.
    return static_cast<int64_t>(StampToTime(a.header.startTime)) < static_cast<int64_t>(StampToTime(b.header.startTime));
}

}  // namespace qlx
