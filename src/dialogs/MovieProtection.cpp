/*
 * Locks a movie file by enciphering its first bytes into a trailer at the end and zeroing them in
 * place; restoring writes them back but leaves the trailer. A file is thus plain, locked (trailer,
 * zeroed header) or open (trailer, real header), and ClearHeaderIfProtected takes an open one back
 * to locked without a key. StripProtection cuts the trailer off. Ciphering goes through
 * DeriveFileKey and RunWithAesProvider, the folder functions apply the file functions to the list
 * from ListTreeFiles, and the rewriting functions hold a WritableScope.
 */
#include "dialogs/MovieProtection.h"

#include "platform/DebugLog.h"
#include "platform/FileAttributes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

namespace qlx::ui {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kShaBlockSize = 64;
constexpr std::uint8_t kInnerPad = 0x36;
constexpr std::uint8_t kOuterPad = 0x5C;
constexpr std::uint32_t kWriteBlockingAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;

// Owns one descriptor and closes it at the end of its scope. It can be neither copied nor moved;
// OpenFile returns it through C++17's guaranteed elision, so a single object does the closing.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Never creates a file and never follows a link at the last step.
FileDescriptor OpenFile(const fs::path& file, int flags) {
    return FileDescriptor(::open(file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW));
}

// None for anything but a regular file, which also keeps devices and pipes out of the functions
// that ask for the length first.
std::optional<std::uint64_t> FileLength(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

// All or nothing: pread may deliver less than asked, so the loop goes on from there, and reaching
// the end of the file early counts as failure.
bool ReadAt(int fd, std::span<std::uint8_t> out, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Like ReadAt, continues after a short write; on false, part of the data may already be in the
// file.
bool WriteAt(int fd, std::span<const std::uint8_t> data, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Sync(int fd) { return ::fsync(fd) == 0; }

// Takes away the read-only and system attributes (on other file systems: gives
// the owner write rights) for a write and puts the old state back when it ends.
class WritableScope {
public:
    // FAT volumes go by attributes and others by mode bits; m_mode stays empty on FAT, and the
    // destructor picks the way back by that. A failed change is not reported here but left to the
    // open that follows.
    explicit WritableScope(const fs::path& file) : m_file(file) {
        if (IsOnFatVolume(file)) {
            m_attributes = ReadFileAttributes(file);
            if (m_attributes && (*m_attributes & kWriteBlockingAttributes) != 0) {
                m_changed = WriteFileAttributes(file, *m_attributes & ~kWriteBlockingAttributes);
            }
            return;
        }
        struct stat st {};
        // Uses lstat because chmod follows links: a link is left alone instead of having its
        // target's mode changed.
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
            // Keeps the permission bits without the file type: 0100444 gives 0444, the file
            // becomes 0644 for the write and returns to 0444.
            m_mode = st.st_mode & 07777;
            m_changed = ::chmod(file.c_str(), *m_mode | S_IWUSR) == 0;
        }
    }
    ~WritableScope() {
        // Nothing was changed, so there is nothing to put back; this also guards the reads of the
        // optionals below.
        if (!m_changed) return;
        const bool restored = m_mode ? ::chmod(m_file.c_str(), *m_mode) == 0
                                     : WriteFileAttributes(m_file, *m_attributes);
        if (!restored) DebugPrint("protection: attributes of %s not restored (errno %d)", m_file.c_str(), errno);
    }
    WritableScope(const WritableScope&) = delete;
    WritableScope& operator=(const WritableScope&) = delete;

private:
    fs::path m_file;
    std::optional<std::uint32_t> m_attributes;
    std::optional<mode_t> m_mode;
    bool m_changed = false;
};

// The file's whole length, trailer included if there is one, and the enciphered header from that
// trailer. The writers compare the length again before they touch the file.
struct ProtectedTail {
    std::uint64_t length = 0;
    std::array<std::uint8_t, kProtectedCipherSize> cipher{};
};

bool IsZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

bool HasMarkerAt(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kProtectionMarker.size() &&
           std::equal(kProtectionMarker.begin(), kProtectionMarker.end(), bytes.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// 1 with the tail read, 0 without the marker at its place, 4 unreadable.
int ReadProtectedTail(int fd, ProtectedTail& tail) {
    const auto length = FileLength(fd);
    if (!length) return kProtectFileError;
    // Set before the marker is looked for, because ProtectOpenFile uses the length of a tail that
    // answered 0.
    tail.length = *length;
    if (*length < kMarkerTailSize) return 0;
    std::array<std::uint8_t, kProtectionTrailerSize> trailer{};
    if (!ReadAt(fd, trailer, *length - kProtectionTrailerSize)) return kProtectFileError;
    if (!HasMarkerAt(trailer)) return 0;
    // The trailer is the marker followed directly by the ciphertext.
    std::copy(trailer.begin() + kProtectionMarker.size(), trailer.end(), tail.cipher.begin());
    OPENSSL_cleanse(trailer.data(), trailer.size());
    return kProtectIsProtected;
}

// Deciphers the tail and checks that it gives a movie header: 0 or the code.
int DecipherTail(const ProtectedTail& tail, std::span<const std::uint8_t> keyMaterial,
                 std::array<std::uint8_t, kProtectedHeaderSize>& header) {
    CipherJob job{keyMaterial, tail.cipher, {}};
    const int result = RunWithAesProvider(job, false);
    if (result != kProtectDone) return result;
    // A wrong key usually fails on the padding, but the last block can end in valid padding by
    // chance. The test for a movie header catches those cases.
    if (job.output.size() != kProtectedHeaderSize || !IsMovieHeader(job.output)) return kProtectCipherFailed;
    std::copy(job.output.begin(), job.output.end(), header.begin());
    return kProtectDone;
}

// synced: the ciphertext reaches the disk before the header goes, so that an
// interrupted protect leaves a file that can be restored.
int ProtectOpenFile(const fs::path& file, std::span<const std::uint8_t> keyMaterial, bool synced = true) {
    // Without synced this reports success and skips the fsync; the cut back after a failed append
    // syncs in either case.
    const auto sync = [synced](int fd) { return !synced || Sync(fd); };
    std::array<std::uint8_t, kProtectedHeaderSize> header{};
    ProtectedTail tail;
    {
        const FileDescriptor fd = OpenFile(file, O_RDONLY);
        if (!fd.valid()) return kProtectFileError;
        // A file that already has a trailer is refused with the same code as an unreadable one. A
        // second trailer would hide the first, which may hold the only copy of the header.
        if (ReadProtectedTail(fd.get(), tail) != 0) return kProtectFileError;
        // Also refuses a file whose header is already zeroed, since enciphering zeros would
        // preserve nothing.
        if (tail.length < kProtectedHeaderSize || !ReadAt(fd.get(), header, 0) || !IsMovieHeader(header)) {
            return kProtectFileError;
        }
    }
    CipherJob job{keyMaterial, header, {}};
    const int result = RunWithAesProvider(job, true);
    // The plain header is wiped before the result is looked at, so that the failure paths leave no
    // copy either.
    OPENSSL_cleanse(header.data(), header.size());
    if (result != kProtectDone) return result;
    if (job.output.size() != kProtectedCipherSize) return kProtectCipherFailed;

    std::vector<std::uint8_t> trailer(kProtectionMarker.begin(), kProtectionMarker.end());
    trailer.insert(trailer.end(), job.output.begin(), job.output.end());

    // Declared before the descriptor and therefore destroyed after it: the file is closed by the
    // time its attributes go back.
    const WritableScope writable(file);
    const FileDescriptor fd = OpenFile(file, O_RDWR);
    if (!fd.valid()) return kProtectFileError;
    const auto length = FileLength(fd.get());
    // The file was closed during the ciphering; if its length changed meanwhile, the header read
    // earlier may no longer belong to it.
    if (!length || *length != tail.length) return kProtectFileError;
    // The ciphertext is on the disk before the header goes.
    if (!WriteAt(fd.get(), trailer, *length) || !sync(fd.get()) ||
        FileLength(fd.get()) != *length + kProtectionTrailerSize) {
        DebugPrint("protection: appending to %s failed (errno %d)", file.c_str(), errno);
        // The header is still untouched here, so cutting back to the old length undoes a partial
        // append completely.
        if (::ftruncate(fd.get(), static_cast<off_t>(*length)) != 0 || !Sync(fd.get())) {
            DebugPrint("protection: %s not cut back (errno %d)", file.c_str(), errno);
        }
        return kProtectFileError;
    }
    const std::array<std::uint8_t, kProtectedHeaderSize> zeros{};
    // On failure the trailer stays: the header may be partly overwritten, and the ciphertext is
    // what can bring it back.
    if (!WriteAt(fd.get(), zeros, 0) || !sync(fd.get())) {
        DebugPrint("protection: header of %s not cleared (errno %d)", file.c_str(), errno);
        return kProtectFileError;
    }
    return kProtectDone;
}

// Writes the deciphered header back over the first bytes. The trailer remains, which is what
// allows the file to be locked again later without the password.
int RestoreOpenFile(const fs::path& file, std::span<const std::uint8_t> keyMaterial) {
    ProtectedTail tail;
    std::array<std::uint8_t, kProtectedHeaderSize> current{};
    {
        const FileDescriptor fd = OpenFile(file, O_RDONLY);
        if (!fd.valid()) return kProtectFileError;
        const int state = ReadProtectedTail(fd.get(), tail);
        if (state == 0) return kProtectNoMarker;
        if (state != kProtectIsProtected) return state;
        if (!ReadAt(fd.get(), current, 0)) return kProtectFileError;
    }
    std::array<std::uint8_t, kProtectedHeaderSize> header{};
    const int result = DecipherTail(tail, keyMaterial, header);
    if (result != kProtectDone) return result;
    // An open file needs no write, so this succeeds even where the file could not be made
    // writable.
    if (header == current) return kProtectDone;

    const WritableScope writable(file);
    const FileDescriptor fd = OpenFile(file, O_RDWR);
    // The length must still match the one the tail was read at; otherwise nothing is written.
    const bool written = fd.valid() && FileLength(fd.get()) == tail.length && WriteAt(fd.get(), header, 0) &&
                         Sync(fd.get());
    OPENSSL_cleanse(header.data(), header.size());
    if (!written) {
        DebugPrint("protection: header of %s not restored (errno %d)", file.c_str(), errno);
        return kProtectFileError;
    }
    return kProtectDone;
}

bool ListTreeInto(const fs::path& folder, dev_t device, std::vector<fs::path>& files) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return false;
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return false;
        entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        struct stat st {};
        // Compares devices so that a mounted file system inside the tree is not entered. As lstat
        // does not follow links, they match neither branch below.
        if (::lstat(entry.c_str(), &st) != 0 || st.st_dev != device) continue;
        if (S_ISDIR(st.st_mode)) {
            // A sub-folder that cannot be opened is logged and passed over; for the top folder the
            // same failure goes back to the caller.
            if (!ListTreeInto(entry, device, files)) {
                DebugPrint("protection: %s cannot be listed", entry.c_str());
            }
        } else if (S_ISREG(st.st_mode)) {
            files.push_back(entry);
        }
    }
    return true;
}

}  // namespace

// Wipes through OPENSSL_cleanse because a plain fill of memory about to be released may be
// optimised away.
KeyMaterial::~KeyMaterial() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }
KeyMaterial::KeyMaterial(const KeyMaterial& other) : m_bytes(other.m_bytes) {}
KeyMaterial& KeyMaterial::operator=(const KeyMaterial& other) {
    m_bytes = other.m_bytes;
    return *this;
}

// Takes printable ASCII (0x20 to 0x7E) up to kKeyMaterialSize characters. The old bytes are wiped
// first, so nothing of a longer earlier password remains behind a shorter one. After false the
// bytes are not usable as a key, and callers have to check the result.
bool KeyMaterial::Assign(std::string_view password) {
    OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    if (password.size() > kKeyMaterialSize) return false;
    if (!std::all_of(password.begin(), password.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) {
        return false;
    }
    std::copy(password.begin(), password.end(), m_bytes.begin());
    return true;
}

// After deciphering, the output is the plain header, so it is wiped with the job.
CipherJob::~CipherJob() {
    if (!output.empty()) OPENSSL_cleanse(output.data(), output.size());
}

// Stretches one SHA-1 digest to the length of an AES-256 key. The digest, padded with zeros to 64
// bytes, is XORed with two constants and each block is hashed again. That gives 2 x 20 = 40 bytes,
// of which the first 32 are used: 20 from the inner block and 12 from the outer. Files already
// protected depend on these exact steps.
int DeriveFileKey(std::span<const std::uint8_t> keyMaterial, std::array<std::uint8_t, kFileKeySize>& key) {
    std::array<std::uint8_t, SHA_DIGEST_LENGTH> hash{};
    if (SHA1(keyMaterial.data(), keyMaterial.size(), hash.data()) == nullptr) return kProtectNoKey;
    std::array<std::uint8_t, kShaBlockSize> inner{};
    std::array<std::uint8_t, kShaBlockSize> outer{};
    for (std::size_t i = 0; i < kShaBlockSize; ++i) {
        const std::uint8_t h = i < hash.size() ? hash[i] : 0;
        inner[i] = static_cast<std::uint8_t>(kInnerPad ^ h);
        outer[i] = static_cast<std::uint8_t>(kOuterPad ^ h);
    }
    std::array<std::uint8_t, 2 * SHA_DIGEST_LENGTH> derived{};
    const bool ok = SHA1(inner.data(), inner.size(), derived.data()) != nullptr &&
                    SHA1(outer.data(), outer.size(), derived.data() + SHA_DIGEST_LENGTH) != nullptr;
    std::copy_n(derived.begin(), kFileKeySize, key.begin());
    // Each intermediate value could lead to the key, so they are wiped on success and failure
    // alike.
    OPENSSL_cleanse(hash.data(), hash.size());
    OPENSSL_cleanse(inner.data(), inner.size());
    OPENSSL_cleanse(outer.data(), outer.size());
    OPENSSL_cleanse(derived.data(), derived.size());
    return ok ? kProtectDone : kProtectNoKey;
}

// Runs job.input through AES-256-CBC with padding and leaves the result in job.output, cut to its
// real size. On failure the output holds no data from this run's input, and callers compare its
// size with the one they expect.
int RunWithAesProvider(CipherJob& job, bool encipher) {
    std::array<std::uint8_t, kFileKeySize> key{};
    if (DeriveFileKey(job.key, key) != kProtectDone) return kProtectNoKey;
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                           &EVP_CIPHER_CTX_free);
    // The context copies the IV, so the shared constant is never handed to the cipher directly.
    std::array<std::uint8_t, kProtectionIv.size()> iv = kProtectionIv;
    const int enc = encipher ? 1 : 0;
    bool ok = ctx != nullptr && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), enc) == 1;
    // The context holds its own key schedule from here on, so the local key can go before the
    // outcome is tested.
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok) return kProtectCipherFailed;
    const int blockSize = EVP_CIPHER_CTX_block_size(ctx.get());
    // Padding adds between 1 and 16 bytes, so one block more than the whole blocks of the input is
    // enough: 32 bytes give 48, and 40 also give 48. Deciphering needs less and is trimmed below.
    job.output.assign((job.input.size() / static_cast<std::size_t>(blockSize) + 1) * static_cast<std::size_t>(blockSize), 0);
    int written = 0;
    int last = 0;
    // The final step checks the padding when deciphering, so a wrong key normally fails there.
    ok = EVP_CipherUpdate(ctx.get(), job.output.data(), &written, job.input.data(), static_cast<int>(job.input.size())) == 1 &&
         EVP_CipherFinal_ex(ctx.get(), job.output.data() + written, &last) == 1;
    if (!ok) {
        // Part of the plain text may already have been written when the final step fails.
        OPENSSL_cleanse(job.output.data(), job.output.size());
        job.output.clear();
        return kProtectCipherFailed;
    }
    job.output.resize(static_cast<std::size_t>(written + last));
    return kProtectDone;
}

