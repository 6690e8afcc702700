// The recorder's data of QuickTime files: the records of every sample against its
// manifest, the placement rules of "free" and "RMD1", and crafted boxes.

#include "formats/qt/RMTCodec.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/FileBytes.h"
#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"
#include "formats/core/RMAviHeader.h"
#include "formats/qt/QTBox.h"
#include "formats/qt/QtTestBoxes.h"
#include "formats/qt/QtTestOracle.h"
#include "platform/PathConv.h"

namespace qlx {
namespace {

using nlohmann::json;
using qttest::Be32;
using qttest::Box;
using qttest::Bytes;
using qttest::Cat;
using qttest::Text;

// Two lower-case digits per byte, high half first, so 0x47 gives "47". The results are compared as
// text with the manifest's strings, so case and digit order must match those.
std::string Hex(const uint8_t* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
    return text;
}

// A missing record becomes the text "null", so a comparison with the manifest fails with a
// readable message instead of reading through a null pointer. The record is taken by reference and
// stays with the caller.
std::string RecordHex(RMDataPtr& data, uint32_t size) { return data ? Hex(data.get(), size) : "null"; }

// Open and IsOpen are called through this base reference. It refers to the same codec, so the
// record readers called afterwards work on the file opened here.
MediaDecoderInstance& Reader(RMTCodec& codec) { return codec; }

TEST(RMTCodecSamples, RecordsEqualTheManifest) {
    const json samples = qttest::QtMovSamples();
    ASSERT_FALSE(samples.empty());
    for (const json& entry : samples) {
        SCOPED_TRACE(entry["path"].get<std::string>());
        RMTCodec codec;
        ASSERT_EQ(Reader(codec).Open(fixtures::SamplesDir() / entry["path"].get<std::string>(), 1), 0);
        const json& expected = entry["recorder_data"];
        uint32_t size = 0;
        RMDataPtr gps = codec.ReadGpsData(size);
        GSensorHeader header;
        // The fill makes an untouched header visible: when a file has no recorder data the header
        // must come back as zeros, which 0xAA bytes would not match.
        std::memset(&header, 0xAA, sizeof(header));
        uint32_t gsensorSize = 0;
        RMDataPtr gsensor = codec.ReadGSensorData(gsensorSize, &header);
        uint32_t iqSize = 0;
        // Unlike the sensor header this one starts as zeros, so the check below shows only that
        // ReadIqData leaves no other value in it.
        IqHeader iqHeader{};
        RMDataPtr iq = codec.ReadIqData(iqSize, &iqHeader);
        uint32_t headerSize = 0;
        RMDataPtr recorderHeader = codec.ReadRecorderHeader(&headerSize);
        std::unique_ptr<UserDataEntry[]> table;
        uint32_t tableBytes = 0;
        RMDataPtr payload;
        uint32_t payloadBytes = 0;
        // The result is 0 with or without user data. Whether there is any shows only in the table
        // and payload pointers, which are checked below.
        EXPECT_EQ(codec.LoadUserDataTable(table, tableBytes, payload, payloadBytes), 0);
        // The interface's recorder header is never read from a QuickTime file.
        uint32_t interfaceSize = 0;
        // The cast selects the interface's form, which takes the size by reference. The codec's
        // own form, called above with a pointer, does return the recorder header.
        EXPECT_EQ(static_cast<RMCodecInstance&>(codec).ReadRecorderHeader(interfaceSize), nullptr);

        // A null entry in the manifest means a movie without recorder data: every reader must
        // return null, and the loop goes on to the next sample.
        if (expected.is_null()) {
            EXPECT_EQ(gps, nullptr);
            EXPECT_EQ(gsensor, nullptr);
            EXPECT_EQ(iq, nullptr);
            EXPECT_EQ(recorderHeader, nullptr);
            EXPECT_EQ(table, nullptr);
            // Fourteen digits are seven bytes, the whole header, so no 0xAA byte may be left.
            EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(&header), sizeof(header)), std::string(14, '0'));
            continue;
        }
        EXPECT_EQ(RecordHex(gps, size), expected["GPS1"]);
        // The size counts bytes, so dividing by the size of one GPS sample gives the number the
        // manifest lists.
        EXPECT_EQ(size / kGpsSampleSize, entry["gps_samples"].get<uint32_t>());
        EXPECT_EQ(RecordHex(gsensor, gsensorSize), expected["GSR1"]);
        EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(&header), sizeof(header)), expected["gsensor_header"]);
        EXPECT_EQ(RecordHex(iq, iqSize), expected["IQV1"]);
        EXPECT_EQ(Hex(iqHeader.bytes, sizeof(iqHeader.bytes)), std::string(24, '0'));
        EXPECT_EQ(RecordHex(recorderHeader, headerSize), expected["RMH1"]);
        EXPECT_EQ(headerSize, kRMAviHeaderSize);
        const json& userData = expected["user_data"];
        // Recorder data may come without user data. Table and payload must then both be null, and
        // the table rows and the release calls below are skipped for this sample.
        if (userData.is_null()) {
            EXPECT_EQ(table, nullptr);
            EXPECT_EQ(payload, nullptr);
            continue;
        }
        ASSERT_NE(table, nullptr);
        // tableBytes counts bytes, not rows. The check has to stop the test on a mismatch, because
        // the loop below indexes the table by the manifest's row count.
        ASSERT_EQ(tableBytes, userData["table"].size() * sizeof(UserDataEntry));
        for (size_t i = 0; i < userData["table"].size(); ++i) {
            const json& row = userData["table"][i];
            EXPECT_EQ(table[i].audioChunk, row[0].get<uint32_t>());
            EXPECT_EQ(table[i].offset, row[1].get<uint32_t>());
            EXPECT_EQ(table[i].length, row[2].get<uint32_t>());
        }
        EXPECT_EQ(RecordHex(payload, payloadBytes), userData["payload"]);
        // FreeData takes the record over by move, so gps must not be used afterwards. A null
        // record is accepted too.
        codec.FreeData(std::move(gps));
        codec.FreeData(nullptr);
        RMDataPtr none;
        // Without a block to read from, the second argument comes back unchanged, here 17.
        EXPECT_EQ(codec.ReadRecorderBlock(none, 17, 'g', 0), 17u);
    }
}

