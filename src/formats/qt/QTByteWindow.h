#pragma once
// Small reads at rising offsets of a stream, served from a window of the file:
// the walks of CheckQtMovie that follow the library a byte at a time.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/core/FileIOInstance.h"

namespace qlx {

// The library reads a head at every byte of a run of zeros behind a head of size
// 0, some 3 million a second: a walk of more heads than this keeps an open busy
// for more than a second.
inline constexpr int64_t kQtMaxLibraryHeads = int64_t{1} << 21;

class QtByteWindow {
public:
    QtByteWindow(FileIOInstance& stream, int64_t fileLength) : m_stream(stream), m_fileLength(fileLength) {}

    // The count bytes at `at` (count at most kMaxCount), when the file holds them.
    std::optional<std::span<const uint8_t>> At(int64_t at, size_t count);

    static constexpr size_t kMaxCount = 64;

private:
    static constexpr int64_t kWindowBytes = 64 << 10;

    FileIOInstance& m_stream;
    int64_t m_fileLength;
    int64_t m_start = 0;
    std::vector<uint8_t> m_window;
};

}  // namespace qlx
