// The file stream: plain reads and writes, and the deciphered window.

#include "formats/core/DiskFileIO.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"
#include "formats/core/RC5.h"
#include "platform/PathConv.h"

namespace qlx {
namespace {

// EncryptRangeWritesTheEncipherment deciphers with a key that differs from this one in the first
// character alone and expects the plain bytes back, so change both together.
constexpr char kKey[] = "abcdefgh";
constexpr size_t kFileSize = 1000;

// Neighbouring bytes differ and the sequence repeats only after 256 bytes, because 13 is odd. A
// read from a slightly wrong offset therefore shows up in a comparison. Byte 0 is 5, byte 1 is 18
// and byte 990 is 12875 mod 256 = 75.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    return bytes;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // The stream closes when the function returns, so the bytes are in the file before a test
    // opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    // Reads through its own stream, so it sees only what has reached the file, not what another
    // stream still buffers. A file that can't be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::u16string U16(const std::filesystem::path& path)
{
    return PathToUtf16(path).value();
}

// Enciphers [from, from + length) of bytes as the recorder does (RC5 ECB, key rule).
void Encipher(std::vector<uint8_t>& bytes, size_t from, uint32_t length)
{
    RC5 rc5;
    // A failed ASSERT returns from this helper only; the calling test runs on with bytes left
    // plain.
    ASSERT_TRUE(rc5.SetKey(kKey));
    rc5.Encrypt(bytes.data() + from, length, bytes.data() + from);
}

// GoogleTest builds a new fixture for each test, so the directory and the pattern start fresh and
// tests can reuse names such as a.bin.
class DiskFileIOTest : public ::testing::Test {
protected:
    std::filesystem::path Make(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const auto path = dir_ / name;
        WriteBytes(path, bytes);
        return path;
    }

