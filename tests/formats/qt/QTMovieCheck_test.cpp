// Movies the library would hang or crash on are refused before it reads them:
// one damage at a time to a good movie of ffmpeg's (video track first, then sound).

#include "formats/qt/QTMovieCheck.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/FileBytes.h"
#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"
#include "formats/core/DiskFileIO.h"
#include "formats/qt/QTBox.h"
#include "formats/qt/QTDec.h"
#include "formats/qt/QtTestBoxes.h"
#include "formats/qt/QtTestOracle.h"
#include "platform/PathConv.h"

namespace qlx {
namespace {

using qttest::Box;
using qttest::Bytes;
using qttest::Cat;
using qttest::Text;

// Offset of the n-th (from 0) four-character code in the bytes.
size_t Find(const Bytes& bytes, const char* tag, int n = 0) {
    const Bytes code(tag, tag + 4);
    auto at = bytes.begin();
    for (int i = 0; i <= n; ++i) {
        at = std::search(i == 0 ? bytes.begin() : at + 1, bytes.end(), code.begin(), code.end());
    }
    EXPECT_NE(at, bytes.end()) << tag;
    return static_cast<size_t>(at - bytes.begin());
}

void Put32(Bytes& bytes, size_t at, uint32_t value) { StoreBE32(bytes.data() + at, value); }

void Append(Bytes& bytes, const Bytes& tail) { bytes.insert(bytes.end(), tail.begin(), tail.end()); }

struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
    bool opens;
    bool sound;
};

std::vector<Damage> Damages() {
    return {
        {"intact", [](Bytes&) {}, true, true},
        {"track without media information", [](Bytes& b) { b[Find(b, "minf") + 2] = '^'; }, false, false},
        {"data references past the box", [](Bytes& b) { Put32(b, Find(b, "dref") + 8, 0x100000); }, false, false},
        {"no data reference", [](Bytes& b) { b[Find(b, "dref", 1) + 1] = 'X'; }, false, false},
        {"two descriptions, one there", [](Bytes& b) { Put32(b, Find(b, "stsd") + 8, 2); }, false, false},
        {"chunk runs from chunk 2", [](Bytes& b) { Put32(b, Find(b, "stsc") + 12, 2); }, false, false},
        {"one size more than times", [](Bytes& b) { Put32(b, Find(b, "stsz") + 12, 51); }, false, false},
        {"times past the box", [](Bytes& b) { Put32(b, Find(b, "stts") + 8, 0x10000); }, false, false},
        {"edits past the box", [](Bytes& b) { Put32(b, Find(b, "elst") + 8, 1000); }, false, false},
        {"time scale 0", [](Bytes& b) { Put32(b, Find(b, "mdhd") + 16, 0); }, false, false},
        {"chunk past the file", [](Bytes& b) { Put32(b, Find(b, "stco") + 12, 0x7FFFFFFF); }, false, false},
        {"key frame past the samples", [](Bytes& b) { Put32(b, Find(b, "stss") + 12, 51); }, false, false},
        {"entry child smaller than its head", [](Bytes& b) { Put32(b, Find(b, "avcC") - 4, 4); }, false, false},
        {"zero size before the movie", [](Bytes& b) { Put32(b, Find(b, "wide") - 4, 0); }, false, false},
        // The edits, emptied, take in the media that follow them.
        {"edits without a box before the media",
         [](Bytes& b) {
             const size_t edts = Find(b, "edts") - 4;
             const uint32_t size = LoadBE32(b.data() + edts);
             Put32(b, edts, size - 8);
             std::copy_n("free", 4, b.begin() + static_cast<std::ptrdiff_t>(edts + 4));
             Put32(b, edts + size - 8, 8);
             std::copy_n("edts", 4, b.begin() + static_cast<std::ptrdiff_t>(edts + size - 4));
         },
         false, false},
        // The library steps over a head of size 0 by one byte and walks on from there.
        {"size 0 after the movie, other boxes behind",
         [](Bytes& b) { Append(b, {0, 0, 0, 0, 's', 'k', 'i', 'p', 0, 0, 0, 12, 'f', 'r', 'e', 'e', 1, 2, 3, 4}); }, true,
         true},
        {"movie head of size 0 a byte behind a size 0 head",
         [](Bytes& b) { Append(b, {0, 0, 0, 0, 0, 'm', 'o', 'o', 'v'}); }, false, false},
        {"file type head of size 0 after the movie", [](Bytes& b) { Append(b, {0, 0, 0, 0, 'f', 't', 'y', 'p'}); },
         false, false},
        // A head at every byte: 3 million for the library, more than a second.
        {"3 MiB of zeros after the movie", [](Bytes& b) { b.resize(b.size() + (size_t{3} << 20)); }, false, false},
        // A sound chunk that runs on into bytes its samples do not take.
        {"sound chunk with a gap",
         [](Bytes& b) {
             const size_t entry = Find(b, "stco", 1) + 12;
             Put32(b, entry, LoadBE32(b.data() + entry) - 8);
         },
         true, false},
    };
}

void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

class QTMovieCheckTest : public ::testing::TestWithParam<Damage> {};

TEST_P(QTMovieCheckTest, DamagedMovieIsRefusedOrPlaysWithoutSound) {
    const Damage& damage = GetParam();
    std::optional<std::filesystem::path> source;
    for (const auto& entry : qttest::QtMovSamples()) {
        if (entry["path"].get<std::string>().ends_with("ff_h264_sowt.mov")) {
            source = fixtures::SamplesDir() / entry["path"].get<std::string>();
        }
    }
    ASSERT_TRUE(source.has_value());
    Bytes bytes = *fixtures::ReadFileBytes(*source);
    damage.apply(bytes);
    const fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::WriteFileBytes(dir / "damaged.mov", bytes));

