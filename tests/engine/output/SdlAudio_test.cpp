// The sound output on SDL2: the dummy driver plays (its timing is never
// asserted), the disk driver's file holds exactly the written segments in order
// at the set volume, and a driver without a device falls back to the dummy.

#include "engine/output/SdlAudioDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/output/MyAudio.h"
#include "fixtures/FileBytes.h"
#include "fixtures/ImaWavStream.h"
#include "fixtures/TempDir.h"
#include "formats/core/ImaAdpcm.h"

namespace qlx {
namespace {

constexpr std::size_t kAdpcmSecond = 4096;

std::vector<uint8_t> AdpcmSeconds(int seconds) {
    const auto pcm = fixtures::SineSamples(kRecorderSampleRate * seconds);
    return fixtures::EncodeImaAdpcm(pcm);
}

// Our own decode of the same seconds: what must reach the device.
std::vector<uint8_t> Decoded(const std::vector<uint8_t>& adpcm) {
    // Room for 16160 bytes of PCM for each 4096 bytes of ADPCM. The decoder's return value then
    // sets the real length, and a negative one leaves the vector empty.
    std::vector<uint8_t> pcm(adpcm.size() / kAdpcmSecond * DSB8_NOTIFY_SIZE);
    const int bytes = ConvertImaAdpcm(adpcm, pcm, kImaDecode, kRecorderBlockAlign, kImaSample16, 0, 0,
                                      kRecorderSampleRate);
    pcm.resize(static_cast<std::size_t>(std::max(bytes, 0)));
    return pcm;
}

// Feeds whole seconds only; a shorter rest is left out. The ASSERT needs a void function and on
// failure leaves just this one, so the calling test goes on.
void PlaySeconds(MyAudio& audio, std::vector<uint8_t>& adpcm) {
    for (std::size_t at = 0; at + kAdpcmSecond <= adpcm.size(); at += kAdpcmSecond) {
        _frame_t frame;
        frame.data = adpcm.data() + at;
        frame.fsize = kAdpcmSecond;
        frame.ftype = ft_imaadpcm;
        frame.speed = 1;
        ASSERT_EQ(audio.Process(frame, nullptr), 0);
    }
}

// Plays the seconds through SDL's disk driver and returns its file.
std::vector<uint8_t> DiskOutput(const fixtures::TempDir& dir, std::vector<uint8_t>& adpcm, int32_t volume) {
    const auto file = dir / "out.raw";
    // SDL takes its driver from the environment when audio is opened, so both variables must be
    // set before the device is used. They stay set for the whole process, which is why each test
    // that opens a device sets its own driver.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    {
        // The inner scope destroys audio and then device before the file is read, so that the
        // output is complete and closed by then.
        SdlAudioDevice device;
        MyAudio audio(device);
        EXPECT_TRUE(audio.Init());
        EXPECT_EQ(device.DriverName(), "disk");
        audio.SetVolume(volume);
        PlaySeconds(audio, adpcm);
        // The disk driver consumes in real time; a little more than what was written.
        const auto seconds = std::chrono::milliseconds(adpcm.size() / kAdpcmSecond * 1000 + 600);
        std::this_thread::sleep_for(seconds);
        audio.Release();
    }
    // A file that cannot be read comes back empty, and the callers' size checks or searches then
    // fail.
    return fixtures::ReadFileBytes(file).value_or(std::vector<uint8_t>{});
}

TEST(SdlAudio, DummyDriverOpensPlaysAndMovesTheCursor) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SdlAudioDevice device;
    auto buffer = device.CreateBuffer({1, 8080, 16}, DSB8_NOTIFY_SIZE * kAudioSegmentCount);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(device.DriverName(), "dummy");
    EXPECT_EQ(SdlAudioDevice::CallbackSamples(8080, "dummy"), 512);
    AudioLock lock;
    ASSERT_EQ(buffer->Lock(0, DSB8_NOTIFY_SIZE * 3, lock), 0);
    std::fill(lock.first.begin(), lock.first.end(), 0x11);
    ASSERT_EQ(buffer->Unlock(lock), 0);
    ASSERT_EQ(buffer->Play(), 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    uint32_t cursor = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(cursor), 0);
    // Only movement is checked, not distance, because the callback runs in real time and its
    // timing varies with the machine's load.
    EXPECT_GT(cursor, 0u);
    EXPECT_TRUE(buffer->IsPlaying());
    ASSERT_EQ(buffer->Stop(), 0);
    uint32_t stopped = 0;
    buffer->GetCurrentPosition(stopped);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    uint32_t later = 0;
    buffer->GetCurrentPosition(later);
    EXPECT_EQ(later, stopped) << "a stopped buffer keeps its cursor";
}

