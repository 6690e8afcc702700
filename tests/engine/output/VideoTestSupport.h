#pragma once
// What the video output tests share: a fake engine owner, the test pictures
// made by the ffmpeg CLI and ffmpeg's own scaling of them.

#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/output/VideoOutputOwner.h"
#include "fixtures/Command.h"
#include "fixtures/FileBytes.h"
#include "fixtures/TempDir.h"
#include "platform/WindowMessage.h"

namespace qlx::test {

// Records what the output reports and lets a test change the settings.
class FakeVideoOwner : public VideoOutputOwner {
public:
    using OsdHook = std::function<void(Surface&, const _frame_t&, PixelSize, const AVFrame&)>;

    // Returned by value, so a caller keeps one consistent set of settings even if Set runs right
    // afterwards.
    VideoOutputSettings VideoSettings() const override {
        const std::lock_guard lock(m_lock);
        return m_settings;
    }
    bool IsOsdRequested(int) const override { return false; }
    void SetScalerOutputSize(PixelSize size) override {
        const std::lock_guard lock(m_lock);
        m_scalerSize = size;
    }
    void SetSurfaceSize(PixelSize size) override {
        const std::lock_guard lock(m_lock);
        m_surfaceSize = size;
    }
    // Messages are stored in order of arrival for the test to read, not delivered, and the call
    // reports success each time.
    bool PostToOwner(uint32_t message, intptr_t lParam, std::any payload) override {
        const std::lock_guard lock(m_lock);
        m_messages.push_back(WindowMessage{message, 0, lParam, std::move(payload)});
        return true;
    }
    void DrawOsd(int, Surface& surface, const _frame_t& frame, int32_t, PixelSize outputSize,
                 const AVFrame& decoded) override {
        OsdHook hook;
        {
            const std::lock_guard lock(m_lock);
            // Counted before the hook runs, so a hook that reads OsdCalls sees its own call
            // included.
            ++m_osdCalls;
            m_osdSize = outputSize;
            // The hook is copied under the lock but run after its release. The mutex is not
            // recursive, so a hook calling back into this owner while it was held would deadlock.
            hook = m_hook;
        }
        if (hook) hook(surface, frame, outputSize, decoded);
    }

    void Set(const VideoOutputSettings& settings) {
        const std::lock_guard lock(m_lock);
        m_settings = settings;
    }
    // An empty hook turns the callback off. A DrawOsd call that has already copied the old hook
    // can still run it after this returns, so what that hook captured must outlive such a call.
    void SetOsdHook(OsdHook hook) {
        const std::lock_guard lock(m_lock);
        m_hook = std::move(hook);
    }
    std::vector<WindowMessage> Messages() const {
        const std::lock_guard lock(m_lock);
        return m_messages;
    }
    void ClearMessages() {
        const std::lock_guard lock(m_lock);
        m_messages.clear();
    }
    PixelSize ScalerSize() const {
        const std::lock_guard lock(m_lock);
        return m_scalerSize;
    }
    PixelSize OsdSize() const {
        const std::lock_guard lock(m_lock);
        return m_osdSize;
    }
    int OsdCalls() const {
        const std::lock_guard lock(m_lock);
        return m_osdCalls;
    }

private:
    mutable std::mutex m_lock;
    VideoOutputSettings m_settings;
    OsdHook m_hook;
    std::vector<WindowMessage> m_messages;
    PixelSize m_scalerSize;
    PixelSize m_surfaceSize;
    PixelSize m_osdSize;
    int m_osdCalls = 0;
};

// One motion JPEG picture of the lavfi test pattern, by the ffmpeg CLI.
inline std::optional<std::vector<uint8_t>> FfmpegMjpegPicture(const fixtures::TempDir& dir, int width, int height,
                                                             const std::string& pixelFormat = "yuvj422p") {
    // The name holds the size but not the pixel format, so a second call with the same size and
    // directory overwrites the file, which -y permits. Bytes returned earlier are unaffected.
    const auto file = dir / ("p" + std::to_string(width) + "x" + std::to_string(height) + ".mjpeg");
    const auto result = fixtures::RunCommand(
        {"ffmpeg", "-hide_banner", "-v", "error", "-y", "-f", "lavfi", "-i",
         "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height), "-frames:v", "1", "-c:v", "mjpeg",
         "-pix_fmt", pixelFormat, "-f", "mjpeg", file.string()});
    if (!result.ok()) return std::nullopt;
    return fixtures::ReadFileBytes(file);
}

// ffmpeg's decode of the first picture, area-scaled to width x height, as BGRA.
inline std::optional<std::vector<uint8_t>> FfmpegScaledBgra(const std::filesystem::path& file,
                                                            const std::string& demuxer, int width, int height) {
    const auto result = fixtures::RunCommand(
        {"ffmpeg", "-hide_banner", "-v", "error", "-f", demuxer, "-i", file.string(), "-frames:v", "1", "-vf",
         "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=area,format=bgra", "-f",
         "rawvideo", "-"});
    // The exact size check also catches a run that succeeds without writing a whole picture: 320 x
    // 240 must give 307200 bytes.
    if (!result.ok() || result.out.size() != static_cast<std::size_t>(width) * height * 4) return std::nullopt;
    return result.out;
}

// PSNR over the B, G, R bytes of two BGRA pictures of equal size.
inline double BgraPsnr(const std::vector<uint8_t>& a, const Surface& b) {
    double squares = 0;
    std::size_t count = 0;
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x) {
            const uint8_t* p = b.Row(y) + x * 4;
            // The vector is tightly packed, while the surface is addressed through Row, so its
            // rows may be padded. The vector must hold at least width x height x 4 bytes.
            const uint8_t* q = a.data() + (static_cast<std::size_t>(y) * b.Width() + x) * 4;
            for (int c = 0; c < 3; ++c) {
                const double d = static_cast<double>(p[c]) - q[c];
                squares += d * d;
                ++count;
            }
        }
    }
    // Equal pictures would divide by zero below. For scale, a difference of 1 in every compared
    // byte gives 10 * log10(65025), about 48.1 dB.
    if (squares == 0) return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(count) / squares);
}

}  // namespace qlx::test
