// Password lock of movie files: the byte layout against openssl enc, the key
// derivation against known SHA-1 values, state changes, refusals that change
// nothing, and files left by interrupted writes.

#include "dialogs/MovieProtection.h"
#include "dialogs/MovieFileProtection.h"

#include "fixtures/Command.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using fixtures::TempDir;

// Locks small made-up movies on disk and compares the file's bytes after each step. A lock appends
// a seven-byte marker and the encrypted first 160 bytes, then zeroes those 160 in place. A restore
// writes them back but leaves the tail, so zeroing alone locks the file again, and stripping cuts
// the tail off once the header is back. The later tests run the same steps over a folder tree with
// symbolic links, last of all through the adapter.
Bytes ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& file, const Bytes& bytes) {
    // The stream closes when the function returns, so the bytes are in the file before the next
    // call opens it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A movie-like file: an "ftyp" atom first, then counting bytes.
Bytes MovieBytes(std::size_t size) {
    // The size must be at least 12, or the copy of the head below runs past the end.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // The explicit length keeps the three leading zero bytes, at which a plain C string would end.
    const std::string head = std::string("\0\0\0\x18" "ftypqt  ", 12);
    std::copy(head.begin(), head.end(), bytes.begin());
    return bytes;
}

// Uses EXPECT because ASSERT needs a function returning void; a refused password is recorded as a
// failure and the key is still returned.
KeyMaterial Key(std::string_view password) {
    KeyMaterial key;
    EXPECT_TRUE(key.Assign(password));
    return key;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    char pair[3];
    for (const std::uint8_t b : bytes) {
        // Two digits per byte keep leading zeros, so 0x0b becomes "0b" and a 32-byte key gives 64
        // digits. The third char of the buffer is for the terminator.
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

TEST(MovieProtection, KeysMatchTheSha1Derivation) {
    const struct {
        const char* password;
        const char* key;
    } cases[] = {
        {"abc", "cb50336c7810df696d8c79e2e265ff80126361999b3dd566f1771223dea9aad7"},
        {"", "a6f47d5c8ba2d310f83d0d5794d3044724bc73eff2453e559238c56a48ccc8d3"},
        {"12345678", "67e02c5bfaa388491f65cf449c369f0ff8bf0d1fe10f614e0f77ca9b2e91a899"},
    };
    for (const auto& c : cases) {
        std::array<std::uint8_t, kFileKeySize> key{};
        // The empty password is a valid case too: it derives a key of its own and is not refused.
        ASSERT_EQ(DeriveFileKey(Key(c.password).Bytes(), key), kProtectDone);
        EXPECT_EQ(Hex(key), c.key) << c.password;
    }
}

TEST(MovieProtection, PasswordsOutsidePrintableAsciiGiveNoKey) {
    for (const std::string_view password : {std::string_view("p\xC3\xA4ss"), std::string_view("tab\there"),
                                            std::string_view(std::string(46, 'x'))}) {
        KeyMaterial key;
        EXPECT_FALSE(key.Assign(password)) << password;
    }
    TempDir dir;
    const fs::path file = dir / "a.mov";
    WriteAll(file, MovieBytes(1000));
    // The file is locked first, so the refusal below comes from the password and not from a
    // missing marker.
    ASSERT_EQ(ProtectFile(file, file, Key("abc").Bytes()), kProtectDone);
    EXPECT_EQ(RestoreFileWithPassword(file, "\xC3\xA4"), kProtectNoKey);
}

TEST(MovieProtection, ProtectLayoutIsOpensslCbcOfTheHeader) {
    TempDir dir;
    const fs::path file = dir / "a.mov";
    const Bytes plain = MovieBytes(1000);
    WriteAll(file, plain);
    ASSERT_EQ(ProtectFile(file, file, Key("abc").Bytes()), kProtectDone);

    const Bytes locked = ReadAll(file);
    // 1000 original bytes, 7 of marker and 176 of ciphertext: the 160-byte header is a whole
    // number of AES blocks, so the padding adds a full block of 16.
    ASSERT_EQ(locked.size(), 1183u);
    EXPECT_TRUE(std::all_of(locked.begin(), locked.begin() + 160, [](std::uint8_t b) { return b == 0; }));
    // Only the header is hidden; from byte 160 on the movie stays readable in place.
    EXPECT_TRUE(std::equal(plain.begin() + 160, plain.end(), locked.begin() + 160));
    EXPECT_EQ(std::string(locked.begin() + 1000, locked.begin() + 1007), ".CRYPTO");

    const fs::path header = dir / "header";
    WriteAll(header, Bytes(plain.begin(), plain.begin() + 160));
    std::array<std::uint8_t, kFileKeySize> key{};
    ASSERT_EQ(DeriveFileKey(Key("abc").Bytes(), key), kProtectDone);
    // With the key and the IV given as hex, openssl derives nothing from a password and writes no
    // salt in front, so its output is the bare ciphertext and can be compared byte for byte.
    const auto enc = fixtures::RunCommand({"openssl", "enc", "-aes-256-cbc", "-K", Hex(key), "-iv",
                                           Hex(kProtectionIv), "-in", header.string()});
    ASSERT_TRUE(enc.ok());
    EXPECT_EQ(Bytes(locked.begin() + 1007, locked.end()), enc.out);
    EXPECT_EQ(IsFileProtected(file), kProtectIsProtected);
}

TEST(MovieProtection, RestoreRelockAndStripRoundTrip) {
    TempDir dir;
    const fs::path file = dir / "a.mov";
    const Bytes plain = MovieBytes(1000);
    WriteAll(file, plain);
    ASSERT_EQ(ProtectFile(file, file, Key("abc").Bytes()), kProtectDone);
    const Bytes locked = ReadAll(file);

    ASSERT_EQ(RestoreFileWithPassword(file, "abc"), kProtectDone);
    Bytes restored = ReadAll(file);
    // The restored file keeps its 183-byte tail. That is why it still counts as protected and can
    // be locked again without a password.
    ASSERT_EQ(restored.size(), 1183u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), restored.begin()));
    EXPECT_EQ(IsFileProtected(file), kProtectIsProtected);
    EXPECT_EQ(RestoreFileWithPassword(file, "abc"), kProtectDone) << "a second restore is harmless";
    EXPECT_EQ(ReadAll(file), restored);

    // Zeroing the header gives back exactly the first locked file, as the tail was never touched.
    ASSERT_TRUE(ClearHeaderIfProtected(file));
    EXPECT_EQ(ReadAll(file), locked);

    // With the header zeroed, the tail holds its only copy, so stripping must refuse until a
    // restore has put the header back.
    EXPECT_FALSE(StripProtection(file)) << "stripping a zero header would lose it";
    EXPECT_EQ(ReadAll(file), locked);
    ASSERT_EQ(RestoreFileWithPassword(file, "abc"), kProtectDone);
    ASSERT_TRUE(StripProtection(file));
    EXPECT_EQ(ReadAll(file), plain);
    EXPECT_TRUE(StripProtection(file)) << "a plain file stays as it is";
    EXPECT_EQ(ReadAll(file), plain);
}

TEST(MovieProtection, WrongPasswordChangesNothing) {
    TempDir dir;
    const fs::path file = dir / "a.mov";
    WriteAll(file, MovieBytes(1000));
    ASSERT_EQ(ProtectFile(file, file, Key("abc").Bytes()), kProtectDone);
    const Bytes locked = ReadAll(file);
    for (const char* wrong : {"abd", "", "12345678", "ABC"}) {
        const int result = RestoreFileWithPassword(file, wrong);
        // Either refusal will do for the restore, while the trial decipher below is held to one
        // exact code. The unchanged bytes matter in both cases.
        EXPECT_TRUE(result == kProtectCipherFailed || result == kProtectNoMarker) << wrong << " " << result;
        EXPECT_EQ(TryDecipherFile(Key(wrong).Bytes(), file), kProtectCipherFailed) << wrong;
        EXPECT_EQ(ReadAll(file), locked) << wrong;
    }
    // The right key still works after the failed tries, so the refusals came from the passwords
    // and not from a damaged file.
    EXPECT_EQ(TryDecipherFile(Key("abc").Bytes(), file), kProtectDone);
}

// A marker counts only at its exact place, 183 bytes before the end (7 of marker, 176 of
// ciphertext). Each file here misses that, and the operations must leave it alone, byte for byte.
TEST(MovieProtection, MarkerAndSizeEdgeCases) {
    TempDir dir;
    const Bytes marker(kProtectionMarker.begin(), kProtectionMarker.end());
    struct Case {
        const char* name;
        Bytes bytes;
        int isProtected;
    };
    Bytes partialEnd = MovieBytes(1000);
    std::copy(marker.begin(), marker.begin() + 4, partialEnd.end() - 4);
    Bytes earlyMarker = MovieBytes(1000);
    // Starts at byte 805 of 1000, twelve bytes before the 817 where a lock of this total size
    // would have its marker.
    std::copy(marker.begin(), marker.end(), earlyMarker.end() - 195);
    Bytes endsInMarker = MovieBytes(1000);
    // A whole marker, but with no ciphertext behind it to restore from.
    std::copy(marker.begin(), marker.end(), endsInMarker.end() - 7);
    const Case cases[] = {
        {"150 bytes", MovieBytes(150), 0},
        {".CRY at the end", partialEnd, 0},
        {"marker early in the tail", earlyMarker, 0},
        {"marker at the very end", endsInMarker, 0},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / c.name;
        WriteAll(file, c.bytes);
        EXPECT_EQ(IsFileProtected(file), c.isProtected) << c.name;
        EXPECT_EQ(RestoreFileWithPassword(file, "abc"), kProtectNotProtected) << c.name;
        // Relocking and stripping report success on an unprotected file: there is nothing to do,
        // which is not a failure.
        EXPECT_TRUE(ClearHeaderIfProtected(file)) << c.name;
        EXPECT_TRUE(StripProtection(file)) << c.name;
        EXPECT_EQ(ReadAll(file), c.bytes) << c.name;
    }
    // A missing file is an error, kept apart from the 0 that means not protected.
    EXPECT_EQ(IsFileProtected(dir / "missing"), kProtectFileError);
    EXPECT_FALSE(ClearHeaderIfProtected(dir / "missing"));
    EXPECT_FALSE(TruncateFile(dir / "missing", 0));
    EXPECT_FALSE(fs::exists(dir / "missing")) << "no operation creates a file";
}

TEST(MovieProtection, ProtectRefusals) {
    TempDir dir;
    Bytes notMovie = MovieBytes(1000);
    // Byte 4 is the "f" of "ftyp", so this one change is enough to make the header unrecognised.
    notMovie[4] = 'x';
    Bytes dotBeforeMarker = MovieBytes(1000);
    // The marker starts with a dot as well, so the locked file reads "..CRYPTO" there. A search
    // that gives up after the first dot would miss the marker.
    dotBeforeMarker.back() = '.';
    const struct {
        const char* name;
        Bytes bytes;
        int result;
    } cases[] = {
        {"150 bytes", MovieBytes(150), kProtectFileError},
        {"no movie header", notMovie, kProtectFileError},
        {"last byte a dot", dotBeforeMarker, kProtectDone},
        {"exactly 160 bytes", MovieBytes(160), kProtectDone},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / c.name;
        WriteAll(file, c.bytes);
        EXPECT_EQ(ProtectFile(file, file, Key("abc").Bytes()), c.result) << c.name;
        // A refused file must be unchanged; the accepted ones go on through the full round trip.
        if (c.result != kProtectDone) {
            EXPECT_EQ(ReadAll(file), c.bytes) << c.name;
            continue;
        }
        EXPECT_EQ(IsFileProtected(file), kProtectIsProtected) << c.name;
        const Bytes locked = ReadAll(file);
        // The header is zero by now, so a second lock would only encrypt zeros and add another
        // tail.
        EXPECT_EQ(ProtectFile(file, file, Key("abc").Bytes()), kProtectFileError) << "marked already";
        EXPECT_EQ(ReadAll(file), locked) << c.name;
        ASSERT_EQ(RestoreFileWithPassword(file, "abc"), kProtectDone) << c.name;
        ASSERT_TRUE(StripProtection(file)) << c.name;
        EXPECT_EQ(ReadAll(file), c.bytes) << c.name;
    }
}

// Lock, restore and relock each have to write to a file without write permission, and the mode
// must be 0444 again afterwards.
TEST(MovieProtection, ReadOnlyFileKeepsItsMode) {
    TempDir dir;
    const fs::path file = dir / "a.mov";
    const Bytes plain = MovieBytes(1000);
    WriteAll(file, plain);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(ProtectFile(file, file, Key("abc").Bytes()), kProtectDone);
    ASSERT_EQ(RestoreFileWithPassword(file, "abc"), kProtectDone);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), ReadAll(file).begin()));
    ASSERT_TRUE(ClearFileHeader(file));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission and set-id bits.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// A restore torn at any byte of its one write, and a protect stopped between
