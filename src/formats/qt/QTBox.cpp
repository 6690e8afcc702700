#include "formats/qt/QTBox.h"

#include <algorithm>
#include <array>
#include <new>

namespace qlx {

bool ReadAt(FileIOInstance& stream, int64_t offset, std::span<uint8_t> bytes) {
    if (offset < 0 || stream.Seek(offset, FILEIO_SEEK_SET) != offset) {
        return false;
    }
    return bytes.empty() || stream.Read(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
}

namespace {

std::optional<QtBox> ReadHead(FileIOInstance& stream, int64_t at, int64_t left) {
    std::array<uint8_t, kQtLargeBoxHeadSize> head{};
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
        if (large > static_cast<uint64_t>(left)) {
            return std::nullopt;
        }
        box.size = static_cast<int64_t>(large);
        box.headSize = kQtLargeBoxHeadSize;
    } else {
        box.size = size;
    }
    if (box.size < box.headSize || box.size > left) {
        return std::nullopt;
    }
    return box;
}

}  // namespace

std::optional<QtBox> FindQtBox(FileIOInstance& stream, uint32_t type, int64_t start, int64_t length) {
    if (start < 0 || length < 0) {
        return std::nullopt;
    }
    const int64_t end = start + length;
    for (int64_t at = start; at < end;) {
        const std::optional<QtBox> box = ReadHead(stream, at, end - at);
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
    return FindQtBox(stream, type, previous.End(), parent.End() - previous.End());
}

std::optional<QtSampleEntryPath> FindQtSampleEntry(FileIOInstance& stream, int64_t fileLength, uint32_t entryType) {
    QtSampleEntryPath path;
    const std::optional<QtBox> moov = FindQtBox(stream, QtBoxType("moov"), 0, fileLength);
    if (!moov) {
        return std::nullopt;
    }
    path.boxes[0] = *moov;
    constexpr std::array<uint32_t, 4> kTrackPath = {QtBoxType("mdia"), QtBoxType("minf"), QtBoxType("stbl"),
                                                    QtBoxType("stsd")};
    for (std::optional<QtBox> trak = FindQtChild(stream, QtBoxType("trak"), *moov); trak;
         trak = FindQtSibling(stream, QtBoxType("trak"), *trak, *moov)) {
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
    const int64_t children = entry.PayloadStart() + kQtVisualEntryFields;
    return FindQtBox(stream, type, children, entry.End() - children);
}

namespace {

constexpr int kMaxBoxDepth = 16;
// Bytes of a sound sample entry before its child boxes, by entry version 0, 1, 2.
constexpr std::array<int64_t, 3> kQtSoundEntryFields = {28, 44, 64};
constexpr int64_t kQtHandlerTypeOffset = 8;

struct BoxCheck {
    FileIOInstance& stream;
    uint32_t handler = 0;  // of the track being walked
};

bool CheckChildren(BoxCheck& check, int64_t start, int64_t end, int depth);

bool IsContainer(uint32_t type) {
    constexpr std::array<uint32_t, 11> kContainers = {
        QtBoxType("moov"), QtBoxType("trak"), QtBoxType("mdia"), QtBoxType("minf"), QtBoxType("stbl"),
        QtBoxType("dinf"), QtBoxType("edts"), QtBoxType("udta"), QtBoxType("tref"), QtBoxType("mvex"),
        QtBoxType("wave")};
    return std::find(kContainers.begin(), kContainers.end(), type) != kContainers.end();
}

uint32_t TrackHandler(FileIOInstance& stream, const QtBox& trak) {
    const auto mdia = FindQtChild(stream, QtBoxType("mdia"), trak);
    const auto hdlr = mdia ? FindQtChild(stream, QtBoxType("hdlr"), *mdia) : std::nullopt;
    std::array<uint8_t, 4> type{};
    if (!hdlr || hdlr->PayloadSize() < kQtHandlerTypeOffset + 4 ||
        !ReadAt(stream, hdlr->PayloadStart() + kQtHandlerTypeOffset, type)) {
        return 0;
    }
    return LoadBE32(type.data());
}

// Where the child boxes of a sample entry begin, or 0 for entries not walked.
int64_t EntryChildren(BoxCheck& check, const QtBox& entry) {
    if (check.handler == QtBoxType("vide")) {
        return entry.PayloadStart() + kQtVisualEntryFields;
    }
    std::array<uint8_t, 2> version{};
    if (check.handler != QtBoxType("soun") || !ReadAt(check.stream, entry.PayloadStart() + 8, version)) {
        return 0;
    }
    const size_t v = static_cast<size_t>(version[0] << 8 | version[1]);
    return v < kQtSoundEntryFields.size() ? entry.PayloadStart() + kQtSoundEntryFields[v] : 0;
}

bool CheckBox(BoxCheck& check, const QtBox& box, int depth) {
    if (box.type == QtBoxType("trak")) {
        check.handler = TrackHandler(check.stream, box);
    }
    if (IsContainer(box.type)) {
        return CheckChildren(check, box.PayloadStart(), box.End(), depth + 1);
    }
    if (box.type != QtBoxType("stsd")) {
        return true;
    }
    if (!CheckChildren(check, box.PayloadStart() + kQtStsdFields, box.End(), depth + 1)) {
        return false;
    }
    for (auto entry = ReadHead(check.stream, box.PayloadStart() + kQtStsdFields, box.PayloadSize() - kQtStsdFields);
         entry; entry = ReadHead(check.stream, entry->End(), box.End() - entry->End())) {
        const int64_t children = EntryChildren(check, *entry);
        if (children > 0 && children <= entry->End() && !CheckChildren(check, children, entry->End(), depth + 2)) {
            return false;
        }
    }
    return true;
}

// Every box from start on fits; fewer than a head's bytes may be left over.
bool CheckChildren(BoxCheck& check, int64_t start, int64_t end, int depth) {
    if (depth > kMaxBoxDepth || start > end) {
        return false;
    }
    for (int64_t at = start; end - at >= kQtBoxHeadSize;) {
        const std::optional<QtBox> box = ReadHead(check.stream, at, end - at);
        if (!box || !CheckBox(check, *box, depth)) {
            return false;
        }
        at = box->End();
    }
    return true;
}

}  // namespace

bool CheckQtMovieBoxes(FileIOInstance& stream, int64_t fileLength) {
    BoxCheck check{stream};
    for (int64_t at = 0; fileLength - at >= kQtBoxHeadSize;) {
        const std::optional<QtBox> box = ReadHead(stream, at, fileLength - at);
        if (!box) {
            // A box smaller than its head stalls the library's walk; a size of 0 (to
            // the end) or one past the end is the library's to read or refuse.
            std::array<uint8_t, 4> size{};
            const uint32_t value = ReadAt(stream, at, size) ? LoadBE32(size.data()) : 0;
            return value == 0 || value == kQtLargeSizeMark || value >= kQtBoxHeadSize;
        }
        if (box->type == QtBoxType("moov") && !CheckBox(check, *box, 0)) {
            return false;
        }
        at = box->End();
    }
    return true;
}

std::optional<std::vector<uint8_t>> ReadQtPayload(FileIOInstance& stream, const QtBox& box, int64_t maxSize) {
    const int64_t size = box.PayloadSize();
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