    fixtures::TempDir dir_;
    const std::vector<uint8_t> plain_ = Pattern(kFileSize);
};

TEST_F(DiskFileIOTest, OpensEveryModeTheSystemUses)
{
    struct Case {
        const char16_t* mode;
        bool existing;  // the file exists before the open
        bool opens;
        int64_t length;  // the length after the open
    };
    // The read modes need an existing file and keep its 1000 bytes; the write modes create the
    // file or cut it to 0. A stream that did not open reports length -1, which keeps it apart from
    // an empty file.
    const Case cases[] = {
        {u"rb", true, true, kFileSize},   {u"rb", false, false, -1},
        {u"rb+", true, true, kFileSize},  {u"r+b", true, true, kFileSize},
        {u"rb+", false, false, -1},       {u"wb", true, true, 0},
        {u"wb", false, true, 0},          {u"wb+", true, true, 0},
        {u"w+b", false, true, 0},
    };
    for (const Case& c : cases) {
        const std::string name = "mode.bin";
        // An earlier case may have left or created the file, and the "not existing" cases depend
        // on its absence. Removing a missing file is no error.
        std::filesystem::remove(dir_ / name);
        if (c.existing) {
            Make(name, plain_);
        }
        // Narrowing each char16_t to char works because the modes are plain ASCII.
        SCOPED_TRACE(std::string(c.mode, c.mode + std::char_traits<char16_t>::length(c.mode)));
        DiskFileIO file;
        EXPECT_EQ(file.Open(U16(dir_ / name), c.mode) != 0, c.opens);
        EXPECT_EQ(file.IsOpen(), c.opens);
        EXPECT_EQ(file.Position(FILEIO_LENGTH), c.length);
    }
}

TEST_F(DiskFileIOTest, PathsAreUtf16)
{
    // The car sign lies outside the basic plane, so it takes a surrogate pair in UTF-16. The file
    // is made from a narrow string and opened from a UTF-16 one, and both must reach the same
    // name.
    const auto path = Make("f\u00e4hrt \U0001F697.avi", plain_);
    DiskFileIO file;
    ASSERT_NE(file.Open(u"" + U16(dir_.path()) + u"/f\u00e4hrt \U0001F697.avi", u"rb"), 0);
    EXPECT_EQ(file.Position(FILEIO_LENGTH), int64_t{kFileSize});
    // A lone surrogate names no file, nor does a path with a zero inside.
    const std::u16string lone = U16(dir_.path()) + u"/f" + std::u16string(1, char16_t(0xD800));
    // Mode wb would create a missing file, so the 0 comes from the name itself and not from the
    // file's absence.
    EXPECT_EQ(file.Open(lone, u"wb"), 0);
    EXPECT_FALSE(file.IsOpen());
    // The part before the zero names an existing file. Cutting the path at the zero would open
    // that file, so the conversion must refuse the whole path.
    EXPECT_EQ(file.Open(U16(path) + std::u16string(1, u'\0') + u"x", u"rb"), 0);
    EXPECT_EQ(file.Open(u"", u"rb"), 0);
}

// Stands between Open and the real stream opening: it records the mode string that Open hands down
// and can act out a failing system call.
class RecordingOpen : public DiskFileIO {
public:
    std::string mode;
    bool fail = false;

protected:
    std::FILE* OpenStream(const std::string& path, const std::string& m) override
    {
        mode = m;
        if (fail) {
            // Sets errno as a failing fopen would, so the caller meets the same state as after a
            // real refusal.
            errno = EACCES;
            return nullptr;
        }
        return DiskFileIO::OpenStream(path, m);
    }
};

TEST_F(DiskFileIOTest, OpensCloseOnExecWithTheModeAsGiven)
{
    const auto path = Make("a.bin", plain_);
    RecordingOpen file;
    ASSERT_NE(file.Open(U16(path), u"r+b"), 0);
    // The given mode keeps its order, r+b rather than rb+, and gains an e, which asks the C
    // library for a descriptor that programs started later don't inherit.
    EXPECT_EQ(file.mode, "r+be");
}

TEST_F(DiskFileIOTest, FailedOpenLeavesEveryOperationNotOpen)
{
    const auto path = Make("a.bin", plain_);
    RecordingOpen file;
    ASSERT_NE(file.Open(U16(path), u"rb"), 0);
    // Set only after the first open has succeeded, so the failing open has a live stream to
    // replace.
    file.fail = true;
    // The open file is closed before the new open, which then fails.
    EXPECT_EQ(file.Open(U16(path), u"rb"), 0);
    uint8_t buffer[8] = {};
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Read(buffer, 8), 0u);
    // Without a stream Write gives 0, whereas an open stream that can't write gives -1, as
    // WriteReachesTheFileAtOnce checks.
    EXPECT_EQ(file.Write(buffer, 8), 0);
    EXPECT_EQ(file.Seek(0, FILEIO_SEEK_SET), -1);
    EXPECT_EQ(file.Position(FILEIO_LENGTH), -1);
    EXPECT_EQ(file.Position(0), -1);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.Error(), 0);
    EXPECT_EQ(file.Eof(), 0);
    EXPECT_EQ(file.Close(), 0);
    // The cipher can be set with no file open. With a keyed cipher in place, the zeros below come
    // from the lack of a stream.
    ASSERT_TRUE(file.SetCrypto(CRYPTO_TYPE_RC5, kKey));
    EXPECT_EQ(file.DecryptRange(0, 64, 8), 0u);
    EXPECT_EQ(file.EncryptRange(8, 64), 0u);
    EXPECT_EQ(file.GetCryptoWindow(), nullptr);
}

