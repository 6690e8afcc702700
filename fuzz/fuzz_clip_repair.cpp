// The repair of a cut-off card clip against crafted clips: whatever the movie
// list's size and the chunk chain say, every sector written lies inside the
// clip's 128 MiB (its header sector, the index window or the side blocks), and
// a written index head describes the entries counted.
//
// Input (bytes, or "#hex" text for the seeds): the frame rate, the movie list
// size u (32-bit little-endian), then chunk records of 5 bytes, a code ('v'
// "00dc", 'a' "01wb", any other byte four times) and a 32-bit size, laid out as
// a chain from clip byte 512. The repair reads only sector 0 and the chunk
// heads of the chain, so these inputs reach all it can see.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "engine/clip/ClipRepair.h"
#include "formats/card/CardLayout.h"
#include "fuzz_avi_input.h"

namespace {

using namespace qlx;

constexpr uint64_t kStart = 0x8000000 + 0x200000;  // a clip past the directory
constexpr size_t kHeadBytes = 5;
constexpr size_t kRecordBytes = 5;

struct Card {
    std::map<uint64_t, std::array<uint8_t, SECTOR_SIZE>> sectors;

    std::array<uint8_t, SECTOR_SIZE>& At(uint64_t sector) {
        auto [it, added] = sectors.try_emplace(sector);
        if (added) {
            it->second.fill(0);
        }
        return it->second;
    }
    void Put(uint64_t address, const void* bytes, size_t count) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        while (count > 0) {
            const size_t offset = address % SECTOR_SIZE;
            const size_t n = std::min(count, SECTOR_SIZE - offset);
            std::memcpy(At(address / SECTOR_SIZE).data() + offset, p, n);
            address += n;
            p += n;
            count -= n;
        }
    }
};

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void CheckWrite(uint64_t address, uint32_t bytes) {
    Check(address % SECTOR_SIZE == 0 && bytes % SECTOR_SIZE == 0 && bytes > 0);
    const uint64_t end = address + bytes;
    const bool header = address == kStart && bytes == SECTOR_SIZE;
    const bool blocks = address == kStart + CLIP_SIDE_BLOCKS && bytes == CLIP_SIDE_BLOCKS_BYTES;
    const bool index = address >= kStart + CLIP_FIRST_CHUNK && end <= kStart + CLIP_SIDE_BLOCKS;
    Check(header || blocks || index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> input = qlx::fuzz::InputBytes(data, size);
    if (input.size() < kHeadBytes) {
        return 0;
    }
    const int frameRate = input[0];
    Card card;
    std::array<uint8_t, SECTOR_SIZE> header{};
    std::memcpy(header.data(), "RIFF", 4);
    std::memcpy(header.data() + CLIP_MOVIE_SIZE, input.data() + 1, 4);
    card.Put(kStart, header.data(), header.size());
    uint64_t at = kStart + CLIP_FIRST_CHUNK;
    for (size_t r = kHeadBytes; r + kRecordBytes <= input.size() && at < kStart + CLIP_AREA_BYTES; r += kRecordBytes) {
        const uint8_t code = input[r];
        uint8_t head[8];
        if (code == 'v') {
            std::memcpy(head, "00dc", 4);
        } else if (code == 'a') {
            std::memcpy(head, "01wb", 4);
        } else {
            std::memset(head, code, 4);
        }
        std::memcpy(head + 4, input.data() + r + 1, 4);
        card.Put(at, head, sizeof head);
        at += (uint64_t{LoadLe32(head + 4)} + 8 + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE;
    }

    ClipIo io;
    io.read = [&card](uint64_t address, uint8_t* sector) {
        Check(address % SECTOR_SIZE == 0 && address >= kStart && address < kStart + CLIP_AREA_BYTES);
        const auto it = card.sectors.find(address / SECTOR_SIZE);
        if (it == card.sectors.end()) {
            std::memset(sector, 0, SECTOR_SIZE);
        } else {
            std::memcpy(sector, it->second.data(), SECTOR_SIZE);
        }
        return true;
    };
    io.write = [&card](uint64_t address, const uint8_t* bytes, uint32_t count) {
        CheckWrite(address, count);
        card.Put(address, bytes, count);
        return true;
    };
    const ClipRepairReport report = RepairClip(io, kStart, CLIP_AREA_BYTES, frameRate);
    if (report.result == ClipRepairResult::kRepaired) {
        const uint64_t movieEnd = kStart + CLIP_MOVIE_TYPE + report.movieSize;
        uint8_t head[8];
        for (int i = 0; i < 8; ++i) {
            head[i] = card.At((movieEnd + i) / SECTOR_SIZE)[(movieEnd + i) % SECTOR_SIZE];
        }
        Check(std::memcmp(head, "idx1", 4) == 0 && LoadLe32(head + 4) == report.counts.entries * 16);
        Check(report.counts.videoFrames <= report.counts.entries);
    }
    return 0;
}