// QuickTime files carry the type of their first atom in bytes 4 to 7, after its size: 00 00 00 20
// 'ftyp' passes. AVI needs its tag at offset 8, hence the minimum of 12 bytes. A zeroed header
// matches none of these.
bool IsMovieHeader(std::span<const std::uint8_t> header) {
    if (header.size() < 12) return false;
    auto at = [&](std::size_t offset, std::string_view tag) {
        return std::equal(tag.begin(), tag.end(), header.begin() + static_cast<std::ptrdiff_t>(offset),
                          [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
    };
    for (const std::string_view atom : {"ftyp", "moov", "mdat", "wide", "free", "skip"}) {
        if (at(4, atom)) return true;
    }
    return (at(0, "RIFF") || at(0, "QIFF")) && at(8, "AVI ");
}

// Looks only at the trailer. An open file therefore answers kProtectIsProtected just like a locked
// one, and a plain file answers 0.
int IsFileProtected(const fs::path& file) {
    const FileDescriptor fd = OpenFile(file, O_RDONLY);
    if (!fd.valid()) return kProtectFileError;
    ProtectedTail tail;
    return ReadProtectedTail(fd.get(), tail);
}

// Does not look for a marker itself. Without a trailer the zeroed bytes exist nowhere else, so the
// caller must have established that there is one.
bool ClearFileHeader(const fs::path& file) {
    const WritableScope writable(file);
    const FileDescriptor fd = OpenFile(file, O_RDWR);
    if (!fd.valid()) return false;
    const auto length = FileLength(fd.get());
    const std::array<std::uint8_t, kProtectedHeaderSize> zeros{};
    // The length test keeps a shorter file from being extended by the write.
    return length && *length >= kProtectedHeaderSize && WriteAt(fd.get(), zeros, 0) && Sync(fd.get());
}

// A plain file counts as success because nothing had to be locked; one that cannot be read counts
// as failure.
bool ClearHeaderIfProtected(const fs::path& file) {
    const int state = IsFileProtected(file);
    if (state == 0) return true;
    return state == kProtectIsProtected && ClearFileHeader(file);
}

// Makes an open file plain again. The inner scope closes the read descriptor before TruncateFile
// opens the file for writing.
bool StripProtection(const fs::path& file) {
    std::uint64_t length = 0;
    {
        const FileDescriptor fd = OpenFile(file, O_RDONLY);
        if (!fd.valid()) return false;
        ProtectedTail tail;
        const int state = ReadProtectedTail(fd.get(), tail);
        if (state == 0) return true;
        if (state != kProtectIsProtected) return false;
        std::array<std::uint8_t, kProtectedHeaderSize> header{};
        // With a zeroed header the trailer holds the only copy, so cutting it off would lose the
        // header for good.
        if (!ReadAt(fd.get(), header, 0) || IsZero(header)) return false;
        length = tail.length;
    }
    return TruncateFile(file, length - kProtectionTrailerSize);
}

bool TruncateFile(const fs::path& file, std::uint64_t length) {
    const WritableScope writable(file);
    const FileDescriptor fd = OpenFile(file, O_RDWR);
    if (!fd.valid()) return false;
    // The length is read back after the sync, so true means that the cut really took effect.
    return ::ftruncate(fd.get(), static_cast<off_t>(length)) == 0 && Sync(fd.get()) && FileLength(fd.get()) == length;
}

int CipherFileHeader(const fs::path& file, bool encipher, std::span<const std::uint8_t> keyMaterial) {
    return encipher ? ProtectOpenFile(file, keyMaterial) : RestoreOpenFile(file, keyMaterial);
}

int ProtectFile(const fs::path& file, const fs::path& /*unused*/, std::span<const std::uint8_t> keyMaterial) {
    return CipherFileHeader(file, true, keyMaterial);
}

// Skips the syncs between the steps, so an interruption may leave this file unrestorable; it suits
// a copy whose source still exists.
int ProtectCopy(const fs::path& file, std::span<const std::uint8_t> keyMaterial) {
    return ProtectOpenFile(file, keyMaterial, false);
}

int UnprotectFile(const fs::path& file, const fs::path& /*unused*/, std::span<const std::uint8_t> keyMaterial) {
    // Reported before any ciphering, since RestoreOpenFile would call the same case
    // kProtectNoMarker. A read error is not 0 and goes on to be reported there.
    if (IsFileProtected(file) == 0) return kProtectNotProtected;
    return CipherFileHeader(file, false, keyMaterial);
}

int RestoreFileWithPassword(const fs::path& file, std::string_view password) {
    // Comes before the password test, so a plain file answers kProtectNotProtected even with an
    // unusable password.
    if (IsFileProtected(file) == 0) return kProtectNotProtected;
    KeyMaterial key;
    if (!key.Assign(password)) return kProtectNoKey;
    return UnprotectFile(file, file, key.Bytes());
}

// Tries the key on the trailer alone: the file is opened for reading, and the deciphered header is
// wiped instead of written.
int TryDecipherFile(std::span<const std::uint8_t> keyMaterial, const fs::path& file) {
    ProtectedTail tail;
    {
        const FileDescriptor fd = OpenFile(file, O_RDONLY);
        if (!fd.valid()) return kProtectFileError;
        const int state = ReadProtectedTail(fd.get(), tail);
        if (state == 0) return kProtectNoMarker;
        if (state != kProtectIsProtected) return state;
    }
    std::array<std::uint8_t, kProtectedHeaderSize> header{};
    const int result = DecipherTail(tail, keyMaterial, header);
    OPENSSL_cleanse(header.data(), header.size());
    return result;
}

bool ListTreeFiles(const fs::path& folder, std::vector<fs::path>& files) {
    struct stat st {};
    // Follows a link for the top folder only; its device then bounds the whole walk.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return ListTreeInto(folder, st.st_dev, files);
}

// Stops at the first protected file that the password opens, so success says nothing about the
// other files, which may have different passwords.
FolderPasswordCheck ProbeFolderPassword(const fs::path& folder, std::string_view password) {
    FolderPasswordCheck check;
    std::vector<fs::path> files;
    if (!ListTreeFiles(folder, files)) {
        check.result = kProtectFileError;
        return check;
    }
    KeyMaterial key;
    // An unusable password does not end the walk: sawProtected must still tell whether the folder
    // holds a protected file.
    const bool keyed = key.Assign(password);
    for (const fs::path& file : files) {
        if (IsFileProtected(file) != kProtectIsProtected) continue;
        check.sawProtected = true;
        if (keyed && TryDecipherFile(key.Bytes(), file) == kProtectDone) {
            check.result = kProtectDone;
            return check;
        }
    }
    return check;
}

int CheckFolderPassword(const fs::path& folder, std::string_view password) {
    return ProbeFolderPassword(folder, password).result;
}

// Opens the protected files that fit the password and passes over the rest. A tree without files
// gives kProtectNotProtected, one whose files have no marker gives kProtectDone.
int UnprotectFolder(const fs::path& folder, std::string_view password) {
    std::vector<fs::path> files;
    if (!ListTreeFiles(folder, files)) return kProtectFileError;
    if (files.empty()) return kProtectNotProtected;
    KeyMaterial key;
    const bool keyed = key.Assign(password);
    int result = kProtectDone;
    for (const fs::path& file : files) {
        if (IsFileProtected(file) != kProtectIsProtected) continue;
        const int restored = keyed ? UnprotectFile(file, file, key.Bytes()) : kProtectNoKey;
        // A file error alone changes the result and does not stop the loop; files under another
        // password leave it as it is.
        if (restored == kProtectFileError) {
            DebugPrint("protection: %s not restored", file.c_str());
            result = kProtectFileError;
        }
    }
    return result;
}

// Needs no password, because locking again is only zeroing. It continues after a failure so that
// the remaining files are still locked.
bool RelockFolder(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!ListTreeFiles(folder, files)) return false;
    bool all = true;
    for (const fs::path& file : files) {
        if (!ClearHeaderIfProtected(file)) {
            DebugPrint("protection: header of %s not cleared again", file.c_str());
            all = false;
        }
    }
    return all;
}

}  // namespace qlx::ui
