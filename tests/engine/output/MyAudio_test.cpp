// The sound output on the virtual device: where each segment goes, the audio
// clock, restarts, the wrap, the formats and what reaches the device, checked
// against ffmpeg's decode of the same sound.

#include "engine/output/MyAudio.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/output/CAudioCtx.h"
#include "engine/output/VirtualAudioBackend.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/FileBytes.h"
#include "fixtures/ImaWavStream.h"
#include "fixtures/TempDir.h"
#include "formats/core/ImaAdpcm.h"
#include "formats/core/MediaWaveFormat.h"
#include "platform/VirtualClock.h"

namespace qlx {
namespace {

constexpr uint32_t S = DSB8_NOTIFY_SIZE;
constexpr uint32_t kBuffer = S * kAudioSegmentCount;
constexpr int64_t kSecondNs = 1'000'000'000;
// Each block carries one sample in its 4-byte header and two in each of the other 252 bytes, so
// 505 samples, and 16 blocks make 8080.
constexpr std::size_t kAdpcmSecond = 4096;  // 16 blocks of 256 bytes: 8080 samples

_frame_t AudioFrame(std::vector<uint8_t>& bytes) {
    _frame_t frame;
    frame.data = bytes.data();
    frame.fsize = static_cast<uint32_t>(bytes.size());
    frame.ftype = ft_imaadpcm;
    frame.speed = 1;
    return frame;
}

// One second of our encoder's IMA ADPCM sine.
std::vector<uint8_t> AdpcmSecond(int second = 0) {
    // The sine is encoded from its beginning and the wanted second is cut out at the end, so a
    // later second carries on the phase and encoder state of those before it. Second 1 encodes
    // 16160 samples and keeps bytes 4096 to 8191.
    const auto pcm = fixtures::SineSamples(kRecorderSampleRate * (second + 1));
    auto blocks = fixtures::EncodeImaAdpcm(pcm);
    return std::vector<uint8_t>(blocks.begin() + second * kAdpcmSecond, blocks.begin() + (second + 1) * kAdpcmSecond);
}

class MyAudioTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(audio.Init()); }

    // Passes bytes as a sound frame at normal speed. The optional result is the audio clock in
    // milliseconds; inside this method the parameter hides the fixture's VirtualClock of the same
    // name.
    int Process(std::vector<uint8_t>& bytes, uint32_t* clock = nullptr) {
        return audio.Process(AudioFrame(bytes), clock);
    }
    std::vector<VirtualAudioDevice::Segment> Segments() { return backend.Device()->Segments(); }

    // The order of these three members matters: each is built from the one before it and destroyed
    // ahead of it. Time stands still unless a test advances this clock, which is why the expected
    // positions can be exact.
    VirtualClock clock;
    VirtualAudioBackend backend{clock};
    MyAudio audio{backend};
};

// Checks the queue arithmetic alone, without a device. The clock is the bytes between cursor and
// writer at 16160 bytes a second, rounded down: 500000 - 100000 = 400000 bytes give 24752 ms.
// After a wrap the two parts add up: 969600 - 900000 + 16160 = 85760 bytes give 5306 ms. Exactly
// half the buffer, 484800 bytes, is still accepted, and one byte more asks for a restart.
TEST(AudioClock, QueuedAheadOfTheCursor) {
    const AudioSegmentLayout layout{S, kAudioSegmentCount};
    struct Case {
        const char* name;
        uint32_t write;
        uint32_t play;
        uint32_t wrap;
        bool restart;
        bool overtaken;
        uint32_t clockMs;
    };
    const Case cases[] = {
        {"ahead", 500000, 100000, 0, false, false, 24752},
        {"caught up", 16160, 16160, 0, false, false, 0},
        {"half the buffer ahead", 484800, 0, 0, false, false, 30000},
        {"more than half ahead", 484801, 0, 0, true, false, 0},
        {"wrapped, cursor before the wrap", 16160, 900000, 969600, false, false, 5306},
        {"wrapped, cursor in the first half", 16160, 400000, 969600, true, true, 0},
        {"cursor passed the writer", 16160, 20000, 0, true, true, 0},
    };
    for (const Case& c : cases) {
        const AudioQueueState state = MeasureQueued(c.write, c.play, c.wrap, layout);
        EXPECT_EQ(state.restart, c.restart) << c.name;
        EXPECT_EQ(state.overtaken, c.overtaken) << c.name;
        // On a restart the clock value has no meaning for the caller, so the table's 0 is not
        // compared.
        if (!c.restart) {
            EXPECT_EQ(state.clockMs, c.clockMs) << c.name;
        }
    }
}

