#pragma once
// The running program's copy that the formatter puts back on a freshly made
// card, so that the viewer travels with the card.
//
// The copy is made from /proc/self/exe into a private folder made by mkdtemp
// (never a fixed name in a shared folder) and checked against the original by
// digest; the folder goes with the object on every path. It is put on the card's
// partition 1 with mcopy, run without a shell.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qlx {

// The name the copy gets when the program's path has none.
inline constexpr const char* kDefaultProgramName = "qlxviewer";

class ProgramCopy {
public:
    // Copies the running program; nothing when the copy cannot be made or does
    // not match the original.
    static std::optional<ProgramCopy> Make();
    // Copies the given file instead (tests).
    static std::optional<ProgramCopy> MakeFrom(const std::filesystem::path& program, std::string name);

    ProgramCopy(ProgramCopy&& other) noexcept;
    ProgramCopy& operator=(ProgramCopy&&) = delete;
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;
    ~ProgramCopy();

    const std::filesystem::path& File() const { return m_file; }
    const std::string& Name() const { return m_name; }

    // mcopy -o -i <device> <copy> ::<name>: writes the copy into the FAT volume
    // at the start of the device (an image file or a card's node).
    bool PutOnCard(const std::filesystem::path& device) const;

private:
    ProgramCopy(std::filesystem::path folder, std::filesystem::path file, std::string name);

    std::filesystem::path m_folder;
    std::filesystem::path m_file;
    std::string m_name;
};

// The file a program name runs: a name with a '/' as it is, else the first
// executable of that name in PATH and then in the sbin folders; empty when none.
std::string FindProgram(const std::string& name);

// Runs argv[0] (found by FindProgram) with the arguments, no shell, standard
// streams to /dev/null; its exit code, or -1 when it could not be run.
int RunProgram(const std::vector<std::string>& argv);

}  // namespace qlx
