#pragma once
// Password lock of movie files. A protected file of N bytes (N >= 160) holds
//   0      160      zero bytes (the container header taken away)
//   160    N - 160  the file's own bytes
//   N      7        ".CRYPTO"
//   N + 7  176      the first 160 bytes, AES-256-CBC with PKCS#5 padding
// The key is derived from a 45-byte zero-filled buffer holding the password's
// ASCII characters: SHA-1 of the 45 bytes, then the first 32 bytes of
// SHA-1(64 x 0x36 ^ h) || SHA-1(64 x 0x5C ^ h). The IV is one fixed constant.
// This is a lock against casual playback, not encryption of the pictures.
//
// Write order keeps every file restorable at any interruption: protect appends
// and syncs the marker and ciphertext before it zeroes the header; restore
// writes the header only after the ciphertext deciphered to a movie header and
// leaves the tail as it is. A file that does not verify is never written.
//
// Results: 0 done (for a check: the password fits), 1 protected
// (IsFileProtected only), 2 cipher failed or wrong password, 3 no marker,
// 4 file unreadable, unwritable or refused, 5 no key from the password,
// 7 not protected (for a folder: no file, or no protected file took the key).

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace qlx::ui {

inline constexpr int kProtectDone = 0;
inline constexpr int kProtectIsProtected = 1;
inline constexpr int kProtectCipherFailed = 2;
inline constexpr int kProtectNoMarker = 3;
inline constexpr int kProtectFileError = 4;
inline constexpr int kProtectNoKey = 5;
inline constexpr int kProtectNotProtected = 7;

inline constexpr std::size_t kProtectedHeaderSize = 160;
inline constexpr std::size_t kProtectedCipherSize = 176;
inline constexpr std::string_view kProtectionMarker = ".CRYPTO";
inline constexpr std::size_t kProtectionTrailerSize = 183;  // marker + ciphertext
inline constexpr std::size_t kMarkerTailSize = 200;
inline constexpr std::size_t kKeyMaterialSize = 45;
inline constexpr std::size_t kFileKeySize = 32;
inline constexpr std::size_t kMaxPasswordLength = 8;  // what the dialogs accept
inline constexpr std::array<std::uint8_t, 16> kProtectionIv = {
    0x51, 0x4C, 0x58, 0x2D, 0x4D, 0x4F, 0x56, 0x2D, 0x4C, 0x4F, 0x43, 0x4B, 0x2D, 0x49, 0x56, 0x31};

// The 45 key bytes of a password; wiped when destroyed.
class KeyMaterial {
public:
    KeyMaterial() = default;
    ~KeyMaterial();
    KeyMaterial(const KeyMaterial& other);
    KeyMaterial& operator=(const KeyMaterial& other);

    // False for a password that is not printable ASCII or longer than 45
    // bytes: only those give the same bytes under every code page.
    bool Assign(std::string_view password);
    std::span<const std::uint8_t> Bytes() const { return m_bytes; }

private:
    std::array<std::uint8_t, kKeyMaterialSize> m_bytes{};
};

// The record of one cipher run.
struct CipherJob {
    std::span<const std::uint8_t> key;    // the 45 key bytes
    std::span<const std::uint8_t> input;
    std::vector<std::uint8_t> output;     // filled by the run
    ~CipherJob();
};

// The AES-256 key of the key bytes; 0, or 5 when it cannot be derived.
int DeriveFileKey(std::span<const std::uint8_t> keyMaterial, std::array<std::uint8_t, kFileKeySize>& key);
// Enciphers (encipher true) or deciphers job.input into job.output; 0, 2 or 5.
int RunWithAesProvider(CipherJob& job, bool encipher);

// True when the bytes look like the start of a movie: bytes 4-7 one of
// ftyp, moov, mdat, wide, free, skip; or RIFF/QIFF with "AVI " at 8.
bool IsMovieHeader(std::span<const std::uint8_t> header);

// 1 when ".CRYPTO" stands 183 bytes before the end, 0 when not (also for files
// under 200 bytes), 4 when the file cannot be read.
int IsFileProtected(const std::filesystem::path& file);
// Zeroes the first 160 bytes; false for a missing, shorter or unwritable file.
bool ClearFileHeader(const std::filesystem::path& file);
// True without a change for a plain file, zeroes the header of a protected
// one, false when the file cannot be read or written.
bool ClearHeaderIfProtected(const std::filesystem::path& file);
// Cuts the marker and ciphertext off a restored file; true without a change
// when there is no marker; false when the header is zero (that would lose it)
// or the cut fails.
bool StripProtection(const std::filesystem::path& file);
// Sets the end of an existing file; true when it then has exactly length bytes.
bool TruncateFile(const std::filesystem::path& file, std::uint64_t length);

// Protect (encipher true) or restore the file. Protect refuses (4) a file under
// 160 bytes, one that carries the marker already or whose header is no movie's.
int CipherFileHeader(const std::filesystem::path& file, bool encipher, std::span<const std::uint8_t> keyMaterial);
// The walk's callback form; the second path is not used.
int ProtectFile(const std::filesystem::path& file, const std::filesystem::path& unused,
                std::span<const std::uint8_t> keyMaterial);
// ProtectFile for a fresh copy under a temporary name, which nothing relies on
// until it is renamed: the same bytes, without waiting for the disk between steps.
int ProtectCopy(const std::filesystem::path& file, std::span<const std::uint8_t> keyMaterial);
// 7 for a plain file; a restored file whose header is already right is not written.
int UnprotectFile(const std::filesystem::path& file, const std::filesystem::path& unused,
                  std::span<const std::uint8_t> keyMaterial);
int RestoreFileWithPassword(const std::filesystem::path& file, std::string_view password);
// Deciphers the file's ciphertext without writing: 0, 2, 3, 4 or 5.
int TryDecipherFile(std::span<const std::uint8_t> keyMaterial, const std::filesystem::path& file);

// Folder walks: regular files only, in name order, never through a symbolic
// link, never onto another file system.
struct FolderPasswordCheck {
    int result = kProtectNotProtected;  // 0, 4 or 7
    bool sawProtected = false;          // a protected file was met
};
FolderPasswordCheck ProbeFolderPassword(const std::filesystem::path& folder, std::string_view password);
// 0 when the password opens a protected file of the tree, 4 when the folder
// cannot be listed, otherwise 7.
int CheckFolderPassword(const std::filesystem::path& folder, std::string_view password);
// Restores every protected file the password opens: 0 when the tree holds
// files, 7 when none, 4 when it cannot be listed or a restore could not write.
int UnprotectFolder(const std::filesystem::path& folder, std::string_view password);
// Zeroes the header of every protected file again; goes on after a failure
// (logged) and is false when any failed or the tree cannot be listed.
bool RelockFolder(const std::filesystem::path& folder);

// The regular files of a tree, sorted, without links or other file systems;
// false when the folder cannot be listed.
bool ListTreeFiles(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files);

}  // namespace qlx::ui
