/*
 * Finds boxes in a QuickTime file by reading their heads at absolute offsets. ReadQtBoxHead checks
 * one head against the bytes left, FindQtBox steps from head to head with it, and the searches for
 * children, siblings and sample entries are FindQtBox over other ranges. A box that was found has
 * passed the check, so its own bounds can serve as the range of the next search. Only
 * ReadQtPayload fetches contents, and the calls leave the stream's position wherever their last
 * read ended.
 */
#include "formats/qt/QTBox.h"

#include <array>
#include <new>

namespace qlx {

bool ReadAt(FileIOInstance& stream, int64_t offset, std::span<uint8_t> bytes) {
    if (offset < 0 || stream.Seek(offset, FILEIO_SEEK_SET) != offset) {
        return false;
    }
    // An empty span succeeds after the seek alone. The length is passed on as 32 bits, so a caller
    // must ask for less than 4 GiB.
    return bytes.empty() || stream.Read(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
}

std::optional<QtBox> ReadQtBoxHead(FileIOInstance& stream, int64_t at, int64_t left) {
    std::array<uint8_t, kQtLargeBoxHeadSize> head{};
    // Only the short head is read at first: a last box of 8 to 15 bytes has no room for the long
    // one.
    if (left < kQtBoxHeadSize || !ReadAt(stream, at, std::span(head).first(kQtBoxHeadSize))) {
        return std::nullopt;
    }
    QtBox box;
    box.start = at;
    box.type = LoadBE32(head.data() + 4);
    const uint32_t size = LoadBE32(head.data());
    if (size == kQtLargeSizeMark) {
        if (left < kQtLargeBoxHeadSize || !ReadAt(stream, at + kQtBoxHeadSize, std::span(head).subspan(8, 8))) {
            return std::nullopt;
        }
        const uint64_t large = LoadBE64(head.data() + 8);
        // Compared as unsigned before the cast, because a size above INT64_MAX would turn negative
        // and pass for a small one.
        if (large > static_cast<uint64_t>(left)) {
            return std::nullopt;
        }
        box.size = static_cast<int64_t>(large);
        box.headSize = kQtLargeBoxHeadSize;
    } else {
        box.size = size;
    }
    // The lower limit also refuses a size of 0 and makes a walk advance by at least 8 bytes per
    // box.
    if (box.size < box.headSize || box.size > left) {
        return std::nullopt;
    }
    return box;
}

std::optional<QtBox> FindQtBox(FileIOInstance& stream, uint32_t type, int64_t start, int64_t length) {
    if (start < 0 || length < 0) {
        return std::nullopt;
    }
    const int64_t end = start + length;
    for (int64_t at = start; at < end;) {
        const std::optional<QtBox> box = ReadQtBoxHead(stream, at, end - at);
        if (!box) {
            return std::nullopt;
        }
        if (box->type == type) {
            return box;
        }
        at = box->End();
    }
    return std::nullopt;
}

std::optional<QtBox> FindQtChild(FileIOInstance& stream, uint32_t type, const QtBox& parent) {
    return FindQtBox(stream, type, parent.PayloadStart(), parent.PayloadSize());
}

std::optional<QtBox> FindQtSibling(FileIOInstance& stream, uint32_t type, const QtBox& previous, const QtBox& parent) {
    // Should previous end behind parent, the length is negative and FindQtBox returns nothing.
    return FindQtBox(stream, type, previous.End(), parent.End() - previous.End());
}

std::optional<QtSampleEntryPath> FindQtSampleEntry(FileIOInstance& stream, int64_t fileLength, uint32_t entryType) {
    QtSampleEntryPath path;
    const std::optional<QtBox> moov = FindQtBox(stream, QtBoxType("moov"), 0, fileLength);
    if (!moov) {
        return std::nullopt;
    }
    path.boxes[0] = *moov;
    // Each level is searched in the box one index above it: level 0 looks for "mdia" in boxes[1],
    // the track, and stores it in boxes[2]; level 3 stores "stsd" in boxes[5].
    constexpr std::array<uint32_t, 4> kTrackPath = {QtBoxType("mdia"), QtBoxType("minf"), QtBoxType("stbl"),
                                                    QtBoxType("stsd")};
    for (std::optional<QtBox> trak = FindQtChild(stream, QtBoxType("trak"), *moov); trak;
         trak = FindQtSibling(stream, QtBoxType("trak"), *trak, *moov)) {
        // A track that fails part of the way leaves its boxes in path. The next track overwrites
        // them, and path is returned only once all seven are from the same track.
        path.boxes[1] = *trak;
        bool found = true;
        for (size_t level = 0; level < kTrackPath.size() && found; ++level) {
            const std::optional<QtBox> child = FindQtChild(stream, kTrackPath[level], path.boxes[level + 1]);
            found = child.has_value();
            if (found) {
                path.boxes[level + 2] = *child;
            }
        }
        if (!found) {
            continue;
        }
        const QtBox& stsd = path.boxes[5];
        // A "stsd" payload under 8 bytes makes the length negative, which FindQtBox refuses, so
        // the loop goes on with the next track.
        const std::optional<QtBox> entry = FindQtBox(stream, entryType, stsd.PayloadStart() + kQtStsdFields,
                                                     stsd.PayloadSize() - kQtStsdFields);
        if (entry) {
            path.boxes[6] = *entry;
            return path;
        }
    }
    return std::nullopt;
}

std::optional<QtBox> FindQtVisualEntryChild(FileIOInstance& stream, uint32_t type, const QtBox& entry) {
    // For an entry at 1000 with an 8-byte head the children start at 1000 + 8 + 78 = 1086.
    const int64_t children = entry.PayloadStart() + kQtVisualEntryFields;
    return FindQtBox(stream, type, children, entry.End() - children);
}

std::optional<std::vector<uint8_t>> ReadQtPayload(FileIOInstance& stream, const QtBox& box, int64_t maxSize) {
    const int64_t size = box.PayloadSize();
    // The limit is tested before the resize, so a size claimed by the file cannot cause a larger
    // allocation than the caller accepts.
    if (size < 0 || size > maxSize) {
        return std::nullopt;
    }
    std::vector<uint8_t> payload;
    try {
        payload.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!ReadAt(stream, box.PayloadStart(), payload)) {
        return std::nullopt;
    }
    return payload;
}

}  // namespace qlx