// The clock is measured before the new segment counts, so the first frame reports 0 although a
// whole second has just been written.
TEST_F(MyAudioTest, FirstFrameAfterResetGoesToZeroAndStartsPlayback) {
    auto second = AdpcmSecond();
    uint32_t ms = 99;
    ASSERT_EQ(Process(second, &ms), 0);
    EXPECT_EQ(ms, 0u);
    EXPECT_TRUE(audio.IsPlaying());
    EXPECT_TRUE(backend.Device()->IsPlaying());
    ASSERT_EQ(Segments().size(), 1u);
    EXPECT_EQ(Segments()[0].offset, 0u);
    EXPECT_EQ(Segments()[0].bytes.size(), S);
    EXPECT_EQ(audio.WritePosition(), S);

    // A reset mid-play: the next frame starts again at 0.
    ASSERT_EQ(Process(second, &ms), 0);
    // Reset stops and mutes the device but must not lose the volume that was set, which the next
    // start applies again.
    audio.Reset();
    EXPECT_FALSE(backend.Device()->IsPlaying());
    EXPECT_EQ(backend.LastVolume(), kVolumeMute);
    ASSERT_EQ(Process(second, &ms), 0);
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(Segments().back().offset, 0u);
    EXPECT_EQ(backend.LastVolume(), kVolumeFull) << "the kept volume comes back at the start";
}

TEST_F(MyAudioTest, ClockFollowsTheCursor) {
    auto second = AdpcmSecond();
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Process(second), 0);
    uint32_t ms = 0;
    clock.Advance(kSecondNs / 2);
    ASSERT_EQ(Process(second, &ms), 0);
    EXPECT_EQ(ms, 3500u);
    clock.Advance(2 * kSecondNs);
    ASSERT_EQ(Process(second, &ms), 0);
    EXPECT_EQ(ms, 2500u);
}

TEST_F(MyAudioTest, LeadAboveHalfTheBufferRestarts) {
    auto second = AdpcmSecond();
    // The clock does not move here, so the lead grows by one second with each call. The 31st call
    // finds 30 seconds, just half the buffer, and still appends; the next finds 31 and starts over
    // at offset 0.
    for (int i = 0; i < 31; ++i) ASSERT_EQ(Process(second), 0);
    EXPECT_EQ(audio.WritePosition(), 31 * S);
    uint32_t ms = 99;
    ASSERT_EQ(Process(second, &ms), 0);
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(Segments().back().offset, 0u);
    EXPECT_EQ(audio.WritePosition(), S);
    EXPECT_TRUE(backend.Device()->IsPlaying());
}

TEST_F(MyAudioTest, CursorThatJumpsPastTheWriterRestarts) {
    auto second = AdpcmSecond();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Process(second), 0);
    // Three segments are written, so a cursor at the start of the fifth lies beyond all valid
    // sound. Appending there would put the new second behind the cursor.
    backend.Device()->Jump(4 * S);
    uint32_t ms = 99;
    ASSERT_EQ(Process(second, &ms), 0);
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(Segments().back().offset, 0u);
}

TEST_F(MyAudioTest, SkewedDeviceClock) {
    auto second = AdpcmSecond();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Process(second), 0);
    // The device runs half as fast again as the clock: two seconds of time play three of the five
    // queued, and 2000 ms remain. The result must follow the cursor, not the time that has passed.
    backend.Device()->SetSkew(1.5);
    clock.Advance(2 * kSecondNs);
    uint32_t ms = 0;
    ASSERT_EQ(Process(second, &ms), 0);
    EXPECT_EQ(ms, 2000u);
}

