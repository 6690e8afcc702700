// The card speed test: timed reads and write-backs in the card's last 128 MiB.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>

#include "formats/card/CardDevice.h"
#include "formats/card/DiskSystem.h"
#include "platform/DebugLog.h"
#include "platform/LangString.h"
#include "platform/MessageBox.h"

namespace qlx {

namespace {

constexpr size_t kDirectAlignment = 4096;
constexpr uint32_t kRoundsPerPercent = SPEED_TEST_ROUNDS / 100;

struct AlignedFree {
    void operator()(uint8_t* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<uint8_t, AlignedFree>;

AlignedBuffer AllocateAligned(size_t size) {
    void* p = nullptr;
    return AlignedBuffer(posix_memalign(&p, kDirectAlignment, size) == 0 ? static_cast<uint8_t*>(p) : nullptr);
}

uint64_t NowUs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// KiB per second of kib KiB moved in us microseconds; 0 for a phase too short
// to measure.
int RateKiBps(uint64_t kib, uint64_t us) {
    return us == 0 ? 0 : static_cast<int>(kib * 1'000'000 / us);
}

}  // namespace

bool CDiskSystem::WriteSpeedTestPhases(uint64_t start, CardProgressCallback callback, void* context,
                                       uint64_t& readUs, uint64_t& writeUs) {
    const AlignedBuffer block = AllocateAligned(SPEED_TEST_BLOCK_BYTES);
    if (!block) {
        return false;
    }
    uint64_t position = start;
    const uint64_t read_begin = NowUs();
    for (uint32_t i = 0; i < SPEED_TEST_READS; ++i) {
        if (!ReadAt(position, block.get(), SPEED_TEST_BLOCK_BYTES)) {
            return false;
        }
        position += SPEED_TEST_BLOCK_BYTES;
    }
    readUs = NowUs() - read_begin;

    // Each block goes back exactly as it was read; only the writes are timed, and
    // the time to push them to the card counts with them.
    writeUs = 0;
    for (uint32_t j = 0; j < SPEED_TEST_ROUNDS; ++j) {
        if (!ReadAt(position, block.get(), SPEED_TEST_BLOCK_BYTES)) {
            return false;
        }
        const uint64_t write_begin = NowUs();
        if (!WriteAt(position, block.get(), SPEED_TEST_BLOCK_BYTES)) {
            return false;
        }
        writeUs += NowUs() - write_begin;
        position += SPEED_TEST_BLOCK_BYTES;
        if (callback != nullptr) {
            callback(context, static_cast<int>(j / kRoundsPerPercent + 1));
        }
    }
    const uint64_t flush_begin = NowUs();
    if (!FlushDevice(m_hDevice)) {
        return false;
    }
    writeUs += NowUs() - flush_begin;
    return true;
}

int CDiskSystem::RunSpeedTest(std::string_view driveText, CardProgressCallback callback, void* context) {
    struct Closer {
        CStoReader& reader;
        ~Closer() { reader.Close(); }
    } closer{*this};
    VolumeDiskInfo info;
    // Uncached transfers measure the card, not the page cache; file systems that
    // refuse them (tmpfs) are measured buffered.
    int opened = OpenForWriting(driveText, info, O_DIRECT);
    if (opened != 0 && errno == EINVAL) {
        opened = OpenForWriting(driveText, info);
    }
    if (opened != 0) {
        return -1;
    }
    uint64_t read_us = 0;
    uint64_t write_us = 0;
    const uint64_t start = (info.sectors - VIDEO_PARTITION_SECTOR) * SECTOR_SIZE;
    bool ok = WriteSpeedTestPhases(start, callback, context, read_us, write_us);
    if (!ok && errno == EINVAL && opened == 0) {
        // O_DIRECT accepted at open but not for these transfers: measure buffered.
        Close();
        ok = OpenForWriting(driveText, info) == 0 && WriteSpeedTestPhases(start, callback, context, read_us, write_us);
    }
    if (!ok) {
        return -1;
    }
    Close();
    constexpr uint64_t kReadKiB = uint64_t{SPEED_TEST_READS} * SPEED_TEST_BLOCK_BYTES / 1024;
    constexpr uint64_t kWriteKiB = uint64_t{SPEED_TEST_ROUNDS} * SPEED_TEST_BLOCK_BYTES / 1024;
    char text[256];
    std::snprintf(text, sizeof text, "%s%d kB/sec  %s%d kB/sec", LoadLangString(IDS_READ_SPEED).c_str(),
                  RateKiBps(kReadKiB, read_us), LoadLangString(IDS_WRITE_SPEED).c_str(),
                  RateKiBps(kWriteKiB, write_us));
    ShowMessageBox(text, "", MB_OK | MB_ICONINFORMATION);
    return 0;
}

}  // namespace qlx
