#pragma once
// File attributes in the design's bit form. On a vfat volume (a recorder card)
// they are the FAT attribute byte itself (FAT_IOCTL_GET/SET_ATTRIBUTES); on any
// other file system they are derived: read-only from the missing write rights,
// hidden from a leading dot, archive for every regular file (such file systems
// keep no archive bit, and the lists take only archived files), never system.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qlx {

inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;

// The attributes, or none when the file cannot be found or read.
std::optional<uint32_t> ReadFileAttributes(const std::filesystem::path& path);

// Sets the attributes (the directory bit is ignored). On other file systems only
// the read-only bit has an effect (the owner's, group's and others' write rights
// are taken away, or the owner's given back). False when the file cannot be
// changed.
bool WriteFileAttributes(const std::filesystem::path& path, uint32_t attributes);

// True when the path lies on a vfat volume.
bool IsOnFatVolume(const std::filesystem::path& path);

}  // namespace qlx