TEST_F(DiskFileIOTest, ReadIsAllOrNothing)
{
    const auto path = Make("a.bin", plain_);
    DiskFileIO file;
    ASSERT_NE(file.Open(U16(path), u"rb"), 0);
    std::vector<uint8_t> buffer(kFileSize + 10);
    // 990 plus the 4 bytes read next is 994, which leaves 6 of the 1000 for the read that must
    // fail.
    ASSERT_EQ(file.Seek(990, FILEIO_SEEK_SET), 990);
    ASSERT_EQ(file.Read(buffer.data(), 4), 4u);
    EXPECT_EQ(buffer[0], plain_[990]);
    // Six bytes remain: asking for ten gives 0, consumes them and leaves the end.
    EXPECT_EQ(file.Read(buffer.data(), 10), 0u);
    EXPECT_EQ(file.Tell(), int64_t{kFileSize});
    EXPECT_NE(file.Eof(), 0);
    // Running into the end sets the end flag but not the error flag, so a caller can tell a short
    // file from a failed read.
    EXPECT_EQ(file.Error(), 0);
    EXPECT_EQ(file.Read(buffer.data(), 0), 0u);
}

TEST_F(DiskFileIOTest, SeekAndPosition)
{
    const auto path = Make("a.bin", plain_);
    DiskFileIO file;
    ASSERT_NE(file.Open(U16(path), u"rb"), 0);
    struct Case {
        int64_t offset;
        int origin;
        int64_t result;  // -1: refused, the position stays
    };
    // The order matters, as each case starts where the last one left the position: 100, then 100 +
    // 50 = 150, then 1000 - 10 = 990. From there -2000 would land at -1010 and is refused. Origin
    // 3 is refused too, but a seek past the end to 2000 is allowed.
    const Case cases[] = {
        {100, FILEIO_SEEK_SET, 100}, {50, FILEIO_SEEK_CUR, 150}, {-10, FILEIO_SEEK_END, 990},
        {-2000, FILEIO_SEEK_CUR, -1}, {-1, FILEIO_SEEK_SET, -1},  {5, 3, -1},
        {2000, FILEIO_SEEK_SET, 2000}, {0, FILEIO_SEEK_END, int64_t{kFileSize}},
    };
    // Follows the position across the cases; a refused seek leaves it as it was.
    int64_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.result);
        if (c.result >= 0) {
            expected = c.result;
        }
        EXPECT_EQ(file.Tell(), expected);
    }
    ASSERT_EQ(file.Seek(123, FILEIO_SEEK_SET), 123);
    // Asking for the length must not disturb the position, so the Tell that follows still gives
    // 123.
    EXPECT_EQ(file.Position(FILEIO_LENGTH), int64_t{kFileSize});
    EXPECT_EQ(file.Tell(), 123);
    EXPECT_EQ(file.Position(0), 123);
    EXPECT_EQ(file.Position(1), 123);
}

TEST_F(DiskFileIOTest, WriteReachesTheFileAtOnce)
{
    const auto path = dir_ / "w.bin";
    DiskFileIO file;
    ASSERT_NE(file.Open(U16(path), u"wb"), 0);
    EXPECT_EQ(file.Write(plain_.data(), 100), 100);
    // Flushed after each write: another reader sees it while the stream is open.
    EXPECT_EQ(ReadBytes(path), std::vector<uint8_t>(plain_.begin(), plain_.begin() + 100));
    EXPECT_EQ(file.Write(plain_.data(), 0), 0);
    EXPECT_EQ(file.Tell(), 100);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_FALSE(file.IsOpen());

    DiskFileIO readOnly;
    ASSERT_NE(readOnly.Open(U16(path), u"rb"), 0);
    EXPECT_EQ(readOnly.Write(plain_.data(), 10), -1);
}

