#pragma once
// What a video output needs of its engine owner: the display settings it reads
// once per frame, the sizes it reports back, the owner's window messages and the
// owner's on-screen text. The engine owner implements it; tests use a fake.

#include <any>
#include <atomic>
#include <cstdint>

#include "engine/player/FrameDescriptor.h"
#include "platform/Surface.h"

struct AVFrame;

namespace qlx {

// Display modes: the whole picture, or one camera of a side-by-side picture.
inline constexpr int32_t kDisplayWhole = 0;
inline constexpr int32_t kDisplayLeftHalf = 1;
inline constexpr int32_t kDisplayRightHalf = 2;

inline constexpr int32_t kSpeedCodeNormal = 1;

struct VideoOutputSettings {
    bool rotate180 = false;
    // Set: a full-screen picture fills the screen; clear: it keeps its shape.
    bool stretch = true;
    int32_t displayMode = kDisplayWhole;
    // Colour adjustment as percent offsets from the neutral picture (0 each).
    int32_t brightness = 0;
    int32_t contrast = 0;
    int32_t saturation = 0;
    bool videoVisible = true;
    int32_t speedCode = kSpeedCodeNormal;
};

// The settings as single atomic stores: the user-interface thread writes them,
// the drawing thread reads a snapshot per frame. For owners that keep them so.
class AtomicVideoSettings {
public:
    VideoOutputSettings Load() const noexcept;
    void Store(const VideoOutputSettings& settings) noexcept;

    void SetRotate180(bool on) noexcept { m_rotate180 = on; }
    void SetStretch(bool on) noexcept { m_stretch = on; }
    void SetDisplayMode(int32_t mode) noexcept { m_displayMode = mode; }
    void SetColorAdjust(int32_t brightness, int32_t contrast, int32_t saturation) noexcept;
    void SetVideoVisible(bool on) noexcept { m_videoVisible = on; }
    void SetSpeedCode(int32_t code) noexcept { m_speedCode = code; }

private:
    std::atomic<bool> m_rotate180{false};
    std::atomic<bool> m_stretch{true};
    std::atomic<int32_t> m_displayMode{kDisplayWhole};
    std::atomic<int32_t> m_brightness{0};
    std::atomic<int32_t> m_contrast{0};
    std::atomic<int32_t> m_saturation{0};
    std::atomic<bool> m_videoVisible{true};
    std::atomic<int32_t> m_speedCode{kSpeedCodeNormal};
};

class VideoOutputOwner {
public:
    virtual ~VideoOutputOwner() = default;

    // Called from the drawing thread (the player's main thread, or the thread
    // of a refresh); every operation must be safe to call from any thread.
    virtual VideoOutputSettings VideoSettings() const = 0;
    // The channel's on-screen text request (a snapshot pending for it): the
    // output then sets its scaler up again for the next two frames.
    virtual bool IsOsdRequested(int channel) const = 0;

    // The size the scaler writes (the picture at the surface's top left), by
    // which the owner places its on-screen text.
    virtual void SetScalerOutputSize(PixelSize size) = 0;
    // The picture and surface size the output chose.
    virtual void SetSurfaceSize(PixelSize size) = 0;

    // Posts to the owner's window with the owner as wParam; the payload travels
    // with the message. False when no window takes it.
    virtual bool PostToOwner(uint32_t message, intptr_t lParam, std::any payload = {}) = 0;

    // Draws the owner's on-screen text (snapshot message, speed text) into the
    // picture just scaled into surface, and takes a pending snapshot of the
    // decoded picture. outputSize is the scaler output size.
    virtual void DrawOsd(int channel, Surface& surface, const _frame_t& frame, int32_t speedCode,
                         PixelSize outputSize, const AVFrame& decoded) = 0;

protected:
    VideoOutputOwner() = default;
    VideoOutputOwner(const VideoOutputOwner&) = default;
    VideoOutputOwner& operator=(const VideoOutputOwner&) = default;
};

}  // namespace qlx