TEST_F(MyAudioTest, WriterWrapsAfterSixtySegments) {
    auto second = AdpcmSecond();
    // Five seconds in advance, then one written for each one played, keep the lead at four seconds
    // when each frame is measured, so neither restart rule triggers before the wrap.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Process(second), 0);
    for (int i = 5; i < 60; ++i) {
        clock.Advance(kSecondNs);
        ASSERT_EQ(Process(second), 0);
    }
    EXPECT_EQ(audio.WritePosition(), 0u);
    // The wrap position keeps the end of the bytes written before the writer went back to 0. With
    // the cursor at 56 seconds, the next frame counts 60 - 56 = 4 seconds up to it and none after
    // it.
    EXPECT_EQ(audio.WrapPosition(), kBuffer);
    EXPECT_EQ(Segments().back().offset, 59 * S);
    clock.Advance(kSecondNs);
    uint32_t ms = 0;
    ASSERT_EQ(Process(second, &ms), 0);
    EXPECT_EQ(ms, 4000u) << "the bytes up to the wrap and those after it";
    EXPECT_EQ(Segments().back().offset, 0u);
    EXPECT_EQ(Segments().size(), 61u);
}

TEST_F(MyAudioTest, DecodedSegmentsEqualFfmpegSampleForSample) {
    fixtures::TempDir dir;
    const auto wav = dir / "a.wav";
    ASSERT_TRUE(fixtures::MakeFfmpegImaWav(wav, {3.0, 8080, 256, 440}));
    const auto file = fixtures::ReadFileBytes(wav);
    ASSERT_TRUE(file);
    const auto data = fixtures::WavDataChunk(*file);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->size(), 3 * kAdpcmSecond);
    const auto reference = fixtures::FfmpegDecodeS16(wav);
    ASSERT_TRUE(reference);
    ASSERT_EQ(reference->size() * 2, 3 * S);

    // The sound is fed one second at a time while ffmpeg decodes it in one go. The results can
    // agree because each IMA block starts with its own predictor and step index, so nothing
    // carries over at the cuts.
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> second(data->begin() + i * kAdpcmSecond, data->begin() + (i + 1) * kAdpcmSecond);
        ASSERT_EQ(Process(second), 0);
    }
    std::vector<uint8_t> written;
    for (const auto& segment : Segments()) written.insert(written.end(), segment.bytes.begin(), segment.bytes.end());
    ASSERT_EQ(written.size(), reference->size() * 2);
    EXPECT_EQ(std::memcmp(written.data(), reference->data(), written.size()), 0);
}

TEST_F(MyAudioTest, PcmSegmentCopiedUnchanged) {
    // The low 16 bits of the first argument hold the format tag and the high 16 bits the channel
    // count.
    ASSERT_TRUE(audio.SetFormat(WAVE_FORMAT_PCM | (1u << 16), 8080, 16));
    EXPECT_EQ(audio.SegmentSize(), S);
    std::vector<uint8_t> pcm(S);
    // Neighbouring bytes differ, so a shifted, swapped or scaled copy would not compare equal.
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(Process(pcm), 0);
    EXPECT_EQ(Segments().back().bytes, pcm);
}

// Frames that cannot become one segment play as a second of silence at their
// place; the writer moves on by one segment.
TEST(MyAudioFrames, FramesThatDoNotDecodeWholeAreSilence) {
    constexpr uint32_t kPcmMono = WAVE_FORMAT_PCM | (1u << 16);
    constexpr uint32_t kMsAdpcmMono = WAVE_FORMAT_ADPCM | (1u << 16);
    constexpr uint32_t kImaMono = WAVE_FORMAT_IMA_ADPCM | (1u << 16);
    const std::vector<uint8_t> adpcm = AdpcmSecond();
    struct Case {
        const char* name;
        uint32_t tagAndChannels;
        uint16_t bits;
        std::vector<uint8_t> bytes;
        int32_t ftype;
    };
    const Case cases[] = {
        {"PCM of another size", kPcmMono, 16, std::vector<uint8_t>(S - 2, 0x33), ft_imaadpcm},
        {"MS ADPCM", kMsAdpcmMono, 16, adpcm, ft_imaadpcm},
        {"IMA short of a second", kImaMono, 4, std::vector<uint8_t>(adpcm.begin(), adpcm.begin() + 3000),
         ft_imaadpcm},
        {"empty", kImaMono, 4, {}, ft_imaadpcm},
        {"not sound", kImaMono, 4, adpcm, ft_h264},
    };
    for (const Case& c : cases) {
        // Each case gets its own device, so its segment is the first one and must lie at offset 0.
        // The format is set before Init here, which must work as well as changing it afterwards.
        VirtualClock clock;
        VirtualAudioBackend backend(clock);
        MyAudio output(backend);
        output.SetFormat(c.tagAndChannels, 8080, c.bits);
        ASSERT_TRUE(output.Init()) << c.name;
        std::vector<uint8_t> bytes = c.bytes;
        _frame_t frame = AudioFrame(bytes);
        frame.ftype = c.ftype;
        if (bytes.empty()) frame.data = nullptr;
        EXPECT_EQ(output.Process(frame, nullptr), 0) << c.name;
        const auto segments = backend.Device()->Segments();
        ASSERT_EQ(segments.size(), 1u) << c.name;
        EXPECT_EQ(segments[0].offset, 0u) << c.name;
        // In 16-bit sound silence is zero. Process still returns 0, as a bad frame must take up
        // its second to keep later sound in its place.
        EXPECT_EQ(segments[0].bytes, std::vector<uint8_t>(S, 0)) << c.name;
        EXPECT_EQ(output.WritePosition(), S) << c.name;
    }
}

