#pragma once
// The picture of a snapshot: a decoded frame encoded as one motion JPEG
// picture at its own size (4:2:2 full range, the finest fixed quantiser).

#include <cstdint>
#include <vector>

struct AVFrame;

namespace qlx {

// Empty when the frame has no picture or a step fails (logged).
std::vector<uint8_t> EncodeSnapshotPicture(const AVFrame& decoded);

}  // namespace qlx