TEST(SdlAudio, DiskDriverGetsTheSegmentsInOrder) {
    fixtures::TempDir dir;
    auto adpcm = AdpcmSeconds(3);
    const std::vector<uint8_t> expected = Decoded(adpcm);
    ASSERT_EQ(expected.size(), 3 * DSB8_NOTIFY_SIZE);
    const std::vector<uint8_t> file = DiskOutput(dir, adpcm, kVolumeFull);
    ASSERT_GE(file.size(), expected.size());
    // Silence before the start and after the end; the segments between, whole.
    const auto found = std::search(file.begin(), file.end(), expected.begin(), expected.end());
    ASSERT_NE(found, file.end());
    EXPECT_TRUE(std::all_of(file.begin(), found, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(found + static_cast<std::ptrdiff_t>(expected.size()), file.end(),
                            [](uint8_t b) { return b == 0; }))
        << "past what was written the device plays silence";
}

TEST(SdlAudio, MutedVolumeWritesSilence) {
    fixtures::TempDir dir;
    auto adpcm = AdpcmSeconds(1);
    const std::vector<uint8_t> file = DiskOutput(dir, adpcm, kVolumeMute);
    // all_of holds for an empty range, so without this check a missing file would pass as silence.
    ASSERT_GT(file.size(), DSB8_NOTIFY_SIZE / 2);
    EXPECT_TRUE(std::all_of(file.begin(), file.end(), [](uint8_t b) { return b == 0; }));
}

// Volume is in hundredths of a decibel, and amplitude follows 10^(dB / 20), hence the division by
// 2000. At -600 the gain is about 0.501, so a sample of 1000 becomes 501.
TEST(SdlAudio, VolumeInHundredthsOfADecibel) {
    fixtures::TempDir dir;
    auto adpcm = AdpcmSeconds(1);
    const std::vector<uint8_t> full = Decoded(adpcm);
    const std::vector<uint8_t> file = DiskOutput(dir, adpcm, -600);
    // -6 dB: every sample at 10^(-0.3) of its value, rounded.
    const double gain = std::pow(10.0, -600 / 2000.0);
    std::vector<uint8_t> expected = full;
    for (std::size_t i = 0; i + 1 < expected.size(); i += 2) {
        int16_t v;
        // The samples lie in a byte vector, so memcpy moves them in and out without reading an
        // int16_t through a byte pointer.
        std::memcpy(&v, expected.data() + i, 2);
        v = static_cast<int16_t>(std::lround(v * gain));
        std::memcpy(expected.data() + i, &v, 2);
    }
    // The silence around the sound varies in length with timing, so the scaled second is searched
    // for rather than expected at a fixed place.
    EXPECT_NE(std::search(file.begin(), file.end(), expected.begin(), expected.end()), file.end());
}

TEST(SdlAudio, DriverWithoutADeviceFallsBackToDummy) {
    fixtures::TempDir dir;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    // The folders do not exist, so the disk driver cannot create its file and opening fails. Init
    // must succeed all the same, with the dummy driver in its place.
    setenv("SDL_DISKAUDIOFILE", (dir / "no" / "such" / "folder" / "out.raw").c_str(), 1);
    SdlAudioDevice device;
    MyAudio audio(device);
    ASSERT_TRUE(audio.Init());
    EXPECT_EQ(device.DriverName(), "dummy");
    auto adpcm = AdpcmSeconds(1);
    PlaySeconds(audio, adpcm);
    EXPECT_TRUE(audio.IsPlaying());
}

TEST(SdlAudio, UnknownDriverFallsBackToDummy) {
    // Here the driver name itself is unknown, so the failure comes at choosing a driver rather
    // than at opening its device.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SdlAudioDevice device;
    auto buffer = device.CreateBuffer({1, 8080, 16}, DSB8_NOTIFY_SIZE * kAudioSegmentCount);
    EXPECT_TRUE(buffer);
    EXPECT_EQ(device.DriverName(), "dummy");
}

// The callback length must be a whole number of samples as well as of milliseconds. At 44100
// samples a second, 25 ms would be 1102.5 samples, while 30 ms gives 1323; at 48000, 25 ms gives
// 1200 exactly. The dummy driver's 512 samples, checked above, do not follow this rule.
TEST(SdlAudio, CallbackOfWholeMilliseconds) {
    EXPECT_EQ(SdlAudioDevice::CallbackSamples(8080, "disk"), 202);   // 25 ms
    EXPECT_EQ(SdlAudioDevice::CallbackSamples(44100, "alsa"), 1323);  // 30 ms
    EXPECT_EQ(SdlAudioDevice::CallbackSamples(48000, "pulseaudio"), 1200);
}

}  // namespace
}  // namespace qlx
