// Enciphered recordings: the password search of the open (stored passwords, the
// id 0 callback, at most four requests), the marker shifts, the hint, and the
// sample enciphered by the independent Python RC5 reading like its plain file.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "AviBuilder.h"
#include "AviTestSupport.h"
#include "fixtures/Command.h"
#include "fixtures/Samples.h"
#include "formats/avi/RMAVICodec.h"
#include "formats/core/EventCallbackRegistry.h"
#include "formats/core/PasswordList.h"
#include "formats/core/RC5.h"
#include "platform/PathConv.h"

namespace qlx {
namespace {

using test::AviBuild;
using test::Code;
using nlohmann::json;

// The answers the id 0 callback gives, one per request; what it was asked.
struct PasswordScript {
    // A nullopt entry makes AnswerFromScript return 0. An entry holding the empty string gives a
    // non-null pointer to "", so the two act as different answers.
    std::vector<std::optional<std::string>> answers;
    size_t next = 0;
    // Goes on counting after the answers have run out, so it can exceed next and shows exactly how
    // often the open asked.
    int requests = 0;
    // Path and hint are overwritten by each request, so after an open they describe the last one.
    std::u16string path = {};
    std::optional<std::u16string> hint = std::nullopt;
};

// The user value must be the address of a live PasswordScript. The returned pointer leads into an
// entry of its answers, so that vector must stay unchanged until the caller is done with the text.
uintptr_t AnswerFromScript(uint32_t id, const void* data, uintptr_t user)
{
    auto& script = *reinterpret_cast<PasswordScript*>(user);
    const auto& request = *static_cast<const RecordingPasswordRequest*>(data);
    EXPECT_EQ(id, ENGINE_EVENT_ASK_PASSWORD);
    ++script.requests;
    script.path = std::u16string(request.path);
    script.hint = request.hint ? std::optional<std::u16string>(std::u16string(*request.hint)) : std::nullopt;
    // A script that has run out answers like a null entry. An unexpected extra request therefore
    // shows up in the count instead of reading past the vector.
    if (script.next >= script.answers.size()) {
        return 0;
    }
    const std::optional<std::string>& answer = script.answers[script.next++];
    return answer ? reinterpret_cast<uintptr_t>(answer->c_str()) : 0;
}

// Six frames at two per second make three seconds, each with one 256-byte audio chunk. Frames 0, 2
// and 4 are the keys, and the 64-byte "gps1" chunk gives the shift cases something to look for
// behind the movie data.
AviBuild PlainFile()
{
    AviBuild build;
    build.rate = 2;
    build.microSecPerFrame = 500'000;
    std::vector<std::vector<uint8_t>> video;
    for (uint8_t i = 0; i < 6; ++i) {
        // The last three bytes repeat the frame number, so a frame taken from the wrong place is
        // noticed: frame 5 is 0 0 0 1 41 5 5 5.
        video.push_back({0, 0, 0, 1, static_cast<uint8_t>(i % 2 == 0 ? 0x65 : 0x41), i, i, i});
    }
    build.chunks = test::RecorderLayout(video, {true, false, true, false, true, false},
                                        {std::vector<uint8_t>(256, 1), std::vector<uint8_t>(256, 2),
                                         std::vector<uint8_t>(256, 3)},
                                        2, {test::UserRecord(3, 9)});
    build.trailing = {{"gps1", std::vector<uint8_t>(64, 0x47)}};
    return build;
}

// Builds the chunk in its file form: an 8-byte head, then 16 enciphered check bytes, four plain
// bytes and the hint in plain UTF-16. The size field 0x0114 is 276, which is 16 + 4 + 128 * 2.
std::vector<uint8_t> CrypChunk(RC5& cipher, const std::u16string& hint)
{
    std::vector<uint8_t> chunk = {'c', 'r', 'y', 'p', 0x14, 0x01, 0, 0};
    uint8_t check[16] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 3, 5, 7, 9, 11, 13, 15};
    // The caller has already run the file's own bytes through this cipher object, so it is keyed
    // anew before the check block.
    cipher.ReKey();
    cipher.Encrypt(check, sizeof check, check);
    chunk.insert(chunk.end(), check, check + 16);
    chunk.insert(chunk.end(), {1, 0, 0, 0});
    // The hint field always has 128 units, low byte first. A shorter hint is filled up with zeros;
    // one of 200 units is cut at 128 and then has no terminator.
    for (size_t i = 0; i < 128; ++i) {
        const char16_t unit = i < hint.size() ? hint[i] : 0;
        chunk.push_back(static_cast<uint8_t>(unit & 0xFF));
        chunk.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return chunk;
}

// The enciphered form of a plain file, made with the cipher alone: the marker
// shifted by u, 64n bytes from offset 8 enciphered, "cryp" appended.
std::vector<uint8_t> Encipher(std::vector<uint8_t> bytes, const std::string& password, uint8_t shift,
                              const std::optional<std::u16string>& hint = std::u16string(u"a hint"))
{
    RC5 cipher;
    EXPECT_TRUE(cipher.SetKey(password.c_str()));
    // Bits 2 to 4 of the shift give the number of 64-byte blocks: 21 >> 2 is 5, so 320 bytes; 29
    // gives 7 and 448 bytes. For 2, 3 and 33 the result is 0 and nothing is enciphered. The file
    // must hold at least 8 + length bytes.
    const uint32_t length = 64 * ((shift >> 2) & 7);
    cipher.Encrypt(bytes.data() + 8, length, bytes.data() + 8);
    // Only the four marker bytes are shifted, modulo 256: with 21 the 'R' (0x52) becomes 0x67. The
    // size field behind them stays as it was, even when "cryp" is appended.
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] + shift);
    }
    // No hint means no "cryp" chunk at all, while an empty hint would still append one with 128
    // zero units.
    if (hint) {
        const auto cryp = CrypChunk(cipher, *hint);
        bytes.insert(bytes.end(), cryp.begin(), cryp.end());
    }
    return bytes;
}

