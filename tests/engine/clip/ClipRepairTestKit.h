#pragma once
// A card held in memory, sector by sector, for the repair's own tests and its
// fuzz target's seeds: clips laid out from a pattern of chunks, and a record of
// every write.

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/clip/ClipRepair.h"
#include "formats/card/CardLayout.h"

namespace qlx::cliptest {

class MemoryCard {
public:
    struct Write {
        uint64_t address;
        uint32_t bytes;
    };

    void Put(uint64_t address, std::span<const uint8_t> bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            Sector(address + i)[(address + i) % SECTOR_SIZE] = bytes[i];
        }
    }
    std::vector<uint8_t> Get(uint64_t address, size_t count) const {
        std::vector<uint8_t> bytes(count, 0);
        for (size_t i = 0; i < count; ++i) {
            const auto it = m_sectors.find((address + i) / SECTOR_SIZE);
            if (it != m_sectors.end()) {
                bytes[i] = it->second[(address + i) % SECTOR_SIZE];
            }
        }
        return bytes;
    }

    ClipIo Io() {
        ClipIo io;
        io.read = [this](uint64_t address, uint8_t* sector) {
            if (m_failReads || address % SECTOR_SIZE != 0) {
                return false;
            }
            const std::vector<uint8_t> bytes = Get(address, SECTOR_SIZE);
            std::memcpy(sector, bytes.data(), SECTOR_SIZE);
            return true;
        };
        io.write = [this](uint64_t address, const uint8_t* data, uint32_t bytes) {
            if (address % SECTOR_SIZE != 0 || bytes % SECTOR_SIZE != 0) {
                return false;
            }
            m_writes.push_back({address, bytes});
            Put(address, std::span(data, bytes));
            return true;
        };
        io.stopped = [this] { return m_stopAfter >= 0 && static_cast<int>(m_writes.size()) >= m_stopAfter; };
        return io;
    }

    const std::vector<Write>& Writes() const { return m_writes; }
    void FailReads(bool fail) { m_failReads = fail; }
    // Stop once this many writes were made (-1: never).
    void StopAfter(int writes) { m_stopAfter = writes; }

private:
    std::array<uint8_t, SECTOR_SIZE>& Sector(uint64_t address) {
        auto [it, added] = m_sectors.try_emplace(address / SECTOR_SIZE);
        if (added) {
            it->second.fill(0);
        }
        return it->second;
    }

    std::map<uint64_t, std::array<uint8_t, SECTOR_SIZE>> m_sectors;
    std::vector<Write> m_writes;
    bool m_failReads = false;
    int m_stopAfter = -1;
};

// A cut-off clip's bytes from its start: a header sector whose movie list size
// covers the chunks, then one chunk per pattern letter, each on a sector
// boundary ('v' "00dc", 'a' "01wb", 'j' "JUNK"). Each video chunk's payload
// starts with its own number, so that index entries can be traced back.
inline std::vector<uint8_t> BuildPatternClip(std::string_view pattern, uint32_t videoSize = 600,
                                             uint32_t audioSize = 4096) {
    std::vector<uint8_t> clip(CLIP_FIRST_CHUNK, 0);
    std::memcpy(clip.data(), "RIFF", 4);
    std::memcpy(clip.data() + 8, "AVI ", 4);
    std::memcpy(clip.data() + 500, "LIST", 4);
    std::memcpy(clip.data() + CLIP_MOVIE_TYPE, "movi", 4);
    uint32_t video = 0;
    for (const char c : pattern) {
        const uint32_t size = c == 'a' ? audioSize : videoSize;
        const uint32_t span = (size + 8 + SECTOR_SIZE - 1) / SECTOR_SIZE * SECTOR_SIZE;
        const size_t at = clip.size();
        clip.resize(at + span, 0);
        std::memcpy(clip.data() + at, c == 'v' ? "00dc" : c == 'a' ? "01wb" : "JUNK", 4);
        StoreLe32(clip.data() + at + 4, size);
        if (c == 'v') {
            StoreLe32(clip.data() + at + 8, video++);
        }
    }
    StoreLe32(clip.data() + CLIP_MOVIE_SIZE, static_cast<uint32_t>(clip.size() - CLIP_MOVIE_TYPE));
    StoreLe32(clip.data() + CLIP_RIFF_SIZE, static_cast<uint32_t>(clip.size() - 8));
    return clip;
}

// Repeats a text.
inline std::string Repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

}  // namespace qlx::cliptest