// its append and the zeroing, both leave a file that restores to the original.
TEST(MovieProtection, InterruptedWritesStayRecoverable) {
    TempDir dir;
    const fs::path file = dir / "a.mov";
    const Bytes plain = MovieBytes(1000);
    WriteAll(file, plain);
    ASSERT_EQ(ProtectFile(file, file, Key("abc").Bytes()), kProtectDone);
    const Bytes locked = ReadAll(file);
    // From nothing written to all 160 bytes. 4 stops just before "ftyp", and 159 is one byte
    // short.
    for (const std::size_t written : {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{80},
                                      std::size_t{159}, std::size_t{160}}) {
        Bytes torn = locked;
        std::copy(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(written), torn.begin());
        WriteAll(file, torn);
        EXPECT_EQ(IsFileProtected(file), kProtectIsProtected) << written;
        // A restore reads the header from the tail, which the torn write never reached, so running
        // it again repairs the file.
        ASSERT_EQ(RestoreFileWithPassword(file, "abc"), kProtectDone) << written;
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), ReadAll(file).begin())) << written;
    }
    // Protect stopped after the append: the header is still there, the tail too.
    Bytes appended = plain;
    // The 183 tail bytes of the locked file, put behind a header that was not zeroed yet.
    appended.insert(appended.end(), locked.begin() + 1000, locked.end());
    WriteAll(file, appended);
    ASSERT_EQ(RestoreFileWithPassword(file, "abc"), kProtectDone);
    EXPECT_EQ(ReadAll(file), appended);
    ASSERT_TRUE(StripProtection(file));
    EXPECT_EQ(ReadAll(file), plain);
}

