// Movies written and read on several threads at once (each with its own streams),
// and one reader whose sound and pictures are read on two threads.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/MjpegStream.h"
#include "fixtures/TempDir.h"
#include "formats/core/DiskFileIO.h"
#include "formats/qt/QTDec.h"
#include "formats/qt/QTEnc.h"

namespace qlx {
namespace {

// Writes small motion-JPEG movies with sound through QTEnc, reads them back through QTDec and
// compares each picture and sample with the source. The expected sound is never stored: WriteMovie
// and the readers both rebuild it with Second from a thread number and a second. In the first test
// each thread has its own file, streams and result slot, and shares only the read-only pictures
// and a start counter. In the second, one finished movie is opened once and a single reader serves
// a sound thread and a picture thread until the picture side raises the stop flag.
constexpr int kThreads = 8;
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFps = 10;
constexpr int kSeconds = 3;
constexpr int kRate = 8000;

using Pictures = std::vector<std::vector<uint8_t>>;

// When the pictures cannot be made the list comes back empty, so both tests check it before
// WriteMovie indexes into it.
Pictures MakePictures() {
    fixtures::MjpegOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.frames = kFps * kSeconds;
    return fixtures::MakeMjpegFrames(options).value_or(Pictures{});
}

// The samples of second s on thread t, distinct per thread.
std::vector<int16_t> Second(int t, int s) {
    std::vector<int16_t> samples(kRate);
    for (int i = 0; i < kRate; ++i) {
        // Thread 2, second 1, sample 100 gives 3 * 1000 + 100 + 3 = 3103. The largest value, on
        // thread 7 in second 2, is 8000 + 200 + 96 = 8296, which fits 16 bits. A block from
        // another thread or second therefore differs from its first sample on.
        samples[static_cast<size_t>(i)] = static_cast<int16_t>((t + 1) * 1000 + s * 100 + i % 97);
    }
    return samples;
}

bool WriteMovie(const std::filesystem::path& file, const Pictures& pictures, int t) {
    DiskFileIO stream;
    QTEnc writer(stream);
    const MediaVideoFormat format{MEDIA_VIDEO_MJPEG, kWidth, kHeight, 0};
    QTVideoCodecDesc video{};
    // The codec code is four characters without a terminator, so only 4 bytes are copied.
    std::memcpy(video.compressor, "jpeg", 4);
    const MediaAudioFormat audio{MEDIA_AUDIO_S16LE_MONO, kRate};
    QTAudioCodecDesc sound{};
    std::memcpy(sound.compressor, "sowt", 4);
    // The picture rate is passed times 1000: 10 pictures a second goes in as 10000.
    if (writer.Open(file, 0, &format, &video, kFps * 1000, &audio, &sound, nullptr) != 0) {
        return false;
    }
    // Pictures and sound alternate, ten pictures and then the second of sound that goes with them.
    // The last picture index is 2 * 10 + 9 = 29, so the list must hold at least 30.
    for (int s = 0; s < kSeconds; ++s) {
        for (int f = 0; f < kFps; ++f) {
            const auto& picture = pictures[static_cast<size_t>(s * kFps + f)];
            MediaVideoFramePtr frame(MediaVideoFrameAlloc(&format, static_cast<uint32_t>(picture.size())));
            std::memcpy(frame->data, picture.data(), picture.size());
            if (writer.WriteVideoFrame(frame.get()) != 0) {
                return false;
            }
        }
        const std::vector<int16_t> samples = Second(t, s);
        // One second is 8000 mono samples of 2 bytes, 16000 bytes in one audio frame.
        MediaAudioFramePtr frame(MediaAudioFrameAlloc(&audio, kRate * 2, kRate * 2));
        std::memcpy(frame->data, samples.data(), kRate * 2);
        if (writer.WriteAudioFrame(frame.get()) != 0) {
            return false;
        }
    }
    // A failed Close counts as a failed write, so a movie is read back only after it was finished.
    return writer.Close() == 0;
}

// Empty when the movie reads back as written; else what differed.
std::string ReadMovie(const std::filesystem::path& file, const Pictures& pictures, int t) {
    DiskFileIO stream;
    QTDec reader(stream);
    if (reader.Open(file, 1) != 0) {
        return "open";
    }
    MediaVideoFrame* frame = nullptr;
    for (const auto& picture : pictures) {
        // The same frame pointer goes into each call and is released once on the way out, after a
        // mismatch as well as after the loop. The null test stands first because the comparison
        // reads through the frame.
        if (reader.ReadNextVideoFrame(&frame) == nullptr ||
            std::vector<uint8_t>(frame->data, frame->data + frame->size) != picture) {
            reader.ReleaseVideoFrame(frame);
            return "video";
        }
    }
    reader.ReleaseVideoFrame(frame);
    MediaAudioFrame* audio = nullptr;
    for (int s = 0; s < kSeconds; ++s) {
        const std::vector<int16_t> expected = Second(t, s);
        // The size is compared before the bytes, so memcmp never runs past the 16000 bytes of the
        // expected second.
        if (reader.ReadAudioFrame(&audio) == nullptr || audio->size != kRate * 2 ||
            std::memcmp(audio->data, expected.data(), audio->size) != 0) {
            reader.ReleaseAudioFrame(audio);
            return "audio";
        }
    }
    reader.ReleaseAudioFrame(audio);
    return {};
}

TEST(QTConcurrency, EightThreadsWriteAndReadMoviesAtOnce) {
    const Pictures pictures = MakePictures();
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kFps * kSeconds));
    const fixtures::TempDir dir;
    // Sized up front so that no thread makes the vector grow. Each thread writes its own slot and
    // the main thread reads them after the joins, so no lock is needed.
    std::vector<std::string> results(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // shared by reference and outlives them thanks to the joins below.
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            // A start gate: no thread goes on until all eight have counted themselves in, so their
            // work overlaps instead of running one after another.
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            const auto file = dir / ("movie" + std::to_string(t) + ".mov");
            std::string& result = results[static_cast<size_t>(t)];
            // The second round writes over the file of the first. A failure ends the loop and
            // keeps its text for the report.
            for (int round = 0; round < 2 && result.empty(); ++round) {
                result = WriteMovie(file, pictures, t) ? ReadMovie(file, pictures, t) : std::string("write");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[static_cast<size_t>(t)], "") << "thread " << t;
    }
}

