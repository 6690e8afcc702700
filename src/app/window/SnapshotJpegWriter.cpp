/*
 * Puts EXIF data into a JPEG that is already on disk, without encoding the picture again.
 * SaveSnapshotJpeg reads the whole file, asks Qt for the picture's size, has BuildSnapshotExif
 * make a block for that size and replaces the file with the spliced bytes. The block grows in a
 * libexif tree, defaults first, then date, size and GPS entries, which all go through AddEntry,
 * and is saved to plain bytes at the end. A failure before the commit leaves the old file in
 * place.
 */
#include "app/window/SnapshotJpegWriter.h"

#include "platform/DebugLog.h"
#include "platform/LocalTime.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <libexif/exif-data.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qlx::ui {
namespace {

// The setters encode numbers in this order and BuildSnapshotExif gives the ExifData the same one.
// libexif saves entry bytes as they are stored, so the two must agree or numbers would be read
// with their bytes swapped.
constexpr ExifByteOrder kOrder = EXIF_BYTE_ORDER_INTEL;
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kSoi = 0xD8;

struct ExifDataFree {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataFree>;

// A finite value that is not negative, else 0.
double NonNegative(double v) { return std::isfinite(v) && v > 0 ? v : 0.0; }

// The upper bound is tested before the cast because converting a double beyond the range of
// uint32_t is undefined. NaN fails that test and NonNegative makes it 0, as it does a negative
// value; 621.4 gives 621.
uint32_t Truncate(double v) {
    return v >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(NonNegative(v));
}

// A new entry of the IFD with room for its components (libexif leaves the GPS
// references empty when it initialises them itself).
ExifEntry* AddEntry(ExifData* data, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned components) {
    ExifContent* content = data->ifd[ifd];
    // exif_data_fix may already have created this tag, and libexif refuses a second entry with the
    // same tag in one IFD. The new entry would then die at the unref below and the returned
    // pointer would dangle.
    if (ExifEntry* old = exif_content_get_entry(content, tag)) {
        exif_content_remove_entry(content, old);
    }
    ExifMem* mem = exif_mem_new_default();
    ExifEntry* entry = exif_entry_new_mem(mem);
    const unsigned size = exif_format_get_size(format) * components;
    entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, size));
    if (entry->data == nullptr) {
        exif_entry_unref(entry);
        exif_mem_unref(mem);
        return nullptr;
    }
    std::memset(entry->data, 0, size);
    entry->size = size;
    entry->tag = tag;
    entry->format = format;
    entry->components = components;
    exif_content_add_entry(content, entry);
    // The content holds its own reference, so dropping this one makes it the sole owner. The
    // returned pointer is borrowed and lasts only as long as the entry stays in the tree.
    exif_entry_unref(entry);
    exif_mem_unref(mem);
    return entry;
}

// EXIF counts the terminating NUL as a component, so "N" is stored as two.
bool SetAscii(ExifData* data, ExifIfd ifd, ExifTag tag, const std::string& text) {
    ExifEntry* entry = AddEntry(data, ifd, tag, EXIF_FORMAT_ASCII, static_cast<unsigned>(text.size() + 1));
    if (entry == nullptr) return false;
    std::memcpy(entry->data, text.c_str(), text.size() + 1);
    return true;
}

bool SetRationals(ExifData* data, ExifTag tag, std::initializer_list<ExifRational> values) {
    ExifEntry* entry = AddEntry(data, EXIF_IFD_GPS, tag, EXIF_FORMAT_RATIONAL, static_cast<unsigned>(values.size()));
    if (entry == nullptr) return false;
    // A rational is eight bytes, numerator then denominator, so a position of three parts fills
    // 24.
    unsigned char* at = entry->data;
    for (const ExifRational& value : values) {
        exif_set_rational(at, kOrder, value);
        at += exif_format_get_size(EXIF_FORMAT_RATIONAL);
    }
    return true;
}

bool SetBytes(ExifData* data, ExifTag tag, std::initializer_list<uint8_t> values) {
    ExifEntry* entry = AddEntry(data, EXIF_IFD_GPS, tag, EXIF_FORMAT_BYTE, static_cast<unsigned>(values.size()));
    if (entry == nullptr) return false;
    std::copy(values.begin(), values.end(), entry->data);
    return true;
}

// Degrees, minutes and seconds of the absolute value, each truncated, over 1.
void Dms(double value, std::array<ExifRational, 3>& out) {
    // The sign is dropped here and kept by the N/S and E/W references instead. For example,
    // 48.8584 gives 48 degrees, 51.504 minutes cut to 51, and 30.24 seconds cut to 30.
    const double v = std::fabs(value);
    const double degrees = std::trunc(v);
    const double minutesExact = (v - degrees) * 60.0;
    const double minutes = std::trunc(minutesExact);
    const double seconds = std::trunc((minutesExact - minutes) * 60.0);
    out = {ExifRational{Truncate(degrees), 1}, ExifRational{Truncate(minutes), 1}, ExifRational{Truncate(seconds), 1}};
}