// Protect under a file-size limit that stops its append half-way: the file is
// cut back to what it was and the failure is reported.
TEST(MovieProtection, AppendFailingOnAFullDiskLeavesTheFile) {
    TempDir dir;
    const fs::path file = dir / "a.mov";
    const Bytes plain = MovieBytes(1000);
    WriteAll(file, plain);
    // The size limit holds for a whole process and could not be raised again, so only a child gets
    // it. The child leaves by _exit, which skips the destructors and so keeps the parent's
    // temporary folder.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with an
        // error that the code under test can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // Room for 50 of the 183 bytes to append: the marker and 43 bytes of ciphertext.
        const rlimit limit{1050, 1050};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(ProtectFile(file, file, Key("abc").Bytes()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // An exit status carries only eight bits, so the result codes must stay within 0 to 255 for
    // this comparison.
    EXPECT_EQ(WEXITSTATUS(status), kProtectFileError);
    EXPECT_EQ(ReadAll(file), plain);
}

// Builds a new tree for each test: A is plain, B is locked with "abc", C in the next folder with
// "xyz", and D outside DCIM with "out". The two links lead from DCIM to D's folder and back to
// DCIM itself.
class MovieProtectionTree : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "DCIM/100MEDIA");
        fs::create_directories(dir / "DCIM/101MEDIA");
        fs::create_directories(dir / "outside");
        for (const char* name : {"DCIM/100MEDIA/A.MOV", "DCIM/100MEDIA/B.MOV", "DCIM/101MEDIA/C.MOV",
                                 "outside/D.MOV"}) {
            WriteAll(dir / name, MovieBytes(600));
        }
        WriteAll(dir / "DCIM/100MEDIA/notes.txt", Bytes(300, 'n'));
        ASSERT_EQ(ProtectFile(dir / "DCIM/100MEDIA/B.MOV", {}, Key("abc").Bytes()), kProtectDone);
        ASSERT_EQ(ProtectFile(dir / "DCIM/101MEDIA/C.MOV", {}, Key("xyz").Bytes()), kProtectDone);
        ASSERT_EQ(ProtectFile(dir / "outside/D.MOV", {}, Key("out").Bytes()), kProtectDone);
        fs::create_directory_symlink(dir / "outside", dir / "DCIM/link");
        // A walk that followed links would go round here without end.
        fs::create_directory_symlink(dir / "DCIM", dir / "DCIM/100MEDIA/loop");
    }
    TempDir dir;
};

