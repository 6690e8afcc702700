/*
 * Patches box structure in place in an open movie stream, in two independent operations. One
 * inserts a child box by rewriting everything from the insertion point to the end, then enlarging
 * the enclosing boxes; the other relabels bytes already reserved, so no sample moves. Each
 * measures and validates the layout first and returns false before its first write if it does not
 * fit. A false from a failed write can leave earlier writes in place.
 */
#include "formats/qt/QTFilePatch.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "formats/qt/QTBox.h"

namespace qlx {

namespace {

// Box sizes after an insertion grow by this much; the tables of a long movie stay
// far below it.
constexpr int64_t kMaxMovedBytes = 256 << 20;
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

bool WriteAt(FileIOInstance& stream, int64_t offset, std::span<const uint8_t> bytes) {
    return stream.Seek(offset, FILEIO_SEEK_SET) == offset &&
           stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == static_cast<int32_t>(bytes.size());
}

// A large head keeps its 32-bit mark at the start and holds the real size 8 bytes in, after the
// type, so only that field is rewritten.
bool WriteBoxSize(FileIOInstance& stream, const QtBox& box, uint64_t size) {
    std::array<uint8_t, 8> field{};
    if (box.headSize == kQtLargeBoxHeadSize) {
        StoreBE64(field.data(), size);
        return WriteAt(stream, box.start + kQtBoxHeadSize, field);
    }
    StoreBE32(field.data(), static_cast<uint32_t>(size));
    return WriteAt(stream, box.start, std::span(field).first(4));
}

}  // namespace

bool InsertQtEntryChild(FileIOInstance& stream, uint32_t entryType, uint32_t childType,
                        std::span<const uint8_t> payload) {
    const int64_t length = stream.Position(FILEIO_LENGTH);
    const auto path = FindQtSampleEntry(stream, length, entryType);
    if (!path || path->boxes[0].End() != length) {
        return false;
    }
    const auto delta = static_cast<int64_t>(kQtBoxHeadSize + payload.size());
    // Checked for the whole path before writing, because a size wrapped in a 32-bit field would
    // break the nesting. A 64-bit head has room.
    for (const QtBox& box : path->boxes) {
        if (box.headSize == kQtBoxHeadSize && static_cast<uint64_t>(box.size + delta) > kMax32) {
            return false;
        }
    }
    const int64_t at = path->Entry().End();
    if (length - at > kMaxMovedBytes) {
        return false;
    }
    std::vector<uint8_t> moved(kQtBoxHeadSize + payload.size() + static_cast<size_t>(length - at));
    StoreBE32(moved.data(), static_cast<uint32_t>(delta));
    StoreBE32(moved.data() + 4, childType);
    std::copy(payload.begin(), payload.end(), moved.begin() + kQtBoxHeadSize);
    // The tail must be read before the write, which covers the same bytes. With a 16-byte payload,
    // delta is 24 and the old tail lands 24 bytes later.
    if (!ReadAt(stream, at, std::span(moved).subspan(static_cast<size_t>(delta))) || !WriteAt(stream, at, moved)) {
        return false;
    }
    // These heads all lie before the insertion point, so their recorded starts still hold after
    // the move.
    for (const QtBox& box : path->boxes) {
        if (!WriteBoxSize(stream, box, static_cast<uint64_t>(box.size + delta))) {
            return false;
        }
    }
    return true;
}

bool WriteQtRecorderHeads(FileIOInstance& stream, uint64_t recordsSize) {
    const int64_t length = stream.Position(FILEIO_LENGTH);
    const auto ftyp = FindQtBox(stream, QtBoxType("ftyp"), 0, length);
    if (!ftyp || ftyp->start != 0) {
        return false;
    }
    const auto mdat = FindQtBox(stream, QtBoxType("mdat"), ftyp->End(), length - ftyp->End());
    const uint64_t space = QtRecorderSpace(recordsSize);
    if (!mdat || mdat->start != ftyp->End() || mdat->headSize != kQtLargeBoxHeadSize ||
        static_cast<uint64_t>(mdat->PayloadSize()) < space) {
        return false;
    }
    // free{RMD1{records}}, then the 16 placeholder bytes: 8 more bytes of "free"
    // and a 32-bit media head, or a 64-bit media head when the data need it.
    const uint64_t rmd1Size = kQtBoxHeadSize + recordsSize;
    // For recordsSize 100, rmd1Size is 108 and mediaLeft counts from start + 116, where the
    // records end. The space check guarantees at least 16 bytes here, so subtracting 8 cannot
    // wrap.
    const uint64_t mediaLeft = static_cast<uint64_t>(mdat->End()) - (mdat->start + kQtBoxHeadSize + rmd1Size);
    const bool shortHead = mediaLeft - kQtBoxHeadSize <= kMax32;
    const uint64_t freeSize = kQtBoxHeadSize + rmd1Size + (shortHead ? kQtBoxHeadSize : 0);
    if (freeSize > kMax32) {
        return false;
    }
    std::array<uint8_t, 16> heads{};
    StoreBE32(heads.data(), static_cast<uint32_t>(freeSize));
    StoreBE32(heads.data() + 4, QtBoxType("free"));
    StoreBE32(heads.data() + 8, static_cast<uint32_t>(rmd1Size));
    StoreBE32(heads.data() + 12, QtBoxType("RMD1"));
    std::array<uint8_t, 16> media{};
    // Continuing with 100: a short head sits at start + 124, a long one at start + 116. Both end
    // at start + 132, where the samples already begin, so chunk offsets stay valid.
    const int64_t mediaAt = mdat->start + static_cast<int64_t>(freeSize);
    if (shortHead) {
        StoreBE32(media.data(), static_cast<uint32_t>(mediaLeft - kQtBoxHeadSize));
        StoreBE32(media.data() + 4, QtBoxType("mdat"));
        return WriteAt(stream, mdat->start, heads) && WriteAt(stream, mediaAt, std::span(media).first(8));
    }
    StoreBE32(media.data(), kQtLargeSizeMark);
    StoreBE32(media.data() + 4, QtBoxType("mdat"));
    StoreBE64(media.data() + 8, mediaLeft);
    return WriteAt(stream, mdat->start, heads) && WriteAt(stream, mediaAt, media);
}

}  // namespace qlx