// ---------------------------------------------------------------------------
// Crafted files: ftyp, then boxes of the test, then a movie without tracks.

// A box whose size field says size, whatever it holds.
Bytes BoxSized(uint32_t size, const char* type, const Bytes& payload) { return Cat({Be32(size), Text(type), payload}); }

// A box with the 64-bit size form.
Bytes LargeBox(const char* type, const Bytes& payload, uint64_t size) {
    // A 32-bit size of 1 announces the 64-bit size behind the type, high word first, which makes
    // the head 16 bytes instead of 8. The caller passes the full size, head included: 4 payload
    // bytes need 20. Nothing checks it, so a test can claim too much on purpose.
    return Cat({Be32(1), Text(type), Be32(size >> 32), Be32(size & 0xFFFFFFFF), payload});
}

Bytes Ftyp() { return Box("ftyp", Cat({Text("qt  "), Be32(0x20050300), Text("qt  ")})); }

// The smallest movie the reader opens in these tests: a version 0 "mvhd" and no track. The payload
// is 100 bytes, so "mvhd" takes 108 and "moov" 116.
Bytes EmptyMovie() {
    Bytes mvhd(100, 0);
    const auto put = [&mvhd](size_t at, uint32_t value) {
        const Bytes bytes = Be32(value);
        std::copy(bytes.begin(), bytes.end(), mvhd.begin() + static_cast<std::ptrdiff_t>(at));
    };
    // Time scale of 600 units a second; the duration behind it stays 0.
    put(12, 600);
    // Rate 1.0 as 16.16 fixed point; the next line sets volume 1.0 as 8.8, whose high byte is 1.
    put(20, 0x10000);
    mvhd[24] = 1;
    // Diagonal of the identity matrix: two 16.16 ones at 36 and 52, then a 2.30 one at 68, hence
    // 0x40000000.
    put(36, 0x10000);
    put(52, 0x10000);
    put(68, 0x40000000);
    // Next track number, which must not be 0.
    put(96, 1);
    return Box("moov", Box("mvhd", mvhd));
}

const Bytes kGps(32, 0x47);

struct CraftedCase {
    const char* name;
    Bytes middle;         // between ftyp and the movie
    bool inFree;          // the record is looked up straight inside "free"
    // False means a null record from a movie that still opens: damage in "free" must not make Open
    // fail.
    bool found;
};

