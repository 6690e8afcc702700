/*
 * Copies with memcpy, so the source buffer needs no particular alignment.
 */
#include "engine/media/RMFileInfo.h"

#include <cstring>

namespace qlx {

RMFileHeader RMFileHeaderFrom(const uint8_t* header) noexcept {
    RMFileHeader part{};
    std::memcpy(&part, header + kRMFileHeaderOffset, sizeof part);
    return part;
}

}  // namespace qlx