TEST_F(DiskFileIOTest, SetCryptoByType)
{
    DiskFileIO file;
    EXPECT_EQ(file.GetCrypto(), nullptr);
    // A null key is accepted and leaves a cipher without a key. DecryptRangeFailures and
    // EncryptRangeRefusalsLeaveTheFile use that state to check that ranges are refused.
    EXPECT_TRUE(file.SetCrypto(CRYPTO_TYPE_RC5, nullptr));
    ASSERT_NE(file.GetCrypto(), nullptr);
    EXPECT_EQ(file.GetCrypto()->GetType(), CRYPTO_TYPE_RC5);
    EXPECT_STREQ(file.GetCrypto()->GetKey(), "");

    EXPECT_TRUE(file.SetCrypto(CRYPTO_TYPE_RC5, kKey));
    EXPECT_STREQ(file.GetCrypto()->GetKey(), kKey);
    // A key the cipher refuses is reported; the cipher stays.
    EXPECT_FALSE(file.SetCrypto(CRYPTO_TYPE_RC5, ""));
    EXPECT_STREQ(file.GetCrypto()->GetKey(), kKey);

    // An unknown type fails and also removes the cipher, unlike a refused key, which keeps the old
    // one.
    EXPECT_FALSE(file.SetCrypto(2, kKey));
    EXPECT_EQ(file.GetCrypto(), nullptr);
    EXPECT_EQ(file.DecryptRange(0, 64, 8), 0u);
    EXPECT_EQ(file.EncryptRange(8, 64), 0u);
}

// The window covers skip + length bytes from start, and the enciphered part begins at start +
// skip. With {96, 68, 4} the window is [96, 168) and the cipher starts at 100; 64 bytes are
// deciphered and the last 4 are stored plain.
struct WindowCase {
    uint32_t start;
    uint32_t length;
    uint32_t skip;
    std::vector<std::pair<int64_t, uint32_t>> reads;  // position, count
};

class DiskFileIOWindow : public DiskFileIOTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(DiskFileIOWindow, ReadsThroughTheWindow)
{
    const WindowCase& w = GetParam();
    std::vector<uint8_t> stored = plain_;
    // Only the enciphered part changes on disk; the skipped bytes keep their pattern there, though
    // the window will show zeros in their place.
    Encipher(stored, w.start + w.skip, w.length);
    const auto path = Make("enc.avi", stored);

    DiskFileIO file;
    ASSERT_NE(file.Open(U16(path), u"rb"), 0);
    ASSERT_TRUE(file.SetCrypto(CRYPTO_TYPE_RC5, kKey));
    // Whole blocks are deciphered; a shorter tail is stored plain.
    ASSERT_EQ(file.DecryptRange(w.start, w.length, w.skip), w.length - w.length % 8);
    // The pointer leads into the stream's own buffer, so what is written through it changes later
    // reads but not the file. Close ends its use.
    uint8_t* window = file.GetCryptoWindow();
    ASSERT_NE(window, nullptr);
    // The caller fills the skipped bytes; what reads must then see.
    std::vector<uint8_t> view = plain_;
    for (uint32_t i = 0; i < w.skip; ++i) {
        EXPECT_EQ(window[i], 0);
        window[i] = static_cast<uint8_t>(0xE0 + i);
        view[w.start + i] = window[i];
    }
    for (const auto& [position, count] : w.reads) {
        SCOPED_TRACE(testing::Message() << "read " << count << " at " << position);
        ASSERT_EQ(file.Seek(position, FILEIO_SEEK_SET), position);
        std::vector<uint8_t> buffer(count);
        ASSERT_EQ(file.Read(buffer.data(), count), count);
        EXPECT_EQ(buffer, std::vector<uint8_t>(view.begin() + position, view.begin() + position + count));
        // The position must advance by the whole count even when some or all of the bytes came
        // from the window in memory.
        EXPECT_EQ(file.Tell(), position + count);
    }
    // A read that runs past the end of the file gives 0 and leaves the position at the end.
    ASSERT_EQ(file.Seek(w.start, FILEIO_SEEK_SET), w.start);
    std::vector<uint8_t> buffer(kFileSize + 1);
    // Asks for one byte more than remains from start: with start 96 that is 905 bytes where 904
    // are left.
    EXPECT_EQ(file.Read(buffer.data(), kFileSize + 1 - w.start), 0u);
    EXPECT_EQ(file.Tell(), int64_t{kFileSize});
    // Close drops the window: the stored bytes come back after a reopen.
    file.Close();
    EXPECT_EQ(file.GetCryptoWindow(), nullptr);
    EXPECT_EQ(file.GetCrypto(), nullptr);
    ASSERT_NE(file.Open(U16(path), u"rb"), 0);
    // Drops the extra byte, so the comparison covers exactly the file.
    buffer.resize(kFileSize);
    ASSERT_EQ(file.Read(buffer.data(), kFileSize), kFileSize);
    EXPECT_EQ(buffer, stored);
}