std::vector<CraftedCase> CraftedCases() {
    // 40 bytes: an 8-byte head and 32 of payload. The false sizes below are measured against this;
    // "RMD1" around it really takes 48, so a claim of 100 leaves "free".
    const Bytes gps = Box("GPS1", kGps);
    return {
        {"records in free", Box("free", Box("RMD1", gps)), false, true},
        {"first free decides", Cat({Box("free", Bytes(8, 0)), Box("free", Box("RMD1", gps))}), false, false},
        {"64-bit head before free", Cat({LargeBox("skip", Bytes(4, 0), 20), Box("free", Box("RMD1", gps))}), false,
         true},
        {"64-bit RMD1", Box("free", LargeBox("RMD1", gps, 16 + gps.size())), false, true},
        {"64-bit RMD1 past free", Box("free", LargeBox("RMD1", gps, 1000)), false, false},
        {"record larger than RMD1", Box("free", Box("RMD1", BoxSized(200, "GPS1", kGps))), false, false},
        {"RMD1 larger than free", Box("free", BoxSized(100, "RMD1", gps)), false, false},
        {"record smaller than its head", Box("free", Box("RMD1", Cat({BoxSized(4, "IQV1", {}), gps}))), false,
         false},
        {"zero size ends the records", Box("free", Box("RMD1", Cat({BoxSized(0, "IQV1", {}), gps}))), false, false},
        {"other record first", Box("free", Box("RMD1", Cat({Box("IQV1", Bytes(24, 1)), gps}))), false, true},
        {"record straight in free", Box("free", gps), true, true},
        {"not straight in free", Box("free", Box("RMD1", gps)), true, false},
        {"no free", Box("skip", Box("RMD1", gps)), false, false},
    };
}

// GoogleTest finds this by argument type and prints the case's name in messages instead of the
// struct's raw bytes.
void PrintTo(const CraftedCase& c, std::ostream* os) { *os << c.name; }

class RMTCodecCraftedTest : public ::testing::TestWithParam<CraftedCase> {};

TEST_P(RMTCodecCraftedTest, FindsTheRecordOnlyWhereItBelongs) {
    const CraftedCase& c = GetParam();
    const fixtures::TempDir dir;
    ASSERT_TRUE(fixtures::WriteFileBytes(dir / "crafted.mov", Cat({Ftyp(), c.middle, EmptyMovie()})));
    RMTCodec codec;
    ASSERT_EQ(Reader(codec).Open(dir / "crafted.mov", 1), 0);
    uint32_t size = 0;
    // FindRecordInFree looks among the direct children of "free", FindRecord inside its "RMD1".
    // Each has a case where the record lies at the other's level or deeper and must not be found.
    RMDataPtr record = c.inFree ? codec.FindRecordInFree(kQtRecordGps, size) : codec.FindRecord(kQtRecordGps, size);
    ASSERT_EQ(record != nullptr, c.found);
    if (record) {
        ASSERT_EQ(size, kGps.size());
        EXPECT_EQ(Bytes(record.get(), record.get() + size), kGps);
    }
}

INSTANTIATE_TEST_SUITE_P(Boxes, RMTCodecCraftedTest, ::testing::ValuesIn(CraftedCases()),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "64-bit RMD1" becomes "64_bit_RMD1". Two cases must not
                             // become equal this way, since names have to be unique.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// Top-level boxes that no movie reader would open: the walker still ends cleanly.
TEST(QtBoxWalker, BadSizesEndTheWalk) {
    const Bytes gps = Box("GPS1", kGps);
    struct Case {
        const char* name;
        Bytes file;
        bool found;
    };
    // In all but the last case a bad size stands before or at "free". The truncated box really
    // takes 48 bytes and claims 49, one past the end of the file. In the last case "free" ends
    // exactly at the file's end, which still counts as inside.
    const Case cases[] = {
        {"zero size", Cat({Ftyp(), BoxSized(0, "skip", Bytes(8, 0)), Box("free", gps)}), false},
        {"size larger than the file", Cat({Ftyp(), BoxSized(0x7FFFFFFF, "skip", {}), Box("free", gps)}), false},
        {"64-bit size larger than the file", Cat({Ftyp(), LargeBox("mdat", {}, 1ull << 40), Box("free", gps)}),
         false},
        {"64-bit head cut", Cat({Ftyp(), Be32(1), Text("mdat"), Be32(0)}), false},
        {"truncated box", Cat({Ftyp(), BoxSized(49, "free", gps)}), false},
        {"head cut", Cat({Ftyp(), Be32(16)}), false},
        {"free at the very end", Cat({Ftyp(), Box("mdat", Bytes(50, 0)), Box("free", gps)}), true},
    };
    const fixtures::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixtures::WriteFileBytes(dir / "boxes.bin", c.file));
        DiskFileIO stream;
        // The stream reports success with a nonzero value, whereas the codec's Open returns 0 for
        // it.
        ASSERT_NE(stream.Open(*PathToUtf16(dir / "boxes.bin"), u"rb"), 0);
        const auto free = FindQtBox(stream, QtBoxType("free"), 0, stream.Position(FILEIO_LENGTH));
        ASSERT_EQ(free.has_value(), c.found);
        if (free) {
            const auto record = FindQtChild(stream, kQtRecordGps, *free);
            ASSERT_TRUE(record.has_value());
            EXPECT_EQ(ReadQtPayload(stream, *record, 1 << 20), kGps);
            // The last argument is a limit, not a length to cut to: 32 bytes under a limit of 31
            // give no payload at all.
            EXPECT_FALSE(ReadQtPayload(stream, *record, 31).has_value());
        }
    }
}

