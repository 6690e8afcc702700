#include "formats/qt/QTUserDataCheck.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

namespace qlx {

namespace {

constexpr int64_t kHandlerFields = 24;  // version, flags, type, subtype, maker, flags, mask
constexpr int64_t kHandlerTypeOffset = 4;
constexpr uint8_t kSignedLengthLimit = 128;  // the library reads a name's length as a signed char
constexpr int64_t kVersionFlags = 4;
constexpr int64_t kTextFields = 4;              // 16-bit length, language
constexpr int64_t kDataTextFields = 8;          // version and flags, reserved
constexpr int64_t kTrackNumberFields = 16;      // version and flags, reserved, four 16-bit numbers
constexpr int64_t kNavigationFields = 48;       // eight 16-bit fields, eight 32-bit fields
constexpr uint8_t kTextFlag = 1;

// A head as the library reads it: a 32-bit size of 0 or less than the head
// gives an end at or before the payload, a 64-bit one is taken as at least 8.
struct Head {
    int64_t start = 0;
    int64_t end = 0;
    int64_t payload = 0;
    uint32_t type = 0;
};

// Nothing when the head runs past the file or its 64-bit size does.
std::optional<Head> ReadHead(FileIOInstance& stream, int64_t at, int64_t fileLength) {
    std::array<uint8_t, kQtLargeBoxHeadSize> bytes{};
    if (fileLength - at < kQtBoxHeadSize || !ReadAt(stream, at, std::span(bytes).first(kQtBoxHeadSize))) {
        return std::nullopt;
    }
    const uint32_t size = LoadBE32(bytes.data());
    Head head{at, at + size, at + kQtBoxHeadSize, LoadBE32(bytes.data() + 4)};
    if (size == kQtLargeSizeMark) {
        if (fileLength - at < kQtLargeBoxHeadSize || !ReadAt(stream, at + kQtBoxHeadSize, std::span(bytes).subspan(8))) {
            return std::nullopt;
        }
        const uint64_t large = std::max<uint64_t>(LoadBE64(bytes.data() + 8), kQtBoxHeadSize);
        if (large > static_cast<uint64_t>(fileLength - at)) {
            return std::nullopt;
        }
        head.end = at + static_cast<int64_t>(large);
        head.payload = at + kQtLargeBoxHeadSize;
    }
    return head;
}

// `to`, when the library's reads up to it stay inside the file.
std::optional<int64_t> Inside(int64_t to, int64_t fileLength) {
    return to <= fileLength ? std::optional<int64_t>(to) : std::nullopt;
}

// Behind a text: its length and language and as many bytes, or in an item list
// the "data" box's fields and its text up to the box's end (skipped when it is
// no "data" box or holds no text).
std::optional<int64_t> PastText(FileIOInstance& stream, const Head& head, bool itemList, int64_t fileLength) {
    std::array<uint8_t, kTextFields> fields{};
    if (!itemList) {
        if (!ReadAt(stream, head.payload, fields)) {
            return std::nullopt;
        }
        return Inside(head.payload + kTextFields + (fields[0] << 8 | fields[1]), fileLength);
    }
    const std::optional<Head> data = ReadHead(stream, head.payload, fileLength);
    if (!data || data->type != QtBoxType("data")) {
        return data ? std::optional<int64_t>(data->payload) : std::nullopt;
    }
    if (!ReadAt(stream, data->payload, std::span(fields).first(kVersionFlags))) {
        return std::nullopt;
    }
    if ((fields[3] & kTextFlag) == 0) {
        return data->payload + kVersionFlags;
    }
    if (data->end < data->payload + kDataTextFields) {
        return std::nullopt;
    }
    return Inside(data->end, fileLength);
}

// Where the library goes on behind the user data's box at head, or nothing.
std::optional<int64_t> PastItem(FileIOInstance& stream, const Head& head, bool& itemList, int64_t fileLength) {
    constexpr std::array<uint32_t, 9> kTexts = {QtBoxType("\xa9" "cpy"), QtBoxType("\xa9" "inf"),
                                                QtBoxType("\xa9" "nam"), QtBoxType("\xa9" "ART"),
                                                QtBoxType("\xa9" "alb"), QtBoxType("\xa9" "trk"),
                                                QtBoxType("\xa9" "cmt"), QtBoxType("\xa9" "aut"),
                                                QtBoxType("\xa9" "gen")};
    switch (head.type) {
        case QtBoxType("meta"):
            return Inside(head.payload + kVersionFlags, fileLength);
        case QtBoxType("ilst"):
            itemList = true;
            return head.payload;
        case QtBoxType("NAVG"):
            return Inside(head.payload + kNavigationFields, fileLength);
        case QtBoxType("ctyp"):
            return Inside(head.payload + kVersionFlags, fileLength);
        case QtBoxType("hdlr"):
            if (head.end < head.payload || head.end > fileLength ||
                !CheckQtHandler(stream, QtBox{head.start, head.end - head.start,
                                              static_cast<uint32_t>(head.payload - head.start), head.type})) {
                return std::nullopt;
            }
            return head.end;
        case QtBoxType("trkn"): {
            const std::optional<Head> data = ReadHead(stream, head.payload, fileLength);
            if (!data || data->type != QtBoxType("data")) {
                return std::nullopt;
            }
            return Inside(data->payload + kTrackNumberFields, fileLength);
        }
        default:
            break;
    }
    if (std::find(kTexts.begin(), kTexts.end(), head.type) != kTexts.end()) {
        return PastText(stream, head, itemList, fileLength);
    }
    return head.end == head.start ? head.start + 1 : head.end;
}

}  // namespace

bool CheckQtHandler(FileIOInstance& stream, const QtBox& hdlr) {
    std::array<uint8_t, kHandlerFields + 1> fields{};
    const int64_t left = hdlr.PayloadSize() - kHandlerFields;
    if (left < 0 || !ReadAt(stream, hdlr.PayloadStart(), std::span(fields).first(left > 0 ? fields.size() : kHandlerFields))) {
        return false;
    }
    const uint8_t length = fields[kHandlerFields];
    return LoadBE32(fields.data() + kHandlerTypeOffset) == 0 || left == 0 ||
           (length < kSignedLengthLimit && length < left);
}

bool CheckQtUserData(FileIOInstance& stream, const QtBox& udta, int64_t fileLength) {
    bool itemList = false;
    for (int64_t at = udta.PayloadStart(); udta.End() - at >= kQtBoxHeadSize;) {
        const std::optional<Head> head = ReadHead(stream, at, fileLength);
        const std::optional<int64_t> next = head ? PastItem(stream, *head, itemList, fileLength) : std::nullopt;
        if (!next) {
            return false;
        }
        at = *next;
    }
    return true;
}

}  // namespace qlx
