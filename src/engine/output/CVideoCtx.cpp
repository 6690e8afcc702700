/*
 * Decodes the frames of one video output, keeps the latest picture and shows it through m_present.
 * Render takes the result m_ahead has for the key or decodes the frame itself, then burns the
 * caption, scales and blits; Refresh and RedrawLast repeat only the scaling and the blit. The
 * decoder has its own lock, m_decoderLock, and where m_section is needed too, that one is taken
 * first. DecodeFrame leaves the scaler and the kept picture alone and reports a new codec in its
 * result, so that Render can reset them under m_section.
 */
#include "engine/output/CVideoCtx.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

#include "engine/output/GpsValEntry.h"
#include "engine/output/TimeCaption.h"
#include "formats/core/FFCodec.h"
#include "platform/DebugLog.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

// Frames above this cannot be one packet.
constexpr uint32_t kMaxPacketBytes = INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE;
constexpr int kResetupFrames = 2;

}  // namespace

CVideoCtx::CVideoCtx(VideoOutputOwner& owner, int channel, const TextMaskRenderer* renderer)
    : m_owner(owner),
      m_channel(channel),
      m_renderer(renderer),
      m_picture(av_frame_alloc()),
      m_ahead([this](const _frame_t& frame) { return DecodeFrame(frame); }) {}

CVideoCtx::~CVideoCtx() {
    const std::lock_guard lock(m_section);
    m_present.Release();
}

bool CVideoCtx::OpenDisplay(PresentTarget* target) {
    const std::lock_guard lock(m_section);
    // The display is rebuilt only for another target or while there is no surface, and H.264 is
    // set up only while there is no codec context. Opening the same view again therefore disturbs
    // neither the surface nor a running decoder.
    if (!m_present.HasTarget() || m_present.Target() != target || m_surface.IsEmpty()) {
        if (!InitDirectDraw(target)) return false;
    }
    const std::lock_guard decoderLock(m_decoderLock);
    if (m_decoder.GetContext() == nullptr) {
        m_codecType = ft_h264;
        if (m_decoder.Init(AV_CODEC_ID_H264) == nullptr) {
            DebugPrint("CVideoCtx: avcodec_find_decoder() Failed...\n");
            return false;
        }
        if (m_decoder.Open() != 0) DebugPrint("CVideoCtx:avcodec_open() Failed...\n");
        m_codecContext.store(m_decoder.GetContext());
    }
    return true;
}

bool CVideoCtx::InitDirectDraw(PresentTarget* target) {
    m_present.Release();
    m_surface.Release();
    if (!m_present.Create(target)) {
        DebugPrint("CVideoCtx: can't create DirectDraw Object...\n");
        return false;
    }
    const PixelSize screen = target->ScreenSize();
    // A view not on a screen yet: the first frame makes the surface.
    if (screen.width <= 0 || screen.height <= 0) return true;
    if (!m_surface.Create(screen.width, screen.height)) {
        DebugPrint("CVideoCtx: can't create the %dx%d surface\n", screen.width, screen.height);
        return false;
    }
    return true;
}

bool CVideoCtx::Init_FFM_Codec(int32_t ftype, const uint8_t* extradata, uint32_t size) {
    ResetForNewCodec();
    const std::lock_guard decoderLock(m_decoderLock);
    return InitCodec(ftype, extradata, size);
}

// The scaler and the kept picture belong to the stream of the old codec. Until the next picture
// arrives, Refresh and RedrawLast have nothing to draw and return false.
void CVideoCtx::ResetForNewCodec() {
    m_scaler.reset();
    m_scalerFormat = -1;
    av_frame_unref(m_picture.get());
    m_hasPicture = false;
}