// n = 0 enciphers nothing but the 8-byte test block, which is tested and then
// read as it stands: the file keeps a chunk head right behind it whose size steps
// over it to the header list.
std::vector<uint8_t> EncipherTestBlockOnly(const std::vector<uint8_t>& plain, const std::string& password)
{
    RC5 cipher;
    EXPECT_TRUE(cipher.SetKey(password.c_str()));
    std::vector<uint8_t> bytes(plain.begin(), plain.begin() + 8);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(bytes[i] + 1);
    }
    // The new file has 24 bytes ahead of the header list where the plain one has 12: marker, size,
    // the enciphered block and 8 bytes more. The size field grows by that difference.
    test::PutLe32(bytes, 4, test::Le32(plain, 4) + 12);
    uint8_t block[8];
    std::memcpy(block, "AVI LIST", 8);
    cipher.Encrypt(block, 8, block);
    bytes.insert(bytes.end(), block, block + 8);
    // Read as it stands, the block's last four bytes serve as a chunk code. These bytes give it
    // the size 4 and four bytes of payload, so the next head is the "LIST" copied from offset 12
    // of the plain file.
    bytes.insert(bytes.end(), {4, 0, 0, 0, 0, 0, 0, 0});
    bytes.insert(bytes.end(), plain.begin() + 12, plain.end());
    return bytes;
}

// Connects the open to m_script for the length of one test. The tests replace the script by
// assignment, which keeps its address, so the registered user value stays good.
class AviEncipheredTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterEventCallback(ENGINE_EVENT_ASK_PASSWORD, AnswerFromScript, reinterpret_cast<uintptr_t>(&m_script));
    }
    // Runs before the members are destroyed, so the registry does not keep a pointer to a script
    // that is gone.
    void TearDown() override { RegisterEventCallback(ENGINE_EVENT_ASK_PASSWORD, nullptr, 0); }

    std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        return test::WriteTemp(m_dir, name, bytes);
    }

    static std::u16string Path16(const std::filesystem::path& path) { return *PathToUtf16(path); }

    fixtures::TempDir m_dir;
    PasswordScript m_script;
    RMAVICodec m_codec;
};

