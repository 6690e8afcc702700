/*
 * Copies the display settings between a plain struct and separate atomics, one field at a time and
 * without a lock. Each value arrives whole, but the set does not: a Load during a Store can return
 * the new rotation with the old brightness. Settings that must change together would need more
 * than this.
 */
#include "engine/output/VideoOutputOwner.h"

namespace qlx {

VideoOutputSettings AtomicVideoSettings::Load() const noexcept {
    VideoOutputSettings settings;
    settings.rotate180 = m_rotate180;
    settings.stretch = m_stretch;
    settings.displayMode = m_displayMode;
    settings.brightness = m_brightness;
    settings.contrast = m_contrast;
    settings.saturation = m_saturation;
    settings.videoVisible = m_videoVisible;
    settings.speedCode = m_speedCode;
    return settings;
}

void AtomicVideoSettings::Store(const VideoOutputSettings& settings) noexcept {
    m_rotate180 = settings.rotate180;
    m_stretch = settings.stretch;
    m_displayMode = settings.displayMode;
    SetColorAdjust(settings.brightness, settings.contrast, settings.saturation);
    m_videoVisible = settings.videoVisible;
    m_speedCode = settings.speedCode;
}

void AtomicVideoSettings::SetColorAdjust(int32_t brightness, int32_t contrast, int32_t saturation) noexcept {
    m_brightness = brightness;
    m_contrast = contrast;
    m_saturation = saturation;
}

}  // namespace qlx