    DiskFileIO stream;
    ASSERT_NE(stream.Open(*PathToUtf16(dir / "damaged.mov"), u"rb"), 0);
    EXPECT_EQ(CheckQtMovie(stream, static_cast<int64_t>(bytes.size())), damage.opens);
    stream.Close();

    QTDec decoder(stream);
    ASSERT_EQ(decoder.Open(dir / "damaged.mov", 1), damage.opens ? 0 : 1);
    if (!damage.opens) {
        return;
    }
    EXPECT_EQ(decoder.GetAudioFormat() != nullptr, damage.sound);
    int frames = 0;
    MediaVideoFrame* frame = nullptr;
    while (decoder.ReadNextVideoFrame(&frame) != nullptr) {
        ++frames;
    }
    decoder.ReleaseVideoFrame(frame);
    EXPECT_EQ(frames, 50);
}

INSTANTIATE_TEST_SUITE_P(Damages, QTMovieCheckTest, ::testing::ValuesIn(Damages()), [](const auto& info) {
    std::string name = info.param.name;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

// Tiny files whose boxes the library would walk for ever or size "negatively":
// refused before it reads them (a hang is the test's time-out).
TEST(QTMovieCheck, TinyHostileFilesAreRefused) {
    const struct {
        const char* name;
        Bytes bytes;
    } files[] = {
        {"64-bit size far past the file",
         {0, 0, 0, 1, 0, 0xff, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0xff, 0}},
        {"file type without its brand", {0, 0, 0, 8, 'f', 't', 'y', 'p'}},
        {"file type with part of a brand",
         {0, 0, 0, 19, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 0, 0, 'q', 't', ' ', 0, 0, 0, 3, 'f', 'r', 'e', 'e'}},
        {"second movie box of size 0", {0, 0, 0, 8, 'm', 'o', 'o', 'v', 0, 0, 0, 0, 'm', 'o', 'o', 'v'}},
        {"size 0 after the movie box", {0, 0, 0, 8, 'm', 'o', 'o', 'v', 0, 0, 0, 0, 0, 'm', 'o', 'o', 'v'}},
        // The library reads a QuickTime handler's name by its length byte: past
        // the file, every read after it fails and the user data's walk goes back
        // to the file's start for ever.
        {"handler name past the file",
         Box("moov", Cat({Box("mvhd", Bytes(100)),
                          Box("udta", Cat({Box("meta", Cat({Bytes(4), Box("hdlr", Cat({Bytes(4), Text("mhlrmdir"),
                                                                                        Bytes(12), {0x7f}}))})),
                                           Box("free", {})}))}))},
        // An item list's text runs from behind its "data" box's fields to the box's end.
        {"item-list text of negative length",
         Box("moov", Cat({Box("mvhd", Bytes(100)),
                          Box("udta", Box("meta", Cat({Bytes(4), Box("ilst", Box("\xa9nam", Cat({{0, 0, 0, 8},
                                                                                                 Text("data"),
                                                                                                 {0, 0, 0, 1},
                                                                                                 Bytes(4)})))})))}))},
        {"movie box without a box",
         {0, 0, 0, 8, 'm', 'o', 'o', 'v', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
          0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {"movie box ending in padding", {0, 0, 0, 11, 'm', 'o', 'o', 'v', 0, 0, 0, 0, 'h', 'e', 'x'}},
    };
    const fixtures::TempDir dir;
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        ASSERT_TRUE(fixtures::WriteFileBytes(dir / "TINY.MOV", file.bytes));
        DiskFileIO stream;
        ASSERT_NE(stream.Open(*PathToUtf16(dir / "TINY.MOV"), u"rb"), 0);
        EXPECT_FALSE(CheckQtMovie(stream, static_cast<int64_t>(file.bytes.size())));
        stream.Close();
        QTDec decoder(stream);
        EXPECT_NE(decoder.Open(dir / "TINY.MOV", 1), 0);
        EXPECT_FALSE(decoder.IsOpen());
    }
}

// The library decodes a JPEG track's first frame while it opens the movie, into
// room for the track's picture size.
TEST(QTMovieCheck, FirstJpegFrameLargerThanItsTrackIsRefused) {
    std::optional<std::filesystem::path> source;
    for (const auto& entry : qttest::QtMovSamples()) {
        if (entry["path"].get<std::string>().ends_with("ff_mjpeg30.mov")) {
            source = fixtures::SamplesDir() / entry["path"].get<std::string>();
        }
    }
    ASSERT_TRUE(source.has_value());
    const Bytes original = *fixtures::ReadFileBytes(*source);
    const Bytes sof = {0xFF, 0xC0};
    const size_t at = static_cast<size_t>(std::search(original.begin(), original.end(), sof.begin(), sof.end()) -
                                          original.begin());
    ASSERT_LT(at + 9, original.size());
    const fixtures::TempDir dir;
    for (const int grow : {0, 1}) {
        SCOPED_TRACE(grow);
        Bytes bytes = original;
        const int height = (bytes[at + 5] << 8 | bytes[at + 6]) + grow;
        bytes[at + 5] = static_cast<uint8_t>(height >> 8);
        bytes[at + 6] = static_cast<uint8_t>(height);
        ASSERT_TRUE(fixtures::WriteFileBytes(dir / "tall.mov", bytes));
        DiskFileIO stream;
        QTDec decoder(stream);
        EXPECT_EQ(decoder.Open(dir / "tall.mov", 1), grow == 0 ? 0 : 1);
    }
}

}  // namespace
}  // namespace qlx