TEST_F(AviEncipheredTest, PasswordSearchOfTheOpen)
{
    // RIGHT stands for the case's right password, WRONG for a stale one. Each case
    // has passwords and files of its own: the list is never emptied, and any
    // password stored by one case would open the files of the next.
    const std::string kRight = "RIGHT";
    const std::string kWrong = "WRONG";
    struct Case {
        const char* name;
        // Stored under the path of the file being opened; the next field goes under a sibling path
        // that is only a name, since no such file is written.
        std::optional<std::string> storedForPath;
        std::optional<std::string> storedForOther;
        std::vector<std::optional<std::string>> answers;
        bool opens;
        int requests;
    };
    // The stale case has the right password stored for another path and still expects one request:
    // when the path's own password fails, the others are not tried. In the case of four wrong
    // answers the fifth entry would be right but must not be asked for. A null answer ends the
    // search, while an empty or too short one only uses up a request.
    const Case cases[] = {
        {"stored password matches", kRight, std::nullopt, {}, true, 0},
        {"another file's password", std::nullopt, kRight, {}, true, 0},
        {"stale stored one: asked at once", kWrong, kRight, {kRight}, true, 1},
        {"right at the fourth answer", std::nullopt, std::nullopt, {"w1", "w2", "w3", kRight}, true, 4},
        {"four wrong answers", std::nullopt, std::nullopt, {"w1", "w2", "w3", "w4", kRight}, false, 4},
        {"a null answer", std::nullopt, std::nullopt, {std::nullopt, kRight}, false, 1},
        {"an empty answer, then the right one", std::nullopt, std::nullopt, {"", kRight}, true, 2},
        {"a one-character answer, then the right one", std::nullopt, std::nullopt, {"f", kRight}, true, 2},
    };
    const std::vector<uint8_t> plain = PlainFile().Build();
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = "flow" + std::to_string(caseNumber++);
        const std::string right = stem + "-right";
        // Turns the placeholders into this case's own passwords: in case 2 RIGHT becomes
        // "flow2-right" and WRONG "flow2-stale". Texts such as "w1" and a missing value pass
        // unchanged.
        const auto bind = [&](const std::optional<std::string>& text) -> std::optional<std::string> {
            if (!text) {
                return std::nullopt;
            }
            return *text == kRight ? right : *text == kWrong ? stem + "-stale" : *text;
        };
        // A new script also sets the position and the request count back to zero.
        m_script = PasswordScript{};
        for (const auto& answer : c.answers) {
            m_script.answers.push_back(bind(answer));
        }
        const auto file = Write(stem + ".avi", Encipher(plain, right, 21));
        if (c.storedForOther) {
            StoreFilePassword(Path16(m_dir / (stem + "-other.avi")), *bind(c.storedForOther));
        }
        if (c.storedForPath) {
            StoreFilePassword(Path16(file), *bind(c.storedForPath));
        }
        EXPECT_EQ(m_codec.AVIDec::Open(file, 1) == 0, c.opens);
        EXPECT_EQ(m_script.requests, c.requests);
        // Without a request the callback never ran, and path and hint still have their initial
        // values.
        if (c.requests > 0) {
            EXPECT_EQ(m_script.path, Path16(file));
            EXPECT_EQ(m_script.hint, std::u16string(u"a hint"));
        }
        if (c.opens) {
            // Holds however the password was found: an answered one and one taken from another
            // path must both end up stored for this path.
            EXPECT_EQ(FindFilePassword(Path16(file)), right);
            EXPECT_EQ(test::ReadAllVideo(m_codec).size(), 6u);
            // The next open finds the password stored for the path.
            m_script = PasswordScript{};
            // The file is opened again without a Close in between. The script is empty, so a
            // request would be counted and get no answer.
            EXPECT_EQ(m_codec.AVIDec::Open(file, 1), 0);
            EXPECT_EQ(m_script.requests, 0);
        }
        m_codec.AVIDec::Close();
    }
}

TEST_F(AviEncipheredTest, WithoutACallbackTheOpenFails)
{
    // The password is used nowhere else, so none stored by another test can open this file.
    const auto file = Write("alone.avi", Encipher(PlainFile().Build(), "alone-pw", 21));
    RegisterEventCallback(ENGINE_EVENT_ASK_PASSWORD, nullptr, 0);
    EXPECT_EQ(m_codec.AVIDec::Open(file, 1), 1);
    EXPECT_FALSE(m_codec.AVIDec::IsOpen());
}

