#pragma once
// Tags a snapshot JPEG with the shown frame's date and, with a fix, its GPS
// position, speed and heading. The picture's bytes stay as they are: the EXIF
// block is spliced in after SOI in place of any EXIF block the file had, and the
// file is replaced in one step.

#include "app/window/JpegSegments.h"

#include <QByteArray>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace qlx::ui {

struct SnapshotExifInfo {
    int64_t time = 0;  // seconds since 1970 UTC, shown as local time
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;  // metres
    double speed = 0;     // km/h
    double heading = 0;   // degrees
    bool hasFix = false;  // without a fix no GPS tags are written
};

inline constexpr std::size_t kSnapshotReadLimit = 64u << 20;
inline constexpr double kKmhToMph = 0.6214;

// The EXIF block ("Exif\0\0" and its TIFF data) for a picture of the given size;
// empty when it cannot be built.
std::vector<uint8_t> BuildSnapshotExif(const SnapshotExifInfo& info, bool mph, int width, int height);
// Rewrites the JPEG at `path` with the tags; false (file unchanged) when it is
// no readable JPEG or it cannot be written.
bool SaveSnapshotJpeg(const SnapshotExifInfo& info, const std::filesystem::path& path, bool mph);
// 0 when an image writer for the MIME type exists, else 1.
int GetEncoderClsid(const QByteArray& mimeType);

}  // namespace qlx::ui
