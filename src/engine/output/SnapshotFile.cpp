/*
 * Creates a new temporary file, writes the pieces in order, closes it and renames it over the
 * target. Each failure after creation removes the temporary file, and the result names the stage
 * that failed, with a failed rename counted as a write failure.
 */
#include "engine/output/SnapshotFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace qlx {
namespace {

constexpr int kNameTries = 16;
constexpr mode_t kFileMode = 0666;  // less the user's umask

std::filesystem::path TempPathFor(const std::filesystem::path& path, unsigned salt) {
    // Appended piece by piece: GCC 12 at -O3 takes "." + string for an overlap.
    std::string name = ".";
    name += path.filename().string();
    name += '.';
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(salt);
    name += ".tmp";
    // The same folder means the same file system, which rename needs.
    return path.parent_path() / name;
}

// A write may take only part of the data: if 4096 of 10000 bytes go through, the next pass offers
// the remaining 5904. An interrupted call is repeated.
bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd, bytes.data(), bytes.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(done));
    }
    return true;
}

}  // namespace

SnapshotFileResult WriteSnapshotFile(const std::filesystem::path& path,
                                     std::initializer_list<std::span<const uint8_t>> pieces) {
    if (path.filename().empty()) return SnapshotFileResult::CreateFailed;
    std::random_device random;
    std::filesystem::path temp;
    int fd = -1;
    for (int i = 0; i < kNameTries && fd < 0; ++i) {
        temp = TempPathFor(path, random());
        // O_EXCL refuses an existing name, so another writer's temporary file is never opened or
        // truncated.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        // Only a name clash is worth a new salt; other errors, such as a missing folder, would
        // just repeat.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return SnapshotFileResult::CreateFailed;
    for (const auto& piece : pieces) {
        if (!WriteAll(fd, piece)) {
            ::close(fd);
            ::unlink(temp.c_str());
            return SnapshotFileResult::WriteFailed;
        }
    }
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        return SnapshotFileResult::CloseFailed;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return SnapshotFileResult::WriteFailed;
    }
    return SnapshotFileResult::Written;
}

}  // namespace qlx
