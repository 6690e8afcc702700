/*
 * Carries each compressed picture through one decoder, one scaler, the caption drawing and one
 * MJPEG encoder. Open must succeed before Convert; it sets up both codecs and the single frame
 * that is scaled into, drawn on and encoded for every picture. The scaler is made on the first
 * picture and remade when the decoded size or format changes. UseDecoder swaps only the decoder,
 * so the output size and the encoder stay as Open set them.
 */
#include "engine/clip/ExportPicture.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/output/CBasePixel.h"
#include "engine/output/TimeCaption.h"
#include "engine/output/TitleOverlay.h"
#include "formats/core/MediaFormat.h"
#include "formats/core/MediaFrame.h"
#include "platform/DebugLog.h"

extern "C" {
#include <libavutil/error.h>
}

namespace qlx {
namespace {

// 0x80 is neutral chroma, so only Y differs; 0xFF and 0x00 are the ends of the full-range scale.
constexpr PixelColor kCaptionWhite{0xFF, 0x80, 0x80};  // Y, U, V
constexpr PixelColor kCaptionBlack{0x00, 0x80, 0x80};
constexpr uint16_t kCaptionBitCount = 16;
constexpr int kCaptionPreset = 0;
constexpr int kTwoCameraWidth = 1440;
constexpr int kEncodeGuard = 8;
constexpr size_t kBytesPerPixel = 3;

AVCodecID DecoderOf(int32_t codecId) {
    switch (codecId) {
    case MEDIA_VIDEO_MJPEG:
    case MEDIA_VIDEO_JPEG:
        return AV_CODEC_ID_MJPEG;
    case MEDIA_VIDEO_H264:
        return AV_CODEC_ID_H264;
    default:
        return AV_CODEC_ID_NONE;
    }
}

}  // namespace

ExportPicture::ExportPicture(const TextMaskRenderer* renderer) : m_renderer(renderer) {}

// Field pictures get double height: 720 x 240 becomes 720 x 480, while sizes without a time
// caption pass through unchanged.
void ExportPicture::OutputSize(int width, int height, int& outWidth, int& outHeight) {
    outWidth = width;
    outHeight = HasTimeCaption(width, height) ? height * 2 : height;
}

bool ExportPicture::OpenDecoder(int32_t codecId) {
    const AVCodecID id = DecoderOf(codecId);
    // An unsupported codec gives a null context here and so takes the same failure path as a
    // failed Init.
    AVCodecContext* context = id == AV_CODEC_ID_NONE ? nullptr : m_decoder.Init(id);
    if (context == nullptr) {
        DebugPrint("CSourceBoxCtx: Init FFDecoder Failed \n");
        return false;
    }
    // One picture in, one picture out: recorder streams have no reordering.
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (m_decoder.Open() != 0) {
        DebugPrint("CSourceBoxCtx: Open FFDecoder Failed \n");
        return false;
    }
    m_codecId = codecId;
    return true;
}

bool ExportPicture::OpenEncoder(int fps) {
    AVCodecContext* context = m_encoder.Init(AV_CODEC_ID_MJPEG);
    if (context == nullptr) {
        DebugPrint("CSourceBoxCtx: Init FFEncoder Failed \n");
        return false;
    }
    context->flags |= AV_CODEC_FLAG_QSCALE;
    // With the QSCALE flag the quantiser is fixed and no bit rate steers it. The encoder expects
    // lambda units: 3 x 118 = 354.
    context->global_quality = FF_QP2LAMBDA * kExportQuantiser;
    context->bit_rate = 0;
    context->width = m_width;
    context->height = m_height;
    context->pix_fmt = kExportPixelFormat;
    // An fps of zero or less becomes 1, which keeps the time base's denominator valid.
    context->time_base = AVRational{1, std::max(fps, 1)};
    if (m_encoder.Open() != 0) {
        DebugPrint("CSourceBoxCtx: Open FFEncoder Failed \n");
        return false;
    }
    return true;
}

bool ExportPicture::Open(int32_t codecId, int width, int height, int fps) {
    Close();
    // The height limit is half the maximum because OutputSize may double it.
    if (width <= 0 || height <= 0 || width > kMediaMaxDimension || height > kMediaMaxDimension / 2) {
        DebugPrint("CSourceBoxCtx: Init FFDecoder Failed \n");
        return false;
    }
    OutputSize(width, height, m_width, m_height);
    if (!OpenDecoder(codecId) || !OpenEncoder(fps)) {
        return false;
    }
    m_picture.reset(av_frame_alloc());
    if (m_picture) {
        // av_frame_get_buffer sizes the planes from these three fields, so they must be set first.
        m_picture->format = kExportPixelFormat;
        m_picture->width = m_width;
        m_picture->height = m_height;
    }
    if (!m_picture || av_frame_get_buffer(m_picture.get(), 0) < 0) {
        DebugPrint("CVideoCtx: buffer malloc failed!\n");
        return false;
    }
    return true;
}

bool ExportPicture::UseDecoder(int32_t codecId) {
    return codecId == m_codecId || OpenDecoder(codecId);
}

void ExportPicture::Close() {
    m_decoder.Close();
    m_encoder.Close();
    m_picture.reset();
    m_scaler.reset();
    m_scaleFromFormat = -1;
    m_codecId = 0;
}

bool ExportPicture::Scale(const AVFrame& decoded) {
    // Recordings in one output file may decode to different sizes or formats, and a scaler fits
    // only one combination. A failed creation leaves it null, so the next picture tries again.
    if (!m_scaler || decoded.width != m_scaleFromWidth || decoded.height != m_scaleFromHeight ||
        decoded.format != m_scaleFromFormat) {
        m_scaler.reset(sws_getContext(decoded.width, decoded.height, static_cast<AVPixelFormat>(decoded.format),
                                      m_width, m_height, kExportPixelFormat, SWS_BICUBIC, nullptr, nullptr, nullptr));
        m_scaleFromWidth = decoded.width;
        m_scaleFromHeight = decoded.height;
        m_scaleFromFormat = decoded.format;
    }
    // The encoder may still hold a reference to the previous picture's buffers; this gives the
    // frame its own before they are overwritten.
    if (!m_scaler || av_frame_make_writable(m_picture.get()) < 0) {
        return false;
    }
    sws_scale(m_scaler.get(), decoded.data, decoded.linesize, 0, decoded.height, m_picture->data,
              m_picture->linesize);
    return true;
}

// Draws straight into the planes of m_picture, so it must run after Scale and before the encoding.
// A time that gives no text leaves the picture without a caption, and it is still encoded.
void ExportPicture::BurnCaption(int64_t seconds) {
    const std::u16string text = FormatCaptionTime(seconds);
    if (text.empty()) {
        return;
    }
    PlanarPicture planes;
    for (size_t i = 0; i < planes.planes.size(); ++i) {
        planes.planes[i] = m_picture->data[i];
        planes.linesizes[i] = m_picture->linesize[i];
    }
    // 4:2:2 halves chroma only across, so chroma has as many rows as luma.
    planes.chromaShiftY = 0;
    const auto drawAt = [&](int x) {
        // Drawing consumes the overlay, so each position needs a new one.
        auto overlay = TitleOverlayCreate(m_renderer);
        TitleOverlaySetFormat(*overlay, m_width, m_height, kCaptionBitCount, kPixelYUV422);
        TitleOverlaySetText(*overlay, text, kCaptionWhite, x, m_height - kCaptionRowsAboveBottom, true, kCaptionBlack,
                            false);
        TitleOverlayDrawPlanar(std::move(overlay), planes, kCaptionPreset);
    };
    if (m_width == kTwoCameraWidth) {
        drawAt(kCaptionLeftCamera);
        drawAt(kCaptionRightCamera);
    } else {
        // A 720-wide picture gets its caption at column 420; a 200-wide one is held at 0 instead
        // of -100.
        drawAt(std::max(0, m_width - kCaptionFromRight));
    }
}

ExportPicture::Result ExportPicture::Convert(std::span<const uint8_t> compressed, int64_t captionSeconds,
                                             std::vector<uint8_t>& jpeg) {
    jpeg.clear();
    if (!m_decoder.IsOpened() || !m_encoder.IsOpened() || !m_picture || compressed.empty()) {
        return Result::kDecodeFailed;
    }
    // FFmpeg's bitstream readers may read past the end of the data, so the picture is copied and
    // followed by zeroed padding that packet->size leaves out.
    m_packetBytes.assign(compressed.begin(), compressed.end());
    m_packetBytes.resize(compressed.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    AVPacket* packet = m_decoder.GetPacket();
    packet->data = m_packetBytes.data();
    packet->size = static_cast<int>(compressed.size());
    const AVFrame* decoded = m_decoder.DecodeVideo(packet);
    // The packet only borrowed the buffer, which the next call may reallocate, so no pointer to it
    // is left behind.
    packet->data = nullptr;
    packet->size = 0;
    if (decoded == nullptr || decoded->width <= 0 || decoded->height <= 0 || !Scale(*decoded)) {
        return Result::kDecodeFailed;
    }
    BurnCaption(captionSeconds);
    // Room for three bytes per pixel, cut to the real length after encoding: 720 x 480 gives
    // 1036800 bytes, of which the encoder is offered 1036792.
    jpeg.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * kBytesPerPixel);
    // In fixed-quantiser mode the encoder takes the quality from each frame, not just from its
    // context.
    m_picture->quality = m_encoder.GetContext()->global_quality;
    // Counts only pictures that reach the encoder, so a failed decode leaves no gap in the
    // timestamps.
    m_picture->pts = m_pictures++;
    const int length = m_encoder.EncodeVideo(m_picture.get(), jpeg.data(), static_cast<int>(jpeg.size()) - kEncodeGuard);
    if (length <= 0) {
        jpeg.clear();
        return Result::kEncodeFailed;
    }
    jpeg.resize(static_cast<size_t>(length));
    return Result::kEncoded;
}

}  // namespace qlx