TEST_F(MyAudioTest, SilentSegmentsFollowTheWrapRule) {
    auto second = AdpcmSecond();
    std::vector<uint8_t> none;
    ASSERT_EQ(Process(second), 0);
    for (int i = 1; i < 60; ++i) {
        // Each second is written just as the cursor reaches the writer. A lead of zero counts as
        // caught up, not overtaken, so no restart disturbs the march to the wrap.
        clock.Advance(kSecondNs);
        _frame_t empty = AudioFrame(none);
        empty.data = nullptr;
        ASSERT_EQ(audio.Process(empty, nullptr), 0);
    }
    EXPECT_EQ(audio.WritePosition(), 0u);
    EXPECT_EQ(audio.WrapPosition(), kBuffer);
}

TEST_F(MyAudioTest, FormatChanges) {
    EXPECT_EQ(backend.BuffersCreated(), 1);
    // IMA with 4-bit codes decodes to 16 bits: the same format.
    EXPECT_TRUE(audio.SetFormat(WAVE_FORMAT_IMA_ADPCM | (1u << 16), 8080, 4));
    EXPECT_EQ(backend.BuffersCreated(), 1);
    // Only the bits differ: a new buffer all the same.
    EXPECT_TRUE(audio.SetFormat(WAVE_FORMAT_IMA_ADPCM | (1u << 16), 8080, 8));
    EXPECT_EQ(backend.BuffersCreated(), 2);
    EXPECT_EQ(backend.LastFormat().bitsPerSample, 8);
    // One second of 8080 samples at one byte each; the stereo case below gives 44100 * 2 channels
    // * 2 bytes = 176400. The buffer holds 60 such segments whatever the format.
    EXPECT_EQ(audio.SegmentSize(), 8080u);
    EXPECT_TRUE(audio.SetFormat(WAVE_FORMAT_PCM | (2u << 16), 44100, 16));
    EXPECT_EQ(audio.SegmentSize(), 176400u);
    EXPECT_EQ(backend.LastFormat().channels, 2);
    EXPECT_EQ(backend.Device()->Size(), 176400u * 60);
    // A format no buffer can play leaves no buffer: no sound, but no failure
    // beyond the frames' -1.
    EXPECT_FALSE(audio.SetFormat(WAVE_FORMAT_PCM | (1u << 16), 8080, 24));
    auto second = AdpcmSecond();
    uint32_t ms = 7;
    EXPECT_EQ(Process(second, &ms), -1);
    EXPECT_EQ(ms, 0u);
}

TEST_F(MyAudioTest, EightBitImaSilenceIsTheMidValue) {
    ASSERT_TRUE(audio.SetFormat(WAVE_FORMAT_IMA_ADPCM | (1u << 16), 8080, 8));
    // 100 bytes are less than one 256-byte block, so nothing decodes. Unsigned 8-bit samples rest
    // at 0x80, and filling with zeros would put the output at its lowest value instead.
    std::vector<uint8_t> broken(100, 0);
    ASSERT_EQ(Process(broken), 0);
    EXPECT_EQ(Segments().back().bytes, std::vector<uint8_t>(8080, 0x80));
    auto second = AdpcmSecond();
    ASSERT_EQ(Process(second), 0);
    EXPECT_NE(Segments().back().bytes, std::vector<uint8_t>(8080, 0x80));
}