// An "avcC" that claims more, or less, than its sample entry holds: the library
// would loop for ever on it, so the movie is refused before it gets there.
TEST(RMTCodecSamples, MalformedCodecConfigurationRefusesTheMovie) {
    const json samples = qttest::QtMovSamples();
    std::optional<std::filesystem::path> source;
    for (const json& entry : samples) {
        if (entry["path"].get<std::string>().ends_with("qt_h264_plain.mov")) {
            source = fixtures::SamplesDir() / entry["path"].get<std::string>();
        }
    }
    ASSERT_TRUE(source.has_value());
    const auto original = *fixtures::ReadFileBytes(*source);
    const Bytes tag = Text("avcC");
    // The size field lies in the four bytes before the type, so the loop below writes at this
    // offset minus 4. Without a match the offset equals the file's size, which the next check
    // catches.
    const auto at = std::search(original.begin(), original.end(), tag.begin(), tag.end()) - original.begin();
    ASSERT_LT(static_cast<size_t>(at), original.size());
    const fixtures::TempDir dir;
    // The sizes are one far past the entry, one smaller than the 8-byte head, zero, and 9, which
    // leaves a single payload byte.
    for (const uint32_t size : {0x7FFFFFFFu, 4u, 0u, 9u}) {
        SCOPED_TRACE(size);
        // Each round starts from the undamaged bytes, so only the size field differs from the good
        // movie.
        auto bytes = original;
        const Bytes field = Be32(size);
        std::copy(field.begin(), field.end(), bytes.begin() + at - 4);
        ASSERT_TRUE(fixtures::WriteFileBytes(dir / "avcc.mov", bytes));
        RMTCodec codec;
        EXPECT_EQ(Reader(codec).Open(dir / "avcc.mov", 1), 1);
        EXPECT_FALSE(Reader(codec).IsOpen());
    }
}

TEST(RMTCodecSamples, RecorderDataNeedAnOpenReader) {
    RMTCodec codec;
    // The sizes start at odd values to show that a call without an open file leaves them alone.
    uint32_t size = 5;
    EXPECT_EQ(codec.ReadGpsData(size), nullptr);
    EXPECT_EQ(size, 5u);
    GSensorHeader header;
    std::memset(&header, 0xAA, sizeof(header));
    EXPECT_EQ(codec.ReadGSensorData(size, &header), nullptr);
    // The header is cleared even though no file is open, so a caller never sees stale gains.
    EXPECT_EQ(header.gainX, 0);
    // The table starts non-null on purpose: the call must reset it to null, while both byte counts
    // keep their old values. Callers therefore have to test the pointer, not the counts.
    std::unique_ptr<UserDataEntry[]> table(new UserDataEntry[1]);
    uint32_t tableBytes = 7;
    RMDataPtr payload;
    uint32_t payloadBytes = 9;
    EXPECT_EQ(codec.LoadUserDataTable(table, tableBytes, payload, payloadBytes), 0);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(tableBytes, 7u);
    EXPECT_EQ(payloadBytes, 9u);
}

}  // namespace
}  // namespace qlx
