// The first picture of any list entry, for the main window's thumbnail page.

#include <memory>
#include <new>

#include "engine/media/FirstFrame.h"
#include "engine/media/MediaPlayCtrl.h"
#include "formats/avi/RMAVICodec.h"
#include "formats/card/RMCardAVICodec.h"
#include "formats/qt/RMTCodec.h"

namespace qlx {
namespace {

// Each call makes its own codec and leaves the player's containers alone, which is what lets
// several calls run at once. A failed allocation or open gives -1, and the unique_ptr frees the
// codec on every path.
template <class C>
int FirstFrameWith(const std::filesystem::path& path, int width, int height, std::vector<uint8_t>& bgra) {
    const std::unique_ptr<C> codec(new (std::nothrow) C());
    if (!codec) return -1;
    MediaDecoderInstance& reader = *codec;
    if (reader.Open(path, 1) != 0) return -1;
    const int result = DecodeFirstFrame(reader, width, height, bgra);
    reader.Close();
    return result;
}

}  // namespace

int MediaPlayCtrl::GetFirstFrame(int32_t index, int width, int height, std::vector<uint8_t>& bgra) const {
    // Cleared first, so a refused index leaves no old picture behind. With three entries, 0 to 2
    // are accepted.
    bgra.clear();
    if (index < 0 || static_cast<size_t>(index) >= m_fileList.size()) return -1;
    const std::filesystem::path path = m_fileList[static_cast<size_t>(index)].file.path;
    switch (m_nContainerType) {
    case CONTAINER_CARD:
        return FirstFrameWith<RMCardAVICodec>(path, width, height, bgra);
    case CONTAINER_QUICKTIME:
        return FirstFrameWith<RMTCodec>(path, width, height, bgra);
    // Any other kind is read as AVI, the same fallback as in ContainerOf.
    default:
        return FirstFrameWith<RMAVICodec>(path, width, height, bgra);
    }
}

}  // namespace qlx
