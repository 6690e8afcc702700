/*
 * Copies a program file into a private temporary folder, compares digests of both files, and has
 * an external tool write the copy to a card. Make supplies the running executable and its name to
 * MakeFrom, whose object owns the folder until its destructor removes it. PutOnCard goes through
 * RunProgram, which finds the tool with FindProgram, spawns it and waits for its exit code.
 */
#include "formats/card/ProgramCopy.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <openssl/evp.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/DebugLog.h"

extern char** environ;

namespace qlx {
namespace fs = std::filesystem;

namespace {

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// SHA-256 of the file, or nothing on any open, read or digest failure. The array is larger than
// the digest and starts zeroed, so two results can be compared whole.
std::optional<std::array<unsigned char, EVP_MAX_MD_SIZE>> FileDigest(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!in || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    std::array<char, 65536> buffer{};
    // The last short read sets the fail state but still delivers bytes, hence the gcount test:
    // 70000 bytes come as 65536 and then 4464.
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
        if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(in.gcount())) != 1) {
            return std::nullopt;
        }
    }
    // The loop ends both at the end of the file and on a read error; bad() tells them apart, so a
    // partly read file gives no digest.
    if (in.bad()) {
        return std::nullopt;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1) {
        return std::nullopt;
    }
    return digest;
}

// The system tools (fsck.fat, mkfs.fat) live in sbin, which a user's PATH often lacks.
constexpr const char* kSystemToolFolders[] = {"/usr/local/sbin", "/usr/sbin", "/sbin"};

}  // namespace

std::string FindProgram(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) {
        return name;
    }
    std::vector<fs::path> folders;
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = rest.find(':');
        const std::string_view item = rest.substr(0, colon);
        // An empty PATH item means the current folder: "/a::/b" gives /a, . and /b.
        folders.emplace_back(item.empty() ? std::string(".") : std::string(item));
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    folders.insert(folders.end(), std::begin(kSystemToolFolders), std::end(kSystemToolFolders));
    for (const fs::path& folder : folders) {
        const fs::path candidate = folder / name;
        // With an error code, a missing or unreadable folder counts as no match instead of
        // throwing.
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return {};
}

ProgramCopy::ProgramCopy(fs::path folder, fs::path file, std::string name)
    : m_folder(std::move(folder)), m_file(std::move(file)), m_name(std::move(name)) {}

ProgramCopy::ProgramCopy(ProgramCopy&& other) noexcept
    : m_folder(std::move(other.m_folder)), m_file(std::move(other.m_file)), m_name(std::move(other.m_name)) {
    // A moved-from path need not be empty. Without this the source's destructor could delete the
    // folder the new object now owns.
    other.m_folder.clear();
}

ProgramCopy::~ProgramCopy() {
    if (!m_folder.empty()) {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
}

std::optional<ProgramCopy> ProgramCopy::Make() {
    std::error_code ec;
    // The link's target supplies just the name; the bytes are read through the link itself.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    std::string name = ec ? std::string() : program.filename().string();
    if (name.empty()) {
        name = kDefaultProgramName;
    }
    return MakeFrom("/proc/self/exe", std::move(name));
}

std::optional<ProgramCopy> ProgramCopy::MakeFrom(const fs::path& program, std::string name) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) {
        base = "/tmp";
    }
    std::string pattern = (base / "qlx-format-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        KV_TRACE("ProgramCopy - mkdtemp failed errno= %d\n", errno);
        return std::nullopt;
    }
    // Built before the copying starts, so that each failed return below removes the folder through
    // the destructor.
    ProgramCopy copy(pattern, fs::path(pattern) / name, name);
    if (!fs::copy_file(program, copy.m_file, fs::copy_options::overwrite_existing, ec)) {
        KV_TRACE("ProgramCopy - copy failed: %s\n", ec.message().c_str());
        return std::nullopt;
    }
    const auto original = FileDigest(program);
    const auto copied = FileDigest(copy.m_file);
    if (!original || !copied || *original != *copied) {
        KV_TRACE("ProgramCopy - the copy does not match the program\n");
        return std::nullopt;
    }
    return copy;
}

bool ProgramCopy::PutOnCard(const fs::path& device) const {
    // The "::" prefix is mtools' name for the volume given with -i; -o overwrites an existing file
    // without asking.
    return RunProgram({"mcopy", "-o", "-i", device.string(), m_file.string(), "::" + m_name}) == 0;
}

int RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return -1;
    }
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) {
        KV_TRACE("RunProgram - %s is not found\n", argv[0].c_str());
        return -1;
    }
    // The pointers refer to the strings in argv, which outlive the spawn; the list must end with a
    // null.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns its error number rather than setting errno.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        KV_TRACE("RunProgram - %s cannot be run (%d)\n", args[0], spawned);
        return -1;
    }
    int status = 0;
    // A signal may interrupt the wait; giving up then would leave the child unreaped and its
    // result unknown.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A child ended by a signal has no exit code and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qlx