TEST(QTConcurrency, SoundAndPicturesOfOneMovieReadOnTwoThreads) {
    const Pictures pictures = MakePictures();
    ASSERT_FALSE(pictures.empty());
    const fixtures::TempDir dir;
    ASSERT_TRUE(WriteMovie(dir / "shared.mov", pictures, 0));
    DiskFileIO stream;
    QTDec reader(stream);
    ASSERT_EQ(reader.Open(dir / "shared.mov", 1), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> badAudio{0};
    std::thread sound([&] {
        MediaAudioFrame* audio = nullptr;
        // A null result is not an error here, the loop just tries again. It ends only through the
        // stop flag.
        while (!stop.load()) {
            if (reader.ReadAudioFrame(&audio) != nullptr) {
                // Each audio frame was written as one whole second, so its time must divide
                // evenly: 2,000,000,000 ns is second 2 with remainder 0. That second then selects
                // the expected samples.
                const int64_t second = audio->ptsNs / 1'000'000'000;
                const std::vector<int16_t> expected = Second(0, static_cast<int>(second));
                if (audio->ptsNs % 1'000'000'000 != 0 || second >= kSeconds ||
                    std::memcmp(audio->data, expected.data(), audio->size) != 0) {
                    badAudio.fetch_add(1);
                }
            }
        }
        reader.ReleaseAudioFrame(audio);
    });
    MediaVideoFrame* frame = nullptr;
    int badVideo = 0;
    for (int round = 0; round < 20; ++round) {
        // The targets cycle through pictures 5, 15 and 25, the middle of each second. Counting
        // starts from the index the seek returns, not from the one asked for.
        const int landed = reader.SeekVideo(round % kSeconds * kFps + 5);
        // Reads on to the end of the movie, checking both the index and the bytes, so a picture
        // delivered out of turn is counted as bad.
        for (int i = landed; reader.ReadNextVideoFrame(&frame) != nullptr; ++i) {
            if (frame->frameIndex != i ||
                std::vector<uint8_t>(frame->data, frame->data + frame->size) != pictures[static_cast<size_t>(i)]) {
                ++badVideo;
            }
        }
    }
    reader.ReleaseVideoFrame(frame);
    // Must come before the join, since the sound loop has no other way out.
    stop.store(true);
    sound.join();
    EXPECT_EQ(badVideo, 0);
    EXPECT_EQ(badAudio.load(), 0);
}

}  // namespace
}  // namespace qlx