TEST_F(MovieProtectionTree, FolderPasswordChecks) {
    const struct {
        const char* folder;
        const char* password;
        int result;
        bool sawProtected;
    } cases[] = {
        {"DCIM", "abc", kProtectDone, true},
        {"DCIM", "xyz", kProtectDone, true},
        {"DCIM", "out", kProtectNotProtected, true},  // only behind a link
        {"DCIM/101MEDIA", "abc", kProtectNotProtected, true},
        {"outside", "out", kProtectDone, true},
        {"missing", "abc", kProtectFileError, false},
        {"DCIM/100MEDIA/A.MOV", "abc", kProtectFileError, false},
    };
    for (const auto& c : cases) {
        const FolderPasswordCheck check = ProbeFolderPassword(dir / c.folder, c.password);
        EXPECT_EQ(check.result, c.result) << c.folder << " " << c.password;
        EXPECT_EQ(check.sawProtected, c.sawProtected) << c.folder << " " << c.password;
        // The short form must give the same result as the probe, without the flag.
        EXPECT_EQ(CheckFolderPassword(dir / c.folder, c.password), c.result);
    }
    fs::create_directory(dir / "plain");
    WriteAll(dir / "plain/A.MOV", MovieBytes(600));
    // The result is the same as for a wrong password; only sawProtected tells a folder with
    // nothing locked from one locked with another password.
    const FolderPasswordCheck plain = ProbeFolderPassword(dir / "plain", "abc");
    EXPECT_EQ(plain.result, kProtectNotProtected);
    EXPECT_FALSE(plain.sawProtected);
}