// The caller holds m_decoderLock. The extradata must be in the context before Open, because the
// decoder reads it while opening. When it is empty, larger than kMaxExtradata or cannot be
// allocated, the codec is opened without it.
bool CVideoCtx::InitCodec(int32_t ftype, const uint8_t* extradata, uint32_t size) {
    m_codecType = ftype;
    AVCodecContext* context = m_decoder.Init(CodecIdFromRecord(ftype));
    m_codecContext.store(context);
    if (context == nullptr) {
        DebugPrint("CVideoCtx::Init_FFM_Codec avcodec_find_decoder() Failed...\n");
        return false;
    }
    context->width = 0;
    context->height = 0;
    if (extradata != nullptr && size > 0 && size <= kMaxExtradata) {
        // The context frees it (avcodec_free_context); the decoder reads past the
        // end by up to the padding.
        context->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (context->extradata != nullptr) {
            std::memcpy(context->extradata, extradata, size);
            context->extradata_size = static_cast<int>(size);
        }
    }
    if (m_decoder.Open() != 0) {
        DebugPrint("CVideoCtx::Init_FFM_Codec avcodec_open() Failed...\n");
        return false;
    }
    return true;
}

// Returns 0 when the picture was scaled, even if the video is hidden, and 1 when the frame gave no
// picture or the scaling failed. Unless the codec is new, a frame without a picture leaves the
// earlier one kept, and redraws go on showing that.
int CVideoCtx::Render(const _frame_t& frame, const std::optional<FrameKey>& key) {
    const std::lock_guard lock(m_section);
    std::optional<DecodedPicture> decoded = m_ahead.Take(key);
    // The bytes stay in the caller's queue, which reuses them: the kept copy
    // points nowhere.
    m_last = frame;
    m_last.data = nullptr;
    m_last.extraData = nullptr;
    m_last.extraSize = 0;
    PostPosition(frame.position);
    PostGps(frame);
    if (!decoded) decoded = DecodeFrame(frame);
    // Has to come before the new picture is stored, since it drops the kept one.
    if (decoded->newCodec) ResetForNewCodec();
    if (!decoded->picture) return 1;
    m_picture = std::move(decoded->picture);
    m_hasPicture = true;
    // Burned once, into the kept picture itself: redraws find the caption already there and must
    // not burn it again.
    BurnCaption(frame);
    return DrawKeptPicture(frame) ? 0 : 1;
}

void CVideoCtx::Prepare(const _frame_t& frame, const FrameKey& key, bool here) {
    if (here) {
        m_ahead.DecodeHere(frame, key);
    } else {
        m_ahead.Queue(frame, key);
    }
}

void CVideoCtx::DropPrepared() { m_ahead.Drop(); }

std::size_t CVideoCtx::PreparedCount() const { return m_ahead.Count(); }

bool CVideoCtx::Refresh() {
    // Gives up instead of waiting while another call holds the section; RedrawLast waits for it.
    const std::unique_lock lock(m_section, std::try_to_lock);
    if (!lock.owns_lock() || m_last.fsize == 0 || !m_hasPicture) return false;
    return DrawKeptPicture(m_last);
}

bool CVideoCtx::RedrawLast() {
    const std::lock_guard lock(m_section);
    if (m_last.fsize == 0 || !m_hasPicture) return false;
    return DrawKeptPicture(m_last);
}

void CVideoCtx::ForgetLastFrame() {
    const std::lock_guard lock(m_section);
    // A size of 0 marks that there is no last frame; both redraw methods test it.
    m_last.fsize = 0;
    av_frame_unref(m_picture.get());
    m_hasPicture = false;
}

void CVideoCtx::SetCaptionRenderer(const TextMaskRenderer* renderer) {
    const std::lock_guard lock(m_section);
    m_renderer = renderer;
}

AVCodecContext* CVideoCtx::GetCodecContext() const { return m_codecContext.load(); }

bool CVideoCtx::PostPosition(int32_t position) {
    m_owner.PostToOwner(WM_KV_POSITION, position);
    return true;
}

