// The QuickTime box walker over arbitrary files: the movie check that guards the
// library (read directly and through the read-ahead view the open uses), the
// sample-entry walk to "avcC", the "free"/"RMD1" record lookup and the "EXTR"
// user-data table. Every result must lie inside the file.
//
// Input: see fuzz_qt_input.h.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/core/DiskFileIO.h"
#include "formats/core/ReadAheadFileIO.h"
#include "formats/qt/QTBox.h"
#include "formats/qt/QTMovieCheck.h"
#include "formats/qt/RMTCodec.h"
#include "fuzz_qt_input.h"
#include "platform/PathConv.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// A child may fill its parent's payload exactly but must not reach into the parent's head or past
// its end. The size test rejects a box that claims fewer bytes than its own head takes.
void CheckInside(const qlx::QtBox& box, const qlx::QtBox& parent) {
    Check(box.start >= parent.PayloadStart() && box.End() <= parent.End() && box.size >= box.headSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qlx;
    const std::vector<uint8_t> bytes = fuzz::DecodeInput(data, size);
    const fuzz::MemoryFile file(bytes);
    DiskFileIO stream;
    // A memory file that could not be made or opened says nothing about the walker, so such a run
    // ends quietly.
    if (file.Path().empty() || stream.Open(*PathToUtf16(file.Path()), u"rb") == 0) {
        return 0;
    }
    const auto length = static_cast<int64_t>(bytes.size());
    // The verdict is only compared with the one below. The walks further down run on rejected
    // files too, so they have to cope with malformed boxes themselves.
    const bool wellFormed = CheckQtMovie(stream, length);
    // The open reads the movie through a read-ahead view: it must judge alike.
    {
        ReadAheadFileIO view(stream);
        Check(CheckQtMovie(view, length) == wellFormed);
        Check(CheckQtSoundChunks(view, length) == CheckQtSoundChunks(stream, length));
    }

    for (const uint32_t type : {QtBoxType("avc1"), QtBoxType("jpeg")}) {
        const auto path = FindQtSampleEntry(stream, length, type);
        if (!path) {
            continue;
        }
        // The outermost box has no parent to be measured against, so the file itself bounds it;
        // each deeper level is checked against the one before.
        Check(path->boxes[0].start >= 0 && path->boxes[0].End() <= length);
        for (size_t level = 1; level < QtSampleEntryPath::kDepth; ++level) {
            CheckInside(path->boxes[level], path->boxes[level - 1]);
        }
        if (const auto avcC = FindQtVisualEntryChild(stream, QtBoxType("avcC"), path->Entry())) {
            CheckInside(*avcC, path->Entry());
            const auto payload = ReadQtPayload(stream, *avcC, 1 << 16);
            // A refused read is accepted here, but a payload that does come back must be complete,
            // so a short read cannot pass as success.
            Check(!payload || static_cast<int64_t>(payload->size()) == avcC->PayloadSize());
        }
    }

    const auto free = FindQtBox(stream, QtBoxType("free"), 0, length);
    const auto box = free ? FindQtChild(stream, kQtRecorderBox, *free) : std::nullopt;
    if (!box) {
        return 0;
    }
    CheckInside(*box, *free);
    for (const uint32_t type : {kQtRecordGps, kQtRecordGSensorHeader, kQtRecordGSensor, kQtRecordIq, kQtRecordHeader,
                                kQtRecordUserData}) {
        const auto record = FindQtChild(stream, type, *box);
        if (!record) {
            continue;
        }
        CheckInside(*record, *box);
        const auto payload = ReadQtPayload(stream, *record, kQtMaxRecordBytes);
        // Stricter than for "avcC": a record that was found must also be readable within
        // kQtMaxRecordBytes.
        Check(payload.has_value());
        if (type != kQtRecordUserData) {
            continue;
        }
        std::unique_ptr<UserDataEntry[]> table;
        uint32_t tableBytes = 0;
        RMDataPtr users;
        uint32_t usersBytes = 0;
        // The builder has to return 0 for any payload; a null table, not an error code, tells that
        // there are no entries.
        Check(RMTCodec::BuildUserDataTable(*payload, table, tableBytes, users, usersBytes) == 0);
        if (!table) {
            continue;
        }
        uint32_t total = 0;
        for (uint32_t i = 0; i < tableBytes / sizeof(UserDataEntry); ++i) {
            // Entries lie back to back in the users block. Lengths 5, 3 and 7 need offsets 0, 5
            // and 8, and usersBytes must then be 15.
            Check(table[i].offset == total);
            total += table[i].length;
        }
        Check(total == usersBytes && total <= payload->size());
    }
    return 0;
}