TEST_F(AviEncipheredTest, MarkerShifts)
{
    const std::vector<uint8_t> plain = PlainFile().Build();
    const std::string password = "shift-pw";
    const auto shifted = [&](uint8_t shift) { return Encipher(plain, password, shift); };
    const auto unequal = [&] {
        auto bytes = Encipher(plain, password, 21);
        // The third marker byte is now shifted by 25 and the other three by 21.
        bytes[2] = static_cast<uint8_t>(bytes[2] + 4);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool opens;
    };
    // The accepted shifts are 4n + 1 with n from 0 to 7. 2 and 3 leave another remainder, and 33
    // would need n = 8.
    const Case cases[] = {
        {"1: the test block only", EncipherTestBlockOnly(plain, password), true},
        {"5: 64 bytes", shifted(5), true},
        {"21: 320 bytes", shifted(21), true},
        {"29: 448 bytes", shifted(29), true},
        {"2", shifted(2), false},
        {"3", shifted(3), false},
        {"33", shifted(33), false},
        {"unequal shifts", unequal(), false},
        {"plain RIFF of another form", [&] { auto b = plain; std::memcpy(b.data() + 8, "CDXA", 4); return b; }(), false},
    };
    int fileNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one password, so after the first success it may come from the stored
        // list. For files that open the request count is therefore not checked.
        m_script = PasswordScript{{password}};
        const auto file = Write("shift" + std::to_string(fileNumber++) + ".avi", c.file);
        ASSERT_EQ(m_codec.AVIDec::Open(file, 1) == 0, c.opens);
        if (!c.opens) {
            // A marker that is refused must not lead to a question to the user.
            EXPECT_EQ(m_script.requests, 0);
            continue;
        }
        // The tag is reported in its unshifted form.
        EXPECT_EQ(m_codec.GetContainerTag(), Code("RIFF"));
        const auto frames = test::ReadAllVideo(m_codec);
        ASSERT_EQ(frames.size(), 6u);
        EXPECT_EQ(frames[5].data, (std::vector<uint8_t>{0, 0, 0, 1, 0x41, 5, 5, 5}));
        uint32_t size = 0;
        EXPECT_NE(m_codec.ReadGpsData(size), nullptr);
        EXPECT_EQ(size, 64u);
        m_codec.AVIDec::Close();
    }
}

// The open succeeds without a "cryp" chunk too, so the chunk is not needed to find the password
// right. The request then carries no hint, rather than an empty one.
TEST_F(AviEncipheredTest, HintIsBoundedAndTerminated)
{
    const std::vector<uint8_t> plain = PlainFile().Build();
    const std::u16string unterminated(200, u'h');
    struct Case {
        const char* name;
        std::optional<std::u16string> stored;
        std::optional<std::u16string> asked;
    } const cases[] = {
        {"short hint", std::u16string(u"Geburtstag"), std::u16string(u"Geburtstag")},
        {"128 units without terminator", unterminated, std::u16string(128, u'h')},
        {"no cryp chunk", std::nullopt, std::nullopt},
    };
    int fileNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = "hint" + std::to_string(fileNumber++);
        // Each case has a password of its own, so none is already stored and the open has to ask,
        // which is what delivers the hint.
        m_script = PasswordScript{{stem + "-pw"}};
        const auto file = Write(stem + ".avi", Encipher(plain, stem + "-pw", 21, c.stored));
        ASSERT_EQ(m_codec.AVIDec::Open(file, 1), 0);
        EXPECT_EQ(m_script.requests, 1);
        EXPECT_EQ(m_script.hint, c.asked);
    }
}