TEST_F(MyAudioTest, VolumeGoesToTheBuffer) {
    EXPECT_TRUE(audio.SetVolume(-600));
    EXPECT_EQ(backend.LastVolume(), -600);
    auto second = AdpcmSecond();
    ASSERT_EQ(Process(second), 0);
    EXPECT_EQ(backend.LastVolume(), -600);
    audio.Reset();
    EXPECT_EQ(backend.LastVolume(), kVolumeMute);
    // Muting on Reset reaches only the device; Volume still reports the value set by the caller.
    EXPECT_EQ(audio.Volume(), -600);
}

TEST(MyAudioWithoutDevice, PlaysOnWithoutSound) {
    VirtualClock clock;
    VirtualAudioBackend backend(clock);
    // The one buffer that Init asks for fails. Frames then return -1 with the clock set to 0
    // instead of left at 5, and Reset and SetVolume must still work without a buffer.
    backend.FailNextCreates(1);
    MyAudio audio(backend);
    EXPECT_FALSE(audio.Init());
    auto second = AdpcmSecond();
    uint32_t ms = 5;
    EXPECT_EQ(audio.Process(AudioFrame(second), &ms), -1);
    EXPECT_EQ(ms, 0u);
    audio.Reset();
    EXPECT_TRUE(audio.SetVolume(-100));
}

TEST(VirtualAudioBuffer, NotificationWhenTheCursorPassesItsOffset) {
    VirtualClock clock;
    VirtualAudioBackend backend(clock);
    auto buffer = backend.CreateBuffer({1, 8080, 16}, kBuffer);
    ASSERT_TRUE(buffer);
    AutoResetEvent event;
    // The offsets lie at 0.5 and 1.5 seconds of play. At 0.25 seconds neither is reached; at 0.75
    // only the first has been passed.
    const uint32_t offsets[] = {S / 2, S + S / 2};
    ASSERT_EQ(buffer->SetNotificationPositions(offsets, &event), 0);
    ASSERT_EQ(buffer->Play(), 0);
    uint32_t cursor = 0;
    clock.Advance(kSecondNs / 4);
    buffer->GetCurrentPosition(cursor);
    EXPECT_FALSE(event.IsSet());
    clock.Advance(kSecondNs / 2);
    buffer->GetCurrentPosition(cursor);
    // A successful wait consumes the signal of an auto-reset event, so the check that follows
    // finds it clear.
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.IsSet());
}

TEST(CAudioCtx, WithoutDeviceNothingPlays) {
    CAudioCtx channel;
    EXPECT_FALSE(channel.OpenDevice());
    auto second = AdpcmSecond();
    uint32_t ms = 3;
    EXPECT_EQ(channel.Process(AudioFrame(second), &ms), -1);
    EXPECT_EQ(ms, 0u);
}

TEST(CAudioCtx, StopsAtAnySpeedButNormal) {
    VirtualClock clock;
    VirtualAudioBackend backend(clock);
    CAudioCtx channel(&backend);
    ASSERT_TRUE(channel.OpenDevice());
    auto second = AdpcmSecond();
    _frame_t frame = AudioFrame(second);
    ASSERT_EQ(channel.Process(frame, nullptr), 0);
    EXPECT_TRUE(channel.IsPlaying());
    // At another speed the frame is accepted with 0 but not written: the channel stops and mutes,
    // and the segment count stays at 1. The next frame at normal speed starts playback again at
    // the kept volume.
    frame.speed = 2;
    EXPECT_EQ(channel.Process(frame, nullptr), 0);
    EXPECT_FALSE(channel.IsPlaying());
    EXPECT_EQ(backend.LastVolume(), kVolumeMute);
    EXPECT_EQ(backend.Device()->Segments().size(), 1u);
    frame.speed = 1;
    ASSERT_EQ(channel.Process(frame, nullptr), 0);
    EXPECT_TRUE(channel.IsPlaying());
    EXPECT_EQ(backend.LastVolume(), kVolumeFull);
}

}  // namespace
}  // namespace qlx
