/*
 * Keeps a looping device buffer that fits the current wave format and feeds it one frame per
 * Process call. Init or SetFormat must have made the buffer first; Process then measures the
 * clock, writes a segment and starts playback if it is not running. Reset, SetFormat and Release
 * share ResetLocked, because m_lock is not recursive and a public method must not call another
 * that locks.
 */
#include "engine/output/MyAudio.h"

#include <vector>

#include "engine/output/SdlAudioDevice.h"
#include "formats/core/ImaAdpcm.h"
#include "formats/core/MediaWaveFormat.h"
#include "platform/DebugLog.h"

namespace qlx {
namespace {

constexpr uint16_t kImaCodeBits = 4;
constexpr uint16_t kDecodedBits = 16;
// Keeps a minute of the largest format far inside 32 bits.
constexpr uint32_t kMaxSegmentBytes = 1u << 24;

// 4-bit IMA ADPCM is stored in the buffer as 16-bit samples; other formats keep their width.
uint16_t DecodedBits(uint16_t tag, uint16_t bits) {
    return tag == WAVE_FORMAT_IMA_ADPCM && bits == kImaCodeBits ? kDecodedBits : bits;
}

}  // namespace

// The starting format has to agree with the initial m_segmentSize: 16 bits * 8080 Hz / 8 = 16160
// bytes. No buffer is made yet.
MyAudio::MyAudio(AudioDevice& device)
    : m_device(device),
      m_tag(WAVE_FORMAT_IMA_ADPCM),
      m_channels(1),
      m_rate(kRecorderSampleRate),
      m_bits(kDecodedBits) {}

MyAudio::~MyAudio() { Release(); }

MyAudio& MyAudio::Instance() {
    // The device is made first, so it outlives the output at exit.
    static MyAudio audio(SdlAudioDevice::Instance());
    return audio;
}

bool MyAudio::Init() {
    const std::lock_guard lock(m_lock);
    if (!m_buffer) m_buffer = CreateBuffer();
    if (!m_buffer) DebugPrint("CAudioCtx: can't create DirectSound Object...\n");
    return m_buffer != nullptr;
}

// Called with m_lock held. A segment size of 0 is SetFormat's mark for a format that is too large,
// and the remainder test keeps a segment from ending inside a sample block.
std::unique_ptr<AudioBuffer> MyAudio::CreateBuffer() {
    const AudioBufferFormat format{m_channels, m_rate, m_bits};
    if (!format.IsValid() || m_segmentSize == 0 || m_segmentSize > kMaxSegmentBytes ||
        m_segmentSize % format.BlockAlign() != 0) {
        DebugPrint("DirectSound: wave format is not supported\n");
        return nullptr;
    }
    auto buffer = m_device.CreateBuffer(format, m_segmentSize * m_segmentCount);
    if (!buffer) return nullptr;
    std::vector<uint32_t> notifications;
    // One position in the middle of each segment: with 16160 bytes they are 8080, 24240, 40400 and
    // so on.
    for (uint32_t i = 0; i < m_segmentCount; ++i) notifications.push_back(m_segmentSize * i + m_segmentSize / 2);
    if (buffer->SetNotificationPositions(notifications, &m_event) != 0) {
        DebugPrint("DirectSound: SetNotificationPositions() failed\n");
        return nullptr;
    }
    // Carries the chosen volume over to a buffer made after a format change.
    buffer->SetVolume(m_volume);
    return buffer;
}

int MyAudio::Process(const _frame_t& frame, uint32_t* clockMs) {
    const std::lock_guard lock(m_lock);
    // Cleared first, so each early failure leaves a clock of 0.
    if (clockMs != nullptr) *clockMs = 0;
    if (!m_buffer) {
        DebugPrint("CAudioCtx::Process ddsound init failed cuz no device or something \n");
        return -1;
    }
    const AudioSegmentLayout layout = Layout();
    // Measured before the write, so the clock does not include this frame's own sound.
    if (m_writer.Measure(*m_buffer, layout, clockMs) != 0) return -1;
    switch (m_writer.WriteSegment(*m_buffer, layout, frame, {m_tag, m_bits, m_rate})) {
    case AudioSegmentWriter::WriteResult::Failed:
        return -1;
    // A skipped frame is no error, but it does not start the buffer either.
    case AudioSegmentWriter::WriteResult::Skipped:
        return 0;
    case AudioSegmentWriter::WriteResult::Written:
        break;
    }
    // Starts only once a segment is written. The volume goes along because a reset has muted the
    // buffer.
    if (!m_writer.IsPlaying()) return m_writer.Start(*m_buffer, &m_volume);
    return 0;
}

// Needs m_lock held. The writer is reset even without a buffer; m_volume is left alone, so the
// mute does not lose the user's setting.
void MyAudio::ResetLocked() {
    m_writer.Reset();
    if (!m_buffer) return;
    m_buffer->SetVolume(kVolumeMute);
    m_buffer->Stop();
    m_buffer->SetCurrentPosition(0);
}

void MyAudio::Reset() {
    const std::lock_guard lock(m_lock);
    ResetLocked();
}

bool MyAudio::SetVolume(int32_t hundredthsOfDecibel) {
    const std::lock_guard lock(m_lock);
    m_volume = hundredthsOfDecibel;
    if (m_buffer) m_buffer->SetVolume(hundredthsOfDecibel);
    return true;
}

bool MyAudio::SetFormat(uint32_t tagAndChannels, uint32_t rate, uint16_t bits) {
    const std::lock_guard lock(m_lock);
    // 0x00020001 splits into tag 1 and 2 channels.
    const auto tag = static_cast<uint16_t>(tagAndChannels & 0xFFFF);
    const auto channels = static_cast<uint16_t>(tagAndChannels >> 16);
    const uint16_t decodedBits = DecodedBits(tag, bits);
    // m_bits holds the decoded width, so the comparison uses decodedBits; a raw 4 would never
    // match the stored 16 and would rebuild the buffer for each ADPCM file.
    if (tag == m_tag && channels == m_channels && rate == m_rate && decodedBits == m_bits) return true;
    ResetLocked();
    m_tag = tag;
    m_channels = channels;
    m_rate = rate;
    m_bits = decodedBits;
    // Computed in 64 bits so that extreme header values cannot wrap: 16 bits at 44100 Hz in stereo
    // give 176400 bytes.
    const uint64_t segment = uint64_t{m_bits} * m_rate / 8 * m_channels;
    m_segmentSize = segment <= kMaxSegmentBytes ? static_cast<uint32_t>(segment) : 0;
    // The old buffer goes before the new one is made, so a failure leaves none rather than one of
    // the wrong format.
    m_buffer.reset();
    m_buffer = CreateBuffer();
    return m_buffer != nullptr;
}

// Format and volume are kept, so Init can make an equal buffer again.
void MyAudio::Release() {
    const std::lock_guard lock(m_lock);
    ResetLocked();
    m_buffer.reset();
}

bool MyAudio::HasBuffer() const {
    const std::lock_guard lock(m_lock);
    return m_buffer != nullptr;
}

bool MyAudio::IsPlaying() const {
    const std::lock_guard lock(m_lock);
    return m_writer.IsPlaying();
}

uint32_t MyAudio::WritePosition() const {
    const std::lock_guard lock(m_lock);
    return m_writer.WritePosition();
}

uint32_t MyAudio::WrapPosition() const {
    const std::lock_guard lock(m_lock);
    return m_writer.WrapPosition();
}

uint32_t MyAudio::SegmentSize() const {
    const std::lock_guard lock(m_lock);
    return m_segmentSize;
}

uint16_t MyAudio::FormatTag() const {
    const std::lock_guard lock(m_lock);
    return m_tag;
}

// The bits are the decoded width, 16 for 4-bit ADPCM.
AudioBufferFormat MyAudio::BufferFormat() const {
    const std::lock_guard lock(m_lock);
    return {m_channels, m_rate, m_bits};
}

int32_t MyAudio::Volume() const {
    const std::lock_guard lock(m_lock);
    return m_volume;
}

}  // namespace qlx
