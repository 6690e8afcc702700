#pragma once
// The tags of the tagged sample clips (media/tagged): every picture carries its
// frame number in its clip and the clip's index as black or white 32 x 32 boxes
// along its top, and every second of sound has a level of its own, so a test
// that sees pictures and sound can tell which clip, frame and second they are.
//
//   row 0 (y 0..31):  bit k of the frame number at x = 32k, k = 0 .. 7
//   row 1 (y 32..63): bit k of the clip index at x = 32k, k = 0 .. 3
//
// The generator draws them with ffmpeg's drawbox on testsrc2 (TagFilter);
// ReadTag reads them back from a BGRA picture of any size.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qlx::test {

inline constexpr int kTagWidth = 640;
inline constexpr int kTagHeight = 480;
inline constexpr int kTagBox = 32;
inline constexpr int kTagFrameBits = 8;
inline constexpr int kTagClipBits = 4;
// The sound of second g (counted over all clips) is a 440 Hz sine of this peak.
inline constexpr int kTagLevelStep = 1500;
inline constexpr int kTagLevels = 8;

inline int TagLevel(int globalSecond) {
    return kTagLevelStep * (1 + globalSecond % kTagLevels);
}

// The lavfi graph of clip `clip`: the test pattern, a black strip, the boxes.
inline std::string TagFilter(int clip, int fps) {
    std::string graph = "testsrc2=size=" + std::to_string(kTagWidth) + "x" + std::to_string(kTagHeight) +
                        ":rate=" + std::to_string(fps);
    graph += ",drawbox=x=0:y=0:w=" + std::to_string(kTagBox * kTagFrameBits) + ":h=" + std::to_string(2 * kTagBox) +
             ":color=black:t=fill";
    for (int k = 0; k < kTagFrameBits; ++k) {
        graph += ",drawbox=x=" + std::to_string(kTagBox * k) + ":y=0:w=" + std::to_string(kTagBox) +
                 ":h=" + std::to_string(kTagBox) + ":color=white:t=fill:enable='eq(mod(floor(n/" +
                 std::to_string(1 << k) + "),2),1)'";
    }
    for (int k = 0; k < kTagClipBits; ++k) {
        if ((clip >> k) & 1) {
            graph += ",drawbox=x=" + std::to_string(kTagBox * k) + ":y=" + std::to_string(kTagBox) +
                     ":w=" + std::to_string(kTagBox) + ":h=" + std::to_string(kTagBox) + ":color=white:t=fill";
        }
    }
    return graph;
}

struct Tag {
    int clip = 0;
    int frame = 0;
};

// The tag of a BGRA picture (stride in bytes) that shows a whole tagged frame
// scaled to width x height; nothing when a box is neither dark nor bright.
inline std::optional<Tag> ReadTag(std::span<const uint8_t> bgra, int width, int height, int stride) {
    const auto bit = [&](int column, int row) -> std::optional<int> {
        const int x = (column * kTagBox + kTagBox / 2) * width / kTagWidth;
        const int y = (row * kTagBox + kTagBox / 2) * height / kTagHeight;
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x) * 4;
        if (at + 3 > bgra.size()) {
            return std::nullopt;
        }
        const int luma = (bgra[at] + bgra[at + 1] * 2 + bgra[at + 2]) / 4;
        if (luma < 64) {
            return 0;
        }
        if (luma > 192) {
            return 1;
        }
        return std::nullopt;
    };
    Tag tag;
    for (int k = 0; k < kTagFrameBits; ++k) {
        const auto b = bit(k, 0);
        if (!b) {
            return std::nullopt;
        }
        tag.frame |= *b << k;
    }
    for (int k = 0; k < kTagClipBits; ++k) {
        const auto b = bit(k, 1);
        if (!b) {
            return std::nullopt;
        }
        tag.clip |= *b << k;
    }
    return tag;
}

// The second whose level a stretch of decoded sound (16-bit) has: its peak
// rounded to the nearest level; nothing for silence.
inline std::optional<int> LevelIndex(std::span<const int16_t> samples) {
    int peak = 0;
    for (const int16_t s : samples) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    const int index = static_cast<int>(std::lround(static_cast<double>(peak) / kTagLevelStep)) - 1;
    if (index < 0 || index >= kTagLevels) {
        return std::nullopt;
    }
    return index;
}

}  // namespace qlx::test
