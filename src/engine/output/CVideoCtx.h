#pragma once
// The video output of one channel. The player's main thread hands it each due
// video frame (Render): it decodes the frame, burns the time caption into the
// field pictures, scales the picture into its off-screen BGRA surface, lets the
// engine owner draw its on-screen text there and presents the surface in the
// channel's view (CDDraw7Ctx). On the way it posts the frame's position and GPS
// state to the owner's window. Frames can be decoded ahead of their due time,
// in decoding order, on the calling thread or on a thread of the output's own
// (Prepare): the Render of a prepared frame waits for its picture, if need be,
// and only draws and presents it.
//
// Threads: Render and Prepare run on the player's main thread; Render holds the
// output's critical section for the whole frame. Refresh comes from the
// user-interface thread and only tries the section: while a frame is drawn it
// is dropped. The decoder is used under a lock of its own, by the decoding
// thread or by a Render that decodes.
//
// Hand-offs: the frame's bytes belong to the caller's queue and are read only
// during Render. The decoded picture stays referenced here (the last one only)
// so that Refresh can scale and present it again without decoding; it is
// dropped by ForgetLastFrame and replaced by the next decoded frame. The
// presented picture is copied by the present target.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

#include "engine/output/CDDraw7Ctx.h"
#include "engine/output/FrameDecodeAhead.h"
#include "engine/output/TextMaskRenderer.h"
#include "engine/output/VideoOutputOwner.h"
#include "formats/core/FFDecoder.h"
#include "formats/core/FFPtr.h"
#include "platform/CriticalSection.h"
#include "platform/PresentTarget.h"
#include "platform/Surface.h"

namespace qlx {

class CVideoCtx {
public:
    static constexpr int kDefaultSurfaceWidth = 1280;
    static constexpr int kDefaultSurfaceHeight = 720;
    // Codec configuration longer than this is not handed to the decoder.
    static constexpr uint32_t kMaxExtradata = 1u << 20;

    // owner outlives the output; renderer (not owned) renders the caption, null
    // for the built-in font.
    CVideoCtx(VideoOutputOwner& owner, int channel, const TextMaskRenderer* renderer = nullptr);
    ~CVideoCtx();
    CVideoCtx(const CVideoCtx&) = delete;
    CVideoCtx& operator=(const CVideoCtx&) = delete;

    // Binds the output to the channel's view (not owned; it must outlive the
    // output or a later OpenDisplay) and opens the default H.264 decoder when
    // there is none.
    bool OpenDisplay(PresentTarget* target);

    // 0 when the frame was decoded and shown, 1 when it gave no picture. A
    // frame prepared under the key is not decoded again (the prepared ones
    // before it are passed over); without a key, or one not prepared, every
    // prepared frame is dropped and the frame decoded here.
    int Render(const _frame_t& frame, const std::optional<FrameKey>& key = std::nullopt);
    // Has the frame decoded for a later Render under the same key (its bytes
    // are copied); frames come in decoding order, each prepared at most once,
    // at most FrameDecodeAhead::kMaxFrames waiting (the oldest goes). Posts
    // nothing, shows nothing.
    // here: decoded now on the calling thread (the frame at hand, before its
    // wait), else on the output's decoding thread.
    void Prepare(const _frame_t& frame, const FrameKey& key, bool here = false);
    // Drops the prepared frames (they will not be rendered).
    void DropPrepared();
    std::size_t PreparedCount() const;
    // Shows the last decoded picture again with the current view and settings
    // (never decoding, posting nothing). False when a frame is being drawn or
    // nothing is kept.
    bool Refresh();
    // As Refresh, but waits for a frame being drawn.
    bool RedrawLast();
    // Drops the kept picture: refreshes draw nothing until the next frame. The
    // prepared ones stay (the next file's, at a switch).
    void ForgetLastFrame();

    // The caption's renderer from the next frame on (not owned; null for the
    // built-in font). The old one may go once this returns.
    void SetCaptionRenderer(const TextMaskRenderer* renderer);

    // The decoder's context (owned here; valid until a file's first frame
    // opens another decoder).
    AVCodecContext* GetCodecContext() const;
    bool PostPosition(int32_t position);

    bool Init_FFM_Codec(int32_t ftype, const uint8_t* extradata, uint32_t size);

    int Channel() const { return m_channel; }
    uint8_t ResolutionCode() const { return m_resolution; }
    PixelSize SurfaceSize() const { return m_surfaceSize; }
    PixelSize ScalerOutputSize() const { return m_outputSize; }
    // The picture rectangle of the last frame (v_rcWindow).
    PixelRect PictureRect() const { return m_rcWindow; }
    const CDDraw7Ctx& Presentation() const { return m_present; }
    const Surface& OffscreenSurface() const { return m_surface; }

private:
    bool InitDirectDraw(PresentTarget* target);
    bool Init_FFM_Buf(PixelSize decoded, PixelSize screen, bool fullScreen, bool stretch);
    // Opens the decoder for a record type (m_decoderLock held).
    bool InitCodec(int32_t ftype, const uint8_t* extradata, uint32_t size);
    // Decodes the frame (a new codec for a file's first frame); takes
    // m_decoderLock.
    DecodedPicture DecodeFrame(const _frame_t& frame);
    // A new codec's first picture: the scaler and the kept picture go.
    void ResetForNewCodec();
    // The frame's time caption into the kept picture.
    void BurnCaption(const _frame_t& frame);
    void PostGps(const _frame_t& frame);
    // The steps after the decode: scale the kept picture, the owner's text,
    // present. frame is the descriptor handed to the owner's text.
    bool DrawKeptPicture(const _frame_t& frame);
    bool ScalePicture(const _frame_t& frame, const VideoOutputSettings& settings, bool stretchChanged);
    bool EnsureSurface(PixelSize decoded, PixelSize needed);
    void ApplyColorAdjust(const VideoOutputSettings& settings);

    VideoOutputOwner& m_owner;
    const int m_channel;
    const TextMaskRenderer* m_renderer;
    mutable CriticalSection m_section;

    CDDraw7Ctx m_present;
    Surface m_surface;
    PixelSize m_surfaceSize{kDefaultSurfaceWidth, kDefaultSurfaceHeight};
    uint8_t m_resolution = 0;

    mutable std::mutex m_decoderLock;
    FFDecoder m_decoder;
    // Its context, readable without waiting for a decode.
    std::atomic<AVCodecContext*> m_codecContext{nullptr};
    int32_t m_codecType = 0;
    AvFramePtr m_picture;  // the last decoded picture, referenced
    bool m_hasPicture = false;
    _frame_t m_last;       // the last descriptor; data pointers cleared

    SwsContextPtr m_scaler;
    int m_scalerFormat = -1;
    bool m_scalerFullRange = false;
    PixelSize m_outputSize;
    PixelRect m_rcWindow;
    PixelSize m_setupClient;
    PixelSize m_setupDecoded;
    bool m_stretchCopy = true;
    int m_resetupCounter = 0;

    // Last: its thread stops before the decoder goes.
    FrameDecodeAhead m_ahead;
};

}  // namespace qlx
