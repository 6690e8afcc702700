#pragma once
// The picture road of the clip export: each compressed picture of a card clip
// is decoded, converted to full-range YUV 4:2:2 (field pictures, 720 or 1440
// wide and 240 or 288 high, at twice their height), given the recording time
// with the time caption overlay and encoded as one MJPEG picture.
//
// Caption: "%Y/%m/%d  %H:%M:%S" in local time, white with a black outline, 17
// rows above the bottom; on the 1440-wide two-camera pictures once per camera,
// else 300 columns from the right edge (or at the left edge of narrower ones).
// One object serves one output file on one thread.

#include <cstdint>
#include <span>
#include <vector>

#include "formats/core/FFDecoder.h"
#include "formats/core/FFEncoder.h"
#include "formats/core/FFPtr.h"

namespace qlx {

class TextMaskRenderer;

inline constexpr AVPixelFormat kExportPixelFormat = AV_PIX_FMT_YUVJ422P;
inline constexpr int kExportQuantiser = 3;

class ExportPicture {
public:
    enum class Result { kEncoded, kDecodeFailed, kEncodeFailed };

    // renderer: the caption's font (null: the built-in one); not owned.
    explicit ExportPicture(const TextMaskRenderer* renderer = nullptr);

    // The output size of a source picture size.
    static void OutputSize(int width, int height, int& outWidth, int& outHeight);

    // Sets up the decoder of the codec (MEDIA_VIDEO_MJPEG or MEDIA_VIDEO_H264) and
    // the MJPEG encoder for pictures of this source size at fps. False after the
    // failing step's log line.
    bool Open(int32_t codecId, int width, int height, int fps);
    // Makes the decoder one of the codec (a recording of another codec in the
    // same output file). False after its log line.
    bool UseDecoder(int32_t codecId);
    void Close();

    // One picture: its JPEG bytes in jpeg (empty unless kEncoded).
    Result Convert(std::span<const uint8_t> compressed, int64_t captionSeconds, std::vector<uint8_t>& jpeg);

    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    bool OpenDecoder(int32_t codecId);
    bool OpenEncoder(int fps);
    bool Scale(const AVFrame& decoded);
    void BurnCaption(int64_t seconds);

    const TextMaskRenderer* m_renderer;
    FFDecoder m_decoder;
    FFEncoder m_encoder;
    int32_t m_codecId = 0;
    int m_width = 0;
    int m_height = 0;
    AvFramePtr m_picture;
    SwsContextPtr m_scaler;
    int m_scaleFromWidth = 0;
    int m_scaleFromHeight = 0;
    int m_scaleFromFormat = -1;
    int64_t m_pictures = 0;
    std::vector<uint8_t> m_packetBytes;  // the compressed picture with the decoder's padding
};

}  // namespace qlx
