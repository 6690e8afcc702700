#pragma once
// The first picture of a recording as a small BGRA image (the main window's
// thumbnail page): the reader's frame 0 is decoded with a decoder of its own and
// scaled with area averaging. Each call owns all it uses, so calls on different
// readers run in parallel.

#include <cstdint>
#include <vector>

namespace qlx {

class MediaDecoderInstance;

// Thumbnails larger than this on either side are refused.
inline constexpr int kFirstFrameMaxSide = 4096;

// Reads frame 0 of the open reader and writes it as width x height BGRA (rows
// packed, 4 bytes per pixel) into bgra: 0, or -1 (bgra emptied) for a size
// outside 1..kFirstFrameMaxSide, a read or decode failure or another codec than
// motion JPEG and H.264.
int DecodeFirstFrame(MediaDecoderInstance& reader, int width, int height, std::vector<uint8_t>& bgra);

}  // namespace qlx
