/*
 * Serves small reads from a 64 KiB copy of the file, refilled from the requested offset when the
 * range is not wholly inside it. A returned span points into that copy and holds only until the
 * next call.
 */
#include "formats/qt/QTByteWindow.h"

#include <algorithm>

#include "formats/qt/QTBox.h"

namespace qlx {

std::optional<std::span<const uint8_t>> QtByteWindow::At(int64_t at, size_t count) {
    const auto bytes = static_cast<int64_t>(count);
    if (at < 0 || count > kMaxCount || m_fileLength - at < bytes) {
        return std::nullopt;
    }
    if (at < m_start || at + bytes > m_start + static_cast<int64_t>(m_window.size())) {
        m_start = at;
        m_window.resize(static_cast<size_t>(std::min(kWindowBytes, m_fileLength - at)));
        if (!ReadAt(m_stream, at, m_window)) {
            // Emptied so that a later call cannot be served bytes of a failed read.
            m_window.clear();
            return std::nullopt;
        }
    }
    return std::span<const uint8_t>(m_window).subspan(static_cast<size_t>(at - m_start), count);
}

}  // namespace qlx
