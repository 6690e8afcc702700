#include "formats/qt/QTUserDataCheck.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>

#include "formats/qt/QTByteWindow.h"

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
constexpr int64_t kContentTypeFields = 4;       // a four-character code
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
std::optional<Head> ReadHead(QtByteWindow& window, int64_t at, int64_t fileLength) {
    const auto bytes = window.At(at, kQtBoxHeadSize);
    if (!bytes) {
        return std::nullopt;
    }
    const uint32_t size = LoadBE32(bytes->data());
    Head head{at, at + size, at + kQtBoxHeadSize, LoadBE32(bytes->data() + 4)};
    if (size == kQtLargeSizeMark) {
        const auto large = window.At(at + kQtBoxHeadSize, 8);
        const uint64_t value = large ? std::max<uint64_t>(LoadBE64(large->data()), kQtBoxHeadSize) : 0;
        if (!large || value > static_cast<uint64_t>(fileLength - at)) {
            return std::nullopt;
        }
        head.end = at + static_cast<int64_t>(value);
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
std::optional<int64_t> PastText(QtByteWindow& window, const Head& head, bool itemList, int64_t fileLength) {
    if (!itemList) {
        const auto fields = window.At(head.payload, kTextFields);
        return fields ? Inside(head.payload + kTextFields + ((*fields)[0] << 8 | (*fields)[1]), fileLength)
                      : std::nullopt;
    }
    const std::optional<Head> data = ReadHead(window, head.payload, fileLength);
    if (!data || data->type != QtBoxType("data")) {
        return data ? std::optional<int64_t>(data->payload) : std::nullopt;
    }
    const auto flags = window.At(data->payload, kVersionFlags);
    if (!flags) {
        return std::nullopt;
    }
    if (((*flags)[3] & kTextFlag) == 0) {
        return data->payload + kVersionFlags;
    }
    if (data->end < data->payload + kDataTextFields) {
        return std::nullopt;
    }
    return Inside(data->end, fileLength);
}

// Where the library goes on behind the user data's box at head, or nothing.
std::optional<int64_t> PastItem(FileIOInstance& stream, QtByteWindow& window, const Head& head, bool& itemList,
                                int64_t fileLength) {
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
            return Inside(head.payload + kContentTypeFields, fileLength);
        case QtBoxType("hdlr"):
            if (head.end < head.payload || head.end > fileLength ||
                !CheckQtHandler(stream, QtBox{head.start, head.end - head.start,
                                              static_cast<uint32_t>(head.payload - head.start), head.type})) {
                return std::nullopt;
            }
            return head.end;
        case QtBoxType("trkn"): {
            const std::optional<Head> data = ReadHead(window, head.payload, fileLength);
            if (!data || data->type != QtBoxType("data")) {
                return std::nullopt;
            }
            return Inside(data->payload + kTrackNumberFields, fileLength);
        }
        default:
            break;
    }
    if (std::find(kTexts.begin(), kTexts.end(), head.type) != kTexts.end()) {
        return PastText(window, head, itemList, fileLength);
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
    QtByteWindow window(stream, fileLength);
    bool itemList = false;
    int64_t count = 0;
    for (int64_t at = udta.PayloadStart(); udta.End() - at >= kQtBoxHeadSize; ++count) {
        const std::optional<Head> head = ReadHead(window, at, fileLength);
        const std::optional<int64_t> next =
            head && count < kQtMaxLibraryHeads ? PastItem(stream, window, *head, itemList, fileLength) : std::nullopt;
        if (!next) {
            return false;
        }
        at = *next;
    }
    return true;
}

}  // namespace qlx