TEST_F(MovieProtectionTree, UnprotectAndRelockTheTree) {
    const Bytes before = ReadAll(dir / "DCIM/101MEDIA/C.MOV");
    const Bytes outside = ReadAll(dir / "outside/D.MOV");
    // One file that opens is enough for success, even though C keeps its own password.
    ASSERT_EQ(UnprotectFolder(dir / "DCIM", "abc"), kProtectDone);
    EXPECT_TRUE(IsMovieHeader(ReadAll(dir / "DCIM/100MEDIA/B.MOV")));
    EXPECT_EQ(ReadAll(dir / "DCIM/101MEDIA/C.MOV"), before) << "another password's file stays";
    EXPECT_EQ(ReadAll(dir / "outside/D.MOV"), outside) << "never through a link";
    EXPECT_EQ(ReadAll(dir / "DCIM/100MEDIA/A.MOV"), MovieBytes(600));

    // Needs no password: the ciphertext is still in B's tail, so zeroing the header is enough.
    ASSERT_TRUE(RelockFolder(dir / "DCIM"));
    const Bytes relocked = ReadAll(dir / "DCIM/100MEDIA/B.MOV");
    EXPECT_TRUE(std::all_of(relocked.begin(), relocked.begin() + 160, [](std::uint8_t b) { return b == 0; }));
    // A has no tail to restore from, so zeroing its header would lose it for good.
    EXPECT_EQ(ReadAll(dir / "DCIM/100MEDIA/A.MOV"), MovieBytes(600));
    EXPECT_FALSE(RelockFolder(dir / "missing"));
    EXPECT_EQ(UnprotectFolder(dir / "missing", "abc"), kProtectFileError);
    fs::create_directory(dir / "empty");
    // An existing folder without movies is not protected; only a missing one is a file error.
    EXPECT_EQ(UnprotectFolder(dir / "empty", "abc"), kProtectNotProtected);
}

}  // namespace
}  // namespace qlx::ui

namespace qlx::ui {
namespace {

// The window's close path locks restored files again through the adapter.
TEST_F(MovieProtectionTree, CloseSourceAdapterLocksAgain) {
    MovieFileProtection protection;
    const fs::path b = dir / "DCIM/100MEDIA/B.MOV";
    const Bytes locked = ReadAll(b);
    ASSERT_EQ(RestoreFileWithPassword(b, "abc"), kProtectDone);
    EXPECT_EQ(protection.IsFileProtected(b), kProtectIsProtected);
    // Strip here means lock again: the headers are zeroed and the tails stay, unlike
    // StripProtection, which cuts the tail off. The adapter answers 1 for success and 0 for
    // failure.
    EXPECT_EQ(protection.StripFolderProtection(dir / "DCIM"), 1);
    EXPECT_EQ(ReadAll(b), locked);
    ASSERT_EQ(RestoreFileWithPassword(b, "abc"), kProtectDone);
    EXPECT_EQ(protection.ClearFileHeader(b), 1);
    EXPECT_EQ(ReadAll(b), locked);
    EXPECT_EQ(protection.StripFolderProtection(dir / "missing"), 0);
    EXPECT_EQ(protection.ClearFileHeader(dir / "missing"), 0);
    EXPECT_EQ(protection.IsFileProtected(dir / "DCIM/100MEDIA/A.MOV"), 0);
}

}  // namespace
}  // namespace qlx::ui
