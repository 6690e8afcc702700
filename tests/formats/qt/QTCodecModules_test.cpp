// A codec module the library loaded for a movie stays loaded after the movie
// closes, so that the next open does not map it again.

#include "formats/qt/QTCodecModules.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixtures/Samples.h"
#include "formats/core/DiskFileIO.h"
#include "formats/qt/QTDec.h"

namespace qlx {
namespace {

struct CodecInfoFree {
    void operator()(lqt_codec_info_t** info) const { lqt_destroy_codec_info(info); }
};

std::string DecoderModule(const char* fourcc) {
    std::string code = fourcc;
    const std::unique_ptr<lqt_codec_info_t*, CodecInfoFree> list(lqt_find_audio_codec(code.data(), 0));
    return list != nullptr && list.get()[0]->module_filename != nullptr ? list.get()[0]->module_filename : "";
}

bool IsLoaded(const std::string& module) {
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

TEST(QTCodecModules, TheSoundDecoderStaysLoadedAfterTheMovieCloses) {
    const std::string module = DecoderModule("sowt");
    ASSERT_FALSE(module.empty()) << "the library has no decoder for sowt sound";
    {
        DiskFileIO stream;
        QTDec decoder(stream);
        ASSERT_EQ(decoder.Open(fixtures::SamplesDir() / "mov/qt_h264_sowt.mov", 1), 0);
        ASSERT_NE(decoder.GetAudioFormat(), nullptr);
        EXPECT_TRUE(IsLoaded(module));
    }
    EXPECT_TRUE(IsLoaded(module));
}

}  // namespace
}  // namespace qlx