void CVideoCtx::PostGps(const _frame_t& frame) {
    switch (frame.gpsState) {
    case FRAME_GPS_CLEAR:
        m_owner.PostToOwner(WM_KV_GPS_CLEAR, 0);
        break;
    case FRAME_GPS_FIX: {
        const _GpsValEntry entry{frame.position, 1, frame.latitude, frame.longitude, frame.speedKmh, frame.heading};
        m_owner.PostToOwner(WM_KV_GPS_UPDATE, 0, entry);
        break;
    }
    case FRAME_GPS_NO_FIX: {
        _GpsValEntry entry;
        entry.index = frame.position;
        m_owner.PostToOwner(WM_KV_GPS_UPDATE, 0, entry);
        break;
    }
    default:
        break;
    }
}

DecodedPicture CVideoCtx::DecodeFrame(const _frame_t& frame) {
    const std::lock_guard decoderLock(m_decoderLock);
    DecodedPicture result;
    // The codec is chosen anew only at position 0, and there only for extradata or another type. A
    // frame at position 0 with the same type and no extradata goes to the running decoder.
    if (frame.position == 0 && (frame.extraSize > 0 || frame.ftype != m_codecType)) {
        result.newCodec = true;
        InitCodec(frame.ftype, frame.extraData, frame.extraSize);
    }
    if (!m_decoder.IsOpened() || frame.data == nullptr || frame.fsize == 0 || frame.fsize > kMaxPacketBytes) {
        return result;
    }
    // A packet without its own buffer: the decoder copies the bytes.
    AVPacket* packet = m_decoder.GetPacket();
    packet->data = frame.data;
    packet->size = static_cast<int>(frame.fsize);
    AVFrame* decoded = m_decoder.DecodeVideo(packet);
    // The packet only borrowed the caller's bytes, so it must not keep pointing at them after the
    // call.
    packet->data = nullptr;
    packet->size = 0;
    if (decoded == nullptr) return result;
    result.picture.reset(av_frame_alloc());
    // Moves the buffer references without copying pixels and leaves the decoder's frame blank for
    // its next picture.
    if (result.picture) av_frame_move_ref(result.picture.get(), decoded);
    return result;
}

void CVideoCtx::BurnCaption(const _frame_t& frame) {
    // The caption goes into a picture of our own: a reference frame the decoder
    // still reads is copied first.
    if (HasTimeCaption(m_picture->width, m_picture->height) && av_frame_make_writable(m_picture.get()) >= 0) {
        BurnTimeCaption(*m_picture, frame.time, m_renderer);
    }
}

bool CVideoCtx::DrawKeptPicture(const _frame_t& frame) {
    // The draw that sees the request scales with a counter of 2, the next one with 1, and later
    // ones with 0 unless a new request sets it again. A failed scaling does not count down.
    if (m_owner.IsOsdRequested(m_channel)) m_resetupCounter = kResetupFrames;
    const VideoOutputSettings settings = m_owner.VideoSettings();
    m_present.SetRotate(settings.rotate180);
    const bool stretchChanged = settings.stretch != m_stretchCopy;
    m_stretchCopy = settings.stretch;
    if (!ScalePicture(frame, settings, stretchChanged)) return false;
    if (m_resetupCounter > 0) --m_resetupCounter;
    const PixelSize decoded{m_picture->width, m_picture->height};
    m_resolution = ResolutionCodeOf(decoded);
    // A hidden video is still scaled and counts as drawn; only the blit is left out.
    if (settings.videoVisible) {
        // The blit shows the picture the scaler wrote, never more of the surface.
        const PixelRect source{0, 0, std::min(m_rcWindow.Width(), m_outputSize.width),
                               std::min(m_rcWindow.Height(), m_outputSize.height)};
        m_present.Blit(m_surface, settings.stretch, source, m_outputSize, m_resolution, settings.displayMode);
    }
    return true;
}

}  // namespace qlx
