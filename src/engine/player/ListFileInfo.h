#pragma once
// One entry of the player's play list.

#include <cstdint>
#include <filesystem>

namespace qlx {

struct ListFileInfo {
    std::filesystem::path path;
    uint32_t sizeLow = 0;   // the file's size in bytes, low and high words
    uint32_t sizeHigh = 0;
};

}  // namespace qlx
