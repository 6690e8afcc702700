// The QuickTime container over arbitrary files: the open through the byte stream
// (probe, box check, libquicktime), every video and audio frame, seeks, skips and
// the recorder's data. Frames must fit their records.
//
// Input: see fuzz_qt_input.h.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/qt/RMTCodec.h"
#include "fuzz_qt_input.h"

namespace {

// Bounds the work a hostile frame table can ask for.
constexpr int kMaxFrames = 300;
constexpr int kMaxAudioFrames = 30;

void Check(bool condition) {
    if (!condition) std::abort();
}

void Silence(lqt_log_level_t, const char*, const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qlx;
    // A function-local static is initialised once per process, so the callback is installed on the
    // first input and stays for all later ones.
    static const bool quiet = [] {
        lqt_set_log_callback(Silence, nullptr);
        return true;
    }();
    (void)quiet;
    const std::vector<uint8_t> bytes = fuzz::DecodeInput(data, size);
    const fuzz::MemoryFile file(bytes);
    if (file.Path().empty()) {
        return 0;
    }
    RMTCodec codec;
    MediaDecoderInstance& reader = codec;
    if (reader.Open(file.Path(), 1) != 0) {
        // A failed open must leave the reader closed, not half open.
        Check(!reader.IsOpen());
        return 0;
    }
    MediaVideoFrame* frame = nullptr;
    // Every seventh call (i = 6, 13, ...) passes 3 instead of 0. The same frame pointer goes into
    // each call, and the first null result ends the loop.
    for (int i = 0; i < kMaxFrames && reader.ReadVideoFrame(&frame, i % 7 == 6 ? 3 : 0) != nullptr; ++i) {
        // A video frame is also held to the size of the whole input, since its bytes come from
        // there.
        Check(frame->size <= frame->capacity && frame->size <= bytes.size());
    }
    MediaAudioFrame* audio = nullptr;
    for (int i = 0; i < kMaxAudioFrames && reader.ReadAudioFrame(&audio) != nullptr; ++i) {
        Check(audio->size <= audio->capacity);
    }
    const int32_t count = reader.GetFrameCount();
    // With 10 frames the targets are 5, 9, 15 and 0. With none they are 0, -1, 5 and 0, and the -1
    // must land on 0.
    for (const int32_t target : {count / 2, count - 1, count + 5, 0}) {
        const int32_t landed = reader.SeekVideo(target);
        Check(landed >= 0 && landed <= std::max(target, 0));
        if (reader.ReadNextVideoFrame(&frame) != nullptr) {
            Check(frame->size <= frame->capacity);
        }
    }
    // Released only after the last read, because the reads above keep reusing these pointers.
    reader.ReleaseVideoFrame(frame);
    reader.ReleaseAudioFrame(audio);

    uint32_t recordSize = 0;
    GSensorHeader header{};
    IqHeader iq{};
    // The four reads share recordSize, whose value is not used; just the pointers matter, and each
    // goes back through FreeData.
    RMDataPtr records[] = {codec.ReadGpsData(recordSize), codec.ReadGSensorData(recordSize, &header),
                           codec.ReadIqData(recordSize, &iq), codec.ReadRecorderHeader(&recordSize)};
    for (auto& record : records) {
        codec.FreeData(std::move(record));
    }
    std::unique_ptr<UserDataEntry[]> table;
    uint32_t tableBytes = 0;
    RMDataPtr payload;
    uint32_t payloadBytes = 0;
    // Loading must report success even when the file holds no table.
    Check(codec.LoadUserDataTable(table, tableBytes, payload, payloadBytes) == 0);
    reader.Close();
    return 0;
}
