#include "formats/qt/QTCodecModules.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace qlx {
namespace {

struct CodecInfoFree {
    void operator()(lqt_codec_info_t** info) const { lqt_destroy_codec_info(info); }
};
using CodecInfoList = std::unique_ptr<lqt_codec_info_t*, CodecInfoFree>;

// The modules held loaded; their handles are never closed.
class KeptModules {
public:
    static KeptModules& Instance() {
        static KeptModules modules;
        return modules;
    }

    // The codec's module, which the library has loaded for an open movie.
    void Keep(const lqt_codec_info_t* codec) {
        if (codec == nullptr || codec->module_filename == nullptr) {
            return;
        }
        const std::lock_guard lock(m_lock);
        if (m_kept.contains(codec->module_filename)) {
            return;
        }
        // RTLD_NOLOAD: only a module already loaded, under the library's flags.
        if (dlopen(codec->module_filename, RTLD_NOW | RTLD_NOLOAD) != nullptr) {
            m_kept.emplace(codec->module_filename);
        }
    }

private:
    std::mutex m_lock;
    std::set<std::string, std::less<>> m_kept;
};

// The registry's decoders for a track's four-character code; the first is the
// one the library loads.
void KeepDecoderOf(const char* compressor, lqt_codec_info_t** (*find)(char*, int)) {
    if (compressor == nullptr) {
        return;
    }
    std::array<char, 5> fourcc{};
    std::copy_n(compressor, 4, fourcc.begin());
    const CodecInfoList list(find(fourcc.data(), 0));
    if (list != nullptr) {
        KeptModules::Instance().Keep(list.get()[0]);
    }
}

}  // namespace

void KeepCodecModules(quicktime_t* movie) {
    if (movie == nullptr) {
        return;
    }
    for (int track = 0; track < quicktime_audio_tracks(movie); ++track) {
        KeepDecoderOf(quicktime_audio_compressor(movie, track), &lqt_find_audio_codec);
    }
    for (int track = 0; track < quicktime_video_tracks(movie); ++track) {
        KeepDecoderOf(quicktime_video_compressor(movie, track), &lqt_find_video_codec);
    }
}

}  // namespace qlx
