// The card clip's block-head reader: the input is a clip's header area (block
// table, recorder fields, movie list size) and the heads of its data blocks; the
// header and the three blocks are read, appended and rebased.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <unistd.h>

#include "formats/card/CardLayout.h"
#include "formats/card/RMCardAVICodec.h"
#include "formats/core/DiskFileIO.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Input bytes up to this count form the header, and the rest is block data. An input of 1500 bytes
// gives 1024 and 476.
constexpr size_t kHeaderArea = 1024;

// A sparse clip-sized file, made once and removed at exit.
class ClipFile {
public:
    static ClipFile& Instance() {
        static ClipFile file;
        return file;
    }
    const std::string& Path() const { return m_path; }
    int Fd() const { return m_fd; }

private:
    // mkstemp writes the real name over the X's in place, so the pattern is the path afterwards.
    // The path is stored only on success, and a negative descriptor marks failure.
    ClipFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qlx-fuzz-clip-XXXXXX").string();
        m_fd = ::mkstemp(pattern.data());
        if (m_fd >= 0) {
            m_path = pattern;
        }
    }
    ~ClipFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
            ::unlink(m_path.c_str());
        }
    }
    int m_fd = -1;
    std::string m_path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qlx;
    ClipFile& clip = ClipFile::Instance();
    // Cutting to zero before growing again drops what the previous input wrote, so each run starts
    // from a file of zeros.
    if (clip.Fd() < 0 || ::ftruncate(clip.Fd(), 0) != 0 || ::ftruncate(clip.Fd(), CLIP_FILE_BYTES) != 0) {
        return 0;
    }
    std::vector<uint8_t> header(kHeaderArea, 0);
    std::copy_n(data, std::min(size, kHeaderArea), header.begin());
    // A RIFF head, so that the reader opens the clip.
    std::memcpy(header.data(), "RIFF", 4);
    // Bytes 4 to 7, between the two tags, stay as the input gave them.
    std::memcpy(header.data() + 8, "AVI ", 4);
    (void)!::pwrite(clip.Fd(), header.data(), header.size(), 0);
    const std::span<const uint8_t> blocks(data + std::min(size, kHeaderArea), size - std::min(size, kHeaderArea));
    const uint32_t defaults[3] = {CARD_IQ_BLOCK, CARD_GSENSOR_BLOCK, CARD_GPS_BLOCK};
    for (int i = 0; i < 3 && !blocks.empty(); ++i) {
        // Entry i of the header's block table is a 32-bit little-endian address; zero selects the
        // default for that block. The same bytes go to all three addresses, so where ranges
        // overlap the later write wins.
        uint32_t address = LoadLe32(header.data() + CARD_CLIP_BLOCK_TABLE + 4 * i);
        address = address != 0 ? address : defaults[i];
        // The sum is 64-bit, so an address near 4 GiB cannot wrap round to a small one. A block
        // that would pass the clip's end is skipped, which keeps the file at its set size.
        if (uint64_t{address} + blocks.size() <= CLIP_FILE_BYTES) {
            (void)!::pwrite(clip.Fd(), blocks.data(), blocks.size(), address);
        }
    }

    for (int parse = 0; parse <= 1; ++parse) {
        // A new codec for each parse value keeps state from the first pass out of the second.
        RMCardAVICodec codec(std::make_unique<DiskFileIO>(), std::make_unique<DiskFileIO>());
        if (codec.AVIDec::Open(clip.Path(), parse) != 0) {
            continue;
        }
        uint32_t length = 0;
        if (const RMDataPtr h = codec.ReadRecorderHeader(length)) {
            Check(length == kRMAviHeaderSize);
        }
        GSensorHeader gsensor{};
        IqHeader iq{};
        // Cleared before each read, so the check cannot pass on a length left by the read before.
        length = 0;
        if (const RMDataPtr d = codec.ReadGSensorData(length, &gsensor)) {
            Check(length > 0 && length <= CARD_BLOCK_SLOT_BYTES);
        }
        length = 0;
        if (const RMDataPtr d = codec.ReadIqData(length, &iq)) {
            Check(length > 0 && length <= CARD_BLOCK_SLOT_BYTES);
        }
        RMDataPtr buffer;
        // Each call takes the total returned by the one before and the same buffer, so blocks are
        // appended in turn. Three calls can add at most one slot each, which gives the bound
        // checked below.
        uint32_t total = codec.ReadRecorderBlock(buffer, 0, CARD_BLOCK_GPS, 0);
        total = codec.ReadRecorderBlock(buffer, total, CARD_BLOCK_GPS, 1800);
        total = codec.ReadRecorderBlock(buffer, total, CARD_BLOCK_IQ, -7);
        Check(total <= 3 * CARD_BLOCK_SLOT_BYTES);
        Check(total == 0 || buffer != nullptr);
    }
    return 0;
}
