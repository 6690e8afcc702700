/*
 * Collects the recorder data that lie behind an AVI file's audio chunks and appends them to the
 * same file as trailing chunks. ConvertJunkData reads the file's facts, lifts a read-only
 * attribute, walks the decoder's index with a file handle of its own, builds the header and writes
 * everything at the end. Gathering is finished before the first byte is written. The header is
 * filled before the append is tried, so the caller can use it even when the file stays as it was.
 */
#include "engine/media/JunkDataConversion.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "engine/media/BuiltHeader.h"
#include "engine/media/JunkRecordWalk.h"
#include "formats/avi/AviFormat.h"
#include "formats/core/DiskFileIO.h"
#include "formats/core/FourCC.h"
#include "formats/core/RecorderData.h"
#include "platform/DebugLog.h"
#include "platform/FileAttributes.h"
#include "platform/PathConv.h"

namespace qlx {
namespace {

constexpr uint32_t kJunkTag = FourCC("JUNK");
constexpr uint32_t kRmd1Tag = FourCC("RMD1");
constexpr size_t kJunkHeadSize = 24;
constexpr size_t kJunkRmd1At = 16;
constexpr size_t kJunkLengthAt = 20;

using junk_detail::LoadLe32;

// The JUNK chunk behind one audio chunk whose header lies at headerAt.
void VisitAudioChunk(DiskFileIO& file, int64_t headerAt, JunkRecords& out) {
    const int64_t at = headerAt + kJunkDataDistance;
    uint8_t head[kJunkHeadSize];
    // A chunk near the end of the file may have nothing at this distance; a failed seek or short
    // read just skips it.
    if (at < 0 || file.Seek(at, FILEIO_SEEK_SET) != at || file.Read(head, sizeof head) != sizeof head) {
        return;
    }
    if (LoadLe32(head) != kJunkTag) {
        return;
    }
    // Counted before the RMD1 test, so a JUNK chunk without usable records is still enough for a
    // conversion, which then appends only the header chunk.
    ++out.junkChunks;
    const uint32_t length = LoadLe32(head + kJunkLengthAt);
    if (LoadLe32(head + kJunkRmd1At) != kRmd1Tag || length >= kJunkMaxAreaLength) {
        return;
    }
    std::vector<uint8_t> area(length);
    // The area starts right behind the 24 bytes just read, so no further seek is needed. A short
    // read drops the whole area.
    if (length > 0 && file.Read(area.data(), length) != length) {
        return;
    }
    TakeJunkRecords(area, out);
}

// Audio entries take their time from the number of video entries before them, so the index has to
// be walked in its own order.
JunkRecords GatherRecords(DiskFileIO& file, const AVIDec& decoder) {
    JunkRecords records;
    const int64_t rate = decoder.GetFrameRate();
    const int64_t listData = decoder.GetMovieDataStart();
    int64_t videoFrames = 0;
    for (const AviIndexEntry& entry : decoder.GetIndex()) {
        if (entry.fourcc == kAviAudioChunk) {
            // The sizes before the visit mark where this chunk's records begin. At rate 30 with 90
            // video frames counted, three new GPS records get the time indexes 60, 70 and 80.
            const size_t gpsBefore = records.gps.size();
            const size_t gsensorBefore = records.gsensor.size();
            VisitAudioChunk(file, listData + entry.offset - 4, records);
            GiveJunkTimeIndexes(records.gps, gpsBefore, videoFrames, rate);
            GiveJunkTimeIndexes(records.gsensor, gsensorBefore, videoFrames, rate);
        } else if (entry.fourcc == kAviVideoChunk || entry.fourcc == kAviVideoChunkCompressed) {
            ++videoFrames;
        }
    }
    return records;
}

void AppendChunk(std::vector<uint8_t>& out, uint32_t fourcc, std::span<const uint8_t> payload) {
    // The head is copied as it lies in memory, which matches the little-endian RIFF layout only on
    // a little-endian host.
    const AviChunkHead head{fourcc, static_cast<uint32_t>(payload.size())};
    const auto* headBytes = reinterpret_cast<const uint8_t*>(&head);
    out.insert(out.end(), headBytes, headBytes + sizeof head);
    out.insert(out.end(), payload.begin(), payload.end());
}

template <class Records>
std::span<const uint8_t> BytesOf(const Records& records) {
    // The span borrows the vector's storage and ends with the next change to it. The element size
    // is taken unevaluated, so front() is not called on an empty vector there.
    return {records.empty() ? nullptr : records.front().data(), records.size() * sizeof(records.front())};
}

// "rmh1", then "gps1" when there are GPS records, then "gsrh" and "gsr1" when
// there are G-sensor records; no padding.
std::vector<uint8_t> TrailingChunks(const RMAviHeader& header, const JunkRecords& records) {
    std::vector<uint8_t> out;
    AppendChunk(out, kChunkRmh1, {reinterpret_cast<const uint8_t*>(&header), sizeof header});
    if (!records.gps.empty()) {
        AppendChunk(out, kChunkGps1, BytesOf(records.gps));
    }
    if (!records.gsensor.empty()) {
        // The stored G-sensor header: the samples' byte size and three gains of 0.
        uint8_t gsensorHeader[kGSensorHeaderSize] = {};
        const uint32_t bytes = static_cast<uint32_t>(records.gsensor.size() * kGSensorSampleSize);
        std::memcpy(gsensorHeader, &bytes, sizeof bytes);
        AppendChunk(out, kChunkGsrh, gsensorHeader);
        AppendChunk(out, kChunkGsr1, BytesOf(records.gsensor));
    }
    return out;
}

// One write, so that an interrupted conversion leaves as little as can be.
bool AppendChunks(DiskFileIO& file, const RMAviHeader& header, const JunkRecords& records) {
    const std::vector<uint8_t> chunks = TrailingChunks(header, records);
    // The seek has to succeed first, since the handle still stands where gathering left it and a
    // write there would hit the recording itself.
    return file.Seek(0, FILEIO_SEEK_END) >= 0 &&
           file.Write(chunks.data(), static_cast<uint32_t>(chunks.size())) == static_cast<int32_t>(chunks.size());
}

// Clears a read-only attribute for the life of the object and sets it again.
class WritableWhileConverting {
public:
    WritableWhileConverting(const std::filesystem::path& path, uint32_t attributes)
        : m_path(path), m_attributes(attributes),
          m_cleared((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                    WriteFileAttributes(path, attributes & ~FILE_ATTRIBUTE_READONLY)) {}
    ~WritableWhileConverting() {
        if (m_cleared && !WriteFileAttributes(m_path, m_attributes)) {
            DebugPrint("ConvertJunkData - the read-only attribute could not be set again \n");
        }
    }
    // A copy would set the attribute again at its own end, while the first object still needs the
    // file writable.
    WritableWhileConverting(const WritableWhileConverting&) = delete;
    WritableWhileConverting& operator=(const WritableWhileConverting&) = delete;

private:
    // Held by reference: the path must outlive this object, because the destructor uses it.
    const std::filesystem::path& m_path;
    uint32_t m_attributes;
    bool m_cleared;
};

// Appends the chunks, or cuts the file back to its old length; true when appended.
bool AppendOrRestore(DiskFileIO& file, const std::filesystem::path& path, const RMAviHeader& header,
                     const JunkRecords& records) {
    // Taken before the append, because this is the length a failed append is cut back to.
    const int64_t length = file.Position(FILEIO_LENGTH);
    if (length < 0) {
        return false;
    }
    const bool appended = AppendChunks(file, header, records);
    // Closed before the cut, so that nothing is written through this handle after the file has its
    // old length again.
    file.Close();
    if (appended) {
        return true;
    }
    std::error_code error;
    std::filesystem::resize_file(path, static_cast<uintmax_t>(length), error);
    DebugPrint("ConvertJunkData - appending failed, file cut back (%s) \n", error ? "failed" : "done");
    return false;
}

}  // namespace

int ConvertJunkData(const std::filesystem::path& path, AVIDec& decoder, RMAviHeader& header) {
    const std::optional<uint32_t> attributes = ReadFileAttributes(path);
    // Read before the attribute is cleared and the chunks are added: the header so keeps
    // RM_LOCK_READONLY and the size without the trailing chunks.
    const std::optional<BuiltHeaderFile> facts = ReadBuiltHeaderFile(path);
    const std::optional<std::u16string> widePath = PathToUtf16(path);
    if (!attributes || !facts || !widePath || (*attributes & FILE_ATTRIBUTE_ARCHIVE) == 0) {
        return JUNK_NOT_CONVERTED;
    }
    // Declared before file and therefore destroyed after it, so the attribute is set again once
    // the handle object is gone.
    const WritableWhileConverting writable(path, *attributes);
    if (decoder.GetIndex().empty()) {
        return JUNK_NOT_CONVERTED;
    }
    DiskFileIO file;
    const bool forUpdate = file.Open(*widePath, u"r+b") != 0;
    // A file that cannot be opened for update is still read, since its records decide whether a
    // header is built.
    if (!forUpdate && file.Open(*widePath, u"rb") == 0) {
        return JUNK_NOT_CONVERTED;
    }
    const JunkRecords records = GatherRecords(file, decoder);
    if (records.junkChunks == 0) {
        return JUNK_NOT_CONVERTED;
    }
    header = BuildRecorderHeader(*facts, decoder);
    if (!forUpdate) {
        DebugPrint("ConvertJunkData - file cannot be changed, listed from its data \n");
        return JUNK_HEADER_IN_MEMORY;
    }
    // A failed append still returns a usable header, so the result is JUNK_HEADER_IN_MEMORY and
    // not JUNK_NOT_CONVERTED.
    return AppendOrRestore(file, path, header, records) ? JUNK_CONVERTED : JUNK_HEADER_IN_MEMORY;
}

}  // namespace qlx