// The first window ends at 328: {327, 1} is its last byte, {328, 10} starts just past it, and
// {300, 100} takes 28 bytes from the window and 72 from the file. In the third case {90, 70} ends
// exactly at the window's end, 160. In the last, {163, 2} joins the last deciphered byte to the
// first byte of the plain tail.
INSTANTIATE_TEST_SUITE_P(Cases, DiskFileIOWindow, ::testing::Values(
    // The recorder's window [0, 8 + 320): 1 outside, 2 inside, 3 from inside to beyond.
    WindowCase{0, 320, 8, {{400, 50}, {328, 10}, {0, 8}, {0, 328}, {4, 20}, {327, 1},
                           {300, 100}, {0, 600}, {327, 673}}},
    // An empty enciphered part: only the 8 bytes the caller fills.
    WindowCase{0, 0, 8, {{0, 8}, {0, 16}, {7, 2}, {8, 8}}},
    // A window that does not start at 0: 4 from before it, also across all of it.
    WindowCase{96, 64, 0, {{90, 10}, {90, 70}, {90, 100}, {0, 1000}, {100, 8}, {150, 20}}},
    WindowCase{96, 68, 4, {{90, 100}, {96, 2}, {163, 2}}}));

TEST_F(DiskFileIOTest, DecryptRangeFailures)
{
    const auto path = Make("a.bin", plain_);
    DiskFileIO file;
    ASSERT_NE(file.Open(U16(path), u"rb"), 0);
    ASSERT_TRUE(file.SetCrypto(CRYPTO_TYPE_RC5, nullptr));
    // Unkeyed: nothing deciphered, no window of stored bytes posing as plain text.
    EXPECT_EQ(file.DecryptRange(0, 64, 8), 0u);
    EXPECT_EQ(file.GetCryptoWindow(), nullptr);
    ASSERT_TRUE(file.SetCrypto(CRYPTO_TYPE_RC5, kKey));
    ASSERT_EQ(file.DecryptRange(0, 64, 8), 64u);
    ASSERT_NE(file.GetCryptoWindow(), nullptr);
    // A range beyond the file fails and drops the old window.
    EXPECT_EQ(file.DecryptRange(0, kFileSize, 8), 0u);
    EXPECT_EQ(file.GetCryptoWindow(), nullptr);
    // The sums must not wrap at 32 bits. 0xFFFFFFF0 + 0x20 would become 0x10, and 64 bytes from
    // there would fit in the file; in the next call 8 + 0xFFFFFFFF + 8 would become 15.
    EXPECT_EQ(file.DecryptRange(0xFFFFFFF0u, 64, 0x20), 0u);
    EXPECT_EQ(file.DecryptRange(8, 0xFFFFFFFFu, 8), 0u);
    // Reads then come from the file.
    std::vector<uint8_t> buffer(16);
    ASSERT_EQ(file.Seek(0, FILEIO_SEEK_SET), 0);
    ASSERT_EQ(file.Read(buffer.data(), 16), 16u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(plain_.begin(), plain_.begin() + 16));
}