bool AddGpsTags(ExifData* data, const SnapshotExifInfo& info, bool mph) {
    std::array<ExifRational, 3> lat{};
    std::array<ExifRational, 3> lon{};
    Dms(info.latitude, lat);
    Dms(info.longitude, lon);
    // The speed is stored in tenths: 100 km/h with mph set is 62.14, times 10 is 621.4, written as
    // 621/10.
    const double speed = NonNegative(info.speed) * (mph ? kKmhToMph : 1.0);
    const auto tag = [](int id) { return static_cast<ExifTag>(id); };
    // The chain stops at the first entry that cannot be allocated, and the caller then gives up
    // the whole block rather than keep half a position.
    return SetBytes(data, tag(0x00), {2, 3, 0, 0}) &&
           SetAscii(data, EXIF_IFD_GPS, tag(0x01), info.latitude > 0 ? "N" : "S") &&
           SetRationals(data, tag(0x02), {lat[0], lat[1], lat[2]}) &&
           SetAscii(data, EXIF_IFD_GPS, tag(0x03), info.longitude > 0 ? "E" : "W") &&
           SetRationals(data, tag(0x04), {lon[0], lon[1], lon[2]}) && SetBytes(data, tag(0x05), {0}) &&
           SetRationals(data, tag(0x06), {ExifRational{Truncate(std::trunc(info.altitude)), 1}}) &&
           SetAscii(data, EXIF_IFD_GPS, tag(0x0C), mph ? "M" : "K") &&
           SetRationals(data, tag(0x0D), {ExifRational{Truncate(speed * 10.0), 10}}) &&
           SetAscii(data, EXIF_IFD_GPS, tag(0x10), "T") &&
           SetRationals(data, tag(0x11), {ExifRational{Truncate(std::trunc(NonNegative(info.heading))), 1}});
}

std::string DateTimeText(int64_t time) {
    const std::optional<std::tm> fields = LocalFields(static_cast<std::time_t>(time));
    if (!fields) return {};
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 become "2024:03". Six ints of at
    // most 11 characters, five separators and the NUL need 72 bytes, which fit.
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", fields->tm_year + 1900, fields->tm_mon + 1,
                  fields->tm_mday, fields->tm_hour, fields->tm_min, fields->tm_sec);
    return text;
}

void SetDimension(ExifData* data, ExifTag tag, int value) {
    ExifEntry* entry = AddEntry(data, EXIF_IFD_EXIF, tag, EXIF_FORMAT_LONG, 1);
    if (entry != nullptr) exif_set_long(entry->data, kOrder, static_cast<ExifLong>(std::max(0, value)));
}

std::optional<std::vector<uint8_t>> ReadJpeg(const std::filesystem::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly) || file.size() > static_cast<qint64>(kSnapshotReadLimit) || file.size() < 4) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // char may be signed, in which case 0xFF reads as -1 and would never equal kMarker without the
    // cast.
    if (static_cast<uint8_t>(bytes[0]) != kMarker || static_cast<uint8_t>(bytes[1]) != kSoi) {
        return std::nullopt;
    }
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> BuildSnapshotExif(const SnapshotExifInfo& info, bool mph, int width, int height) {
    ExifDataPtr data(exif_data_new());
    if (!data) return {};
    // Byte order and data type come before the fix, which uses them to choose and encode the
    // mandatory entries. Tags set before it would not profit from AddEntry replacing its defaults.
    exif_data_set_byte_order(data.get(), kOrder);
    exif_data_set_data_type(data.get(), EXIF_DATA_TYPE_COMPRESSED);
    exif_data_fix(data.get());
    const std::string when = DateTimeText(info.time);
    if (!when.empty() && !SetAscii(data.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, when)) return {};
    // The fix above leaves the picture's size at 0.
    SetDimension(data.get(), EXIF_TAG_PIXEL_X_DIMENSION, width);
    SetDimension(data.get(), EXIF_TAG_PIXEL_Y_DIMENSION, height);
    // A position that is not finite costs only the GPS tags; the date and size are still written.
    const bool fix = info.hasFix && std::isfinite(info.latitude) && std::isfinite(info.longitude);
    if (fix && !AddGpsTags(data.get(), info, mph)) return {};
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    // libexif allocates the buffer and leaves it to the caller to free. If that allocation fails
    // the size is 0 and the result is empty.
    exif_data_save_data(data.get(), &bytes, &size);
    std::vector<uint8_t> out(bytes, bytes + size);
    std::free(bytes);
    return out;
}

bool SaveSnapshotJpeg(const SnapshotExifInfo& info, const std::filesystem::path& path, bool mph) {
    const QString name = QString::fromStdString(path.string());
    const std::optional<std::vector<uint8_t>> jpeg = ReadJpeg(path);
    if (!jpeg || GetEncoderClsid("image/jpeg") != 0) {
        DebugPrint("snapshot: no JPEG picture to tag\n");
        return false;
    }
    QImageReader reader(name, "jpeg");
    const QSize size = reader.size();
    if (!size.isValid()) {
        DebugPrint("snapshot: no JPEG picture to tag\n");
        return false;
    }
    const std::vector<uint8_t> exif = BuildSnapshotExif(info, mph, size.width(), size.height());
    const auto tagged = SpliceExif(*jpeg, exif);
    if (!tagged) return false;
    // QSaveFile writes to a temporary file and puts it in place of the old one only at commit, so
    // a short write cannot damage the snapshot.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(tagged->data()), static_cast<qint64>(tagged->size())) !=
            static_cast<qint64>(tagged->size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

int GetEncoderClsid(const QByteArray& mimeType) {
    return QImageWriter::supportedMimeTypes().contains(mimeType) ? 0 : 1;
}

}  // namespace qlx::ui
