// The AVI reader over arbitrary file bytes: open, every kind of frame and chunk
// read, seeks, and reads after the seeks. Loops are capped; ASan and UBSan watch
// every buffer.

#include <cstddef>
#include <cstdint>

#include "fuzz_avi_input.h"
#include "formats/avi/AVIDec.h"

namespace {

// Caps each loop on its own, so one input can cost several times this many reads.
constexpr int kMaxReads = 2000;

void ReadEverything(qlx::AVIDec& reader)
{
    qlx::MediaVideoFrame* frame = nullptr;
    // The third argument is 1 on reads 2, 5, 8 and so on, so both of its values are mixed in one
    // pass. One pointer serves the whole loop and is released once after it.
    for (int i = 0; i < kMaxReads && reader.ReadVideoFrame(&frame, i % 3 == 2 ? 1 : 0) != nullptr; ++i) {
    }
    reader.ReleaseVideoFrame(frame);
    qlx::MediaAudioFrame* audio = nullptr;
    for (int i = 0; i < kMaxReads && reader.ReadAudioFrame(&audio) != nullptr; ++i) {
    }
    reader.ReleaseAudioFrame(audio);
    qlx::AviChunkPtr chunk;
    for (int i = 0; i < kMaxReads && reader.ReadNextChunkData(chunk) != nullptr; ++i) {
    }
    const size_t entries = reader.GetIndex().size();
    for (size_t n = 0; n < entries && n < kMaxReads; ++n) {
        reader.ReadChunkDataByIndex(chunk, static_cast<uint32_t>(n));
    }
    reader.FreeChunkData(std::move(chunk));
}

// Video and audio records share one buffer whose size equals the stated capacity, so a write of
// even one byte too many leaves the heap allocation and ASan reports it.
void ReadIntoSmallRecords(qlx::AVIDec& reader)
{
    // Caller's records with little room: reads must stay inside it.
    std::vector<uint8_t> room(700);
    qlx::MediaVideoFrame video;
    video.data = room.data();
    video.capacity = 700;
    for (int i = 0; i < kMaxReads && reader.ReadVideoFrameInto(&video, 0) != nullptr; ++i) {
    }
    qlx::MediaAudioFrame audio;
    audio.data = room.data();
    audio.capacity = 700;
    for (int i = 0; i < kMaxReads && reader.ReadAudioFrameInto(&audio) != nullptr; ++i) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes = qlx::fuzz::InputBytes(data, size);
    qlx::fuzz::FilledStream stream(bytes);
    qlx::AVIDec reader(stream);
    if (reader.Open("fuzz.avi", 1) != 0) {
        return 0;
    }
    reader.GetFrameRate();
    reader.GetFrameDuration();
    ReadEverything(reader);
    // The targets are worked out once, before the first seek. With 10 frames they are 0, 1, 45, 5,
    // 9 and -5; with none, the middle one is 0 and the next -1, so seeks outside the clip are
    // covered too.
    for (int32_t target : {0, 1, 45, reader.GetFrameCount() / 2, reader.GetFrameCount() - 1, -5}) {
        reader.SeekVideo(target);
        ReadIntoSmallRecords(reader);
        reader.GetPositionNs();
    }
    // The reads above left the position wherever they stopped, so the second full pass starts from
    // a rewind.
    reader.Rewind(0);
    ReadEverything(reader);
    reader.SkipVideoFrames(2);
    reader.SkipAudioFrame();
    return 0;
}