// The sample enciphered by the Python RC5: asked three times, then every read
// equals the plain file's.
TEST_F(AviEncipheredTest, PythonEncipheredSampleReadsLikeThePlainOne)
{
    // Takes the first entry under "avi/" with a password that is not null; without one the test
    // fails at the assertion below.
    const json samples = fixtures::SamplesOfKind("avi");
    const auto enciphered = std::find_if(samples.begin(), samples.end(), [](const json& e) {
        return e.value("path", "").starts_with("avi/") && e.contains("password") && !e["password"].is_null();
    });
    ASSERT_NE(enciphered, samples.end());
    const auto file = fixtures::SamplesDir() / (*enciphered)["path"].get<std::string>();
    const std::string password = (*enciphered)["password"];
    // A general AVI reader must reject the enciphered file.
    EXPECT_FALSE(fixtures::RunCommand({"ffprobe", "-v", "error", "-f", "avi", file.string()}).ok());
    // Without anyone to ask, the open fails.
    RegisterEventCallback(ENGINE_EVENT_ASK_PASSWORD, nullptr, 0);
    // Has to come before the successful open, which stores the password and would let this one
    // pass.
    EXPECT_EQ(m_codec.AVIDec::Open(file, 1), 1);
    RegisterEventCallback(ENGINE_EVENT_ASK_PASSWORD, AnswerFromScript, reinterpret_cast<uintptr_t>(&m_script));
    m_script = PasswordScript{{"x", "x", password}};
    ASSERT_EQ(m_codec.AVIDec::Open(file, 1), 0);
    EXPECT_EQ(m_script.requests, 3);
    EXPECT_EQ(m_script.hint, *Utf8ToUtf16((*enciphered)["hint"].get<std::string>()));
    m_codec.AVIDec::Close();

    // With an empty script this open can succeed only through the password stored by the one
    // before.
    m_script = PasswordScript{};
    ASSERT_EQ(m_codec.AVIDec::Open(file, 1), 0);
    EXPECT_EQ(m_script.requests, 0);

    RMAVICodec plain;
    ASSERT_EQ(plain.AVIDec::Open(fixtures::SamplesDir() / (*enciphered)["plain_path"].get<std::string>(), 1), 0);
    EXPECT_EQ(m_codec.GetFrameCount(), plain.GetFrameCount());
    EXPECT_EQ(m_codec.GetFrameDuration(), plain.GetFrameDuration());
    EXPECT_EQ(m_codec.GetIndex().size(), plain.GetIndex().size());
    const auto frames = test::ReadAllVideo(m_codec);
    const auto plainFrames = test::ReadAllVideo(plain);
    // Equal counts are asserted first because the loop indexes both lists.
    ASSERT_EQ(frames.size(), plainFrames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].data, plainFrames[i].data) << i;
        EXPECT_EQ(frames[i].flags, plainFrames[i].flags) << i;
        EXPECT_EQ(frames[i].ptsNs, plainFrames[i].ptsNs) << i;
    }
    const auto audio = test::ReadAllAudio(m_codec);
    const auto plainAudio = test::ReadAllAudio(plain);
    ASSERT_EQ(audio.size(), plainAudio.size());
    for (size_t k = 0; k < audio.size(); ++k) {
        EXPECT_EQ(audio[k].data, plainAudio[k].data) << k;
        EXPECT_EQ(audio[k].userData, plainAudio[k].userData) << k;
    }
    for (uint32_t code : {kChunkRmh1, kChunkGps1, kChunkGsrh, kChunkGsr1, kChunkIqdh, kChunkIqd1}) {
        uint32_t size = 0;
        uint32_t plainSize = 0;
        const RMDataPtr data = m_codec.FindTrailingChunk(code, size);
        const RMDataPtr plainData = plain.FindTrailingChunk(code, plainSize);
        ASSERT_NE(data, nullptr) << FourCCText(code);
        // The sizes must agree before the comparison, which reads that many bytes from both.
        ASSERT_EQ(size, plainSize);
        EXPECT_EQ(std::memcmp(data.get(), plainData.get(), size), 0) << FourCCText(code);
    }
    // Both readers have been read through by now, so the seek starts from the same state, and the
    // frame base it leaves must agree as well.
    EXPECT_EQ(m_codec.SeekVideo(45), plain.SeekVideo(45));
    EXPECT_EQ(m_codec.GetFrameBase(), plain.GetFrameBase());
}

}  // namespace
}  // namespace qlx
