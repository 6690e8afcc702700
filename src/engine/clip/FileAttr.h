#pragma once
// The file attributes the unlock job reads and changes, behind a seam: the
// process's files (platform/FileAttributes.h: the FAT attribute byte on a vfat
// volume, else derived from the write rights), or a double in tests.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace qlx {

class FileAttr {
public:
    virtual ~FileAttr() = default;
    // The attributes (FILE_ATTRIBUTE_*), or none when the file is not found.
    virtual std::optional<uint32_t> Read(const std::filesystem::path& path) = 0;
    virtual bool Write(const std::filesystem::path& path, uint32_t attributes) = 0;

    // The platform's attributes.
    static std::shared_ptr<FileAttr> System();

protected:
    FileAttr() = default;
    FileAttr(const FileAttr&) = default;
    FileAttr& operator=(const FileAttr&) = default;
};

}  // namespace qlx