TEST_F(DiskFileIOTest, EncryptRangeWritesTheEncipherment)
{
    std::vector<uint8_t> content = plain_;
    // Copies by count because the text has zeros inside. It puts "AVI LIST" at bytes 8 to 15, the
    // first block to be enciphered.
    std::copy_n("RIFF\0\0\0\0AVI LIST", 16, content.begin());
    const auto path = Make("w.avi", content);
    DiskFileIO file;
    ASSERT_NE(file.Open(U16(path), u"rb+"), 0);
    ASSERT_TRUE(file.SetCrypto(CRYPTO_TYPE_RC5, kKey));
    EXPECT_EQ(file.EncryptRange(8, 320), 320u);
    // The position ends just past the written range, at 8 + 320.
    EXPECT_EQ(file.Tell(), 328);

    std::vector<uint8_t> expected = content;
    Encipher(expected, 8, 320);
    const std::vector<uint8_t> disk = ReadBytes(path);
    EXPECT_EQ(disk, expected);
    // Fixed bytes for that first block. The expected content above comes from the same RC5 class
    // as the stream, so a change in the cipher itself would show only here.
    const uint8_t avilist[] = {0xf5, 0xf0, 0x89, 0x40, 0x0f, 0xd0, 0xfe, 0xc7};
    EXPECT_TRUE(std::equal(avilist, avilist + 8, disk.begin() + 8));
    // The window holds the enciphered bytes, as the file does.
    ASSERT_NE(file.GetCryptoWindow(), nullptr);
    EXPECT_TRUE(std::equal(file.GetCryptoWindow(), file.GetCryptoWindow() + 320, expected.begin() + 8));
    std::vector<uint8_t> buffer(400);
    ASSERT_EQ(file.Seek(0, FILEIO_SEEK_SET), 0);
    ASSERT_EQ(file.Read(buffer.data(), 400), 400u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(expected.begin(), expected.begin() + 400));

    // And the decipherment gives the plain bytes back.
    DiskFileIO reader;
    ASSERT_NE(reader.Open(U16(path), u"rb"), 0);
    // The first character differs from kKey and the plain bytes still come back, so the cipher's
    // key rule gives both keys the same effect.
    ASSERT_TRUE(reader.SetCrypto(CRYPTO_TYPE_RC5, "Xbcdefgh"));
    ASSERT_EQ(reader.DecryptRange(0, 320, 8), 320u);
    ASSERT_EQ(reader.Seek(0, FILEIO_SEEK_SET), 0);
    ASSERT_EQ(reader.Read(buffer.data(), 400), 400u);
    // The first 8 bytes are left out: they are the skipped part of the window, which reads as
    // zeros because nobody filled it here.
    EXPECT_TRUE(std::equal(buffer.begin() + 8, buffer.end(), content.begin() + 8));
}

TEST_F(DiskFileIOTest, EncryptRangeRefusalsLeaveTheFile)
{
    const auto path = Make("w.avi", plain_);
    DiskFileIO file;
    ASSERT_NE(file.Open(U16(path), u"rb+"), 0);
    EXPECT_EQ(file.EncryptRange(8, 320), 0u);  // no cipher
    ASSERT_TRUE(file.SetCrypto(CRYPTO_TYPE_RC5, nullptr));
    EXPECT_EQ(file.EncryptRange(8, 320), 0u);  // unkeyed
    ASSERT_TRUE(file.SetCrypto(CRYPTO_TYPE_RC5, kKey));
    // 900 + 320 is 1220, past the 1000 bytes. The file must neither grow nor be written in part,
    // as the comparison at the end checks.
    EXPECT_EQ(file.EncryptRange(900, 320), 0u);  // beyond the end
    EXPECT_EQ(file.GetCryptoWindow(), nullptr);
    EXPECT_EQ(ReadBytes(path), plain_);
}

TEST_F(DiskFileIOTest, DestroyedThroughItsInterface)
{
    const auto path = Make("a.bin", plain_);
    std::unique_ptr<FileIOInstance> stream = std::make_unique<DiskFileIO>();
    ASSERT_NE(stream->Open(U16(path), u"rb"), 0);
    ASSERT_TRUE(stream->SetCrypto(CRYPTO_TYPE_RC5, kKey));
    ASSERT_EQ(stream->DecryptRange(0, 64, 8), 64u);
    // Destroys the stream while the file is open and a cipher and window exist. Deleting through
    // the interface pointer needs a virtual destructor in FileIOInstance.
    stream.reset();
}

}  // namespace
}  // namespace qlx
