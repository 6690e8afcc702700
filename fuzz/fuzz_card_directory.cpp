// The card directory reader: the input patches a laid-out card's directory and
// lock map (then its video boot sector and sector 0); the card is opened, every
// listed file opened and read, and writes never leave a file's window.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "fuzz_card_image.h"
#include "formats/card/CardDirectory.h"
#include "formats/card/QDiskSystem.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

// The input is cut in order: directory, lock map, boot sector, sector 0. Each part gets bytes only
// once the one before it is full, so a short input patches the directory alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qlx;
    const std::span<const uint8_t> input(data, size);
    const std::span<const uint8_t> directory = input.first(std::min<size_t>(size, CARD_DIR_BYTES));
    const std::span<const uint8_t> rest = input.subspan(directory.size());
    const std::span<const uint8_t> lock_map = rest.first(std::min<size_t>(rest.size(), LOCK_MAP_BYTES));

    // The parser first runs on the bare spans, so it is exercised even when no card image could be
    // made.
    const std::vector<DirFileEntry> parsed = ParseCardDirectory(directory, lock_map);
    // An entry takes 32 bytes, so a directory of 100 bytes may yield at most 3.
    Check(parsed.size() <= directory.size() / 32);

    fuzz::CardFuzzImage& image = fuzz::CardFuzzImage::Instance();
    if (!image.Ready()) {
        return 0;
    }
    image.Patch(image.Directory(), directory);
    image.Patch(image.Directory() + LOCK_MAP_OFFSET, lock_map);
    const std::span<const uint8_t> boot = rest.subspan(lock_map.size());
    image.Patch(VBR_START_ADDR, boot.first(std::min<size_t>(boot.size(), SECTOR_SIZE)));
    // This test also keeps subspan within its range, since its offset must not exceed the span's
    // size.
    if (boot.size() > SECTOR_SIZE) {
        image.Patch(0, boot.subspan(SECTOR_SIZE).first(std::min<size_t>(boot.size() - SECTOR_SIZE, SECTOR_SIZE)));
    }

    {
        // The scope ends the system's life before Restore puts the old bytes back beneath it.
        QDiskSystem system;
        if (system.Init(image.Path(), CARD_INIT_OPEN) == 0) {
            Check(system.GetFileEntries().size() <= CARD_DIR_ENTRIES);
            for (const DirFileEntry& entry : system.GetFileEntries()) {
                QDiskFileIO file(&system);
                // The view is given its length of 8, so the name needs no terminator.
                if (system.OpenCardFile(std::string_view(entry.name, 8), &file, 'r') != 0) {
                    continue;
                }
                Check(file.WindowStart() + static_cast<uint64_t>(file.Position(FILEIO_LENGTH)) <=
                      fuzz::CardFuzzImage::kBytes);
                // A name opens the first entry that bears it.
                const auto& entries = system.GetFileEntries();
                // With two entries of one name, sized 100 and 5000, opening the second still reads
                // the first, so the bytes read are held against 100. The search always succeeds,
                // because the entry itself is in the list.
                const auto opened = std::find_if(entries.begin(), entries.end(), [&entry](const DirFileEntry& e) {
                    return std::memcmp(e.name, entry.name, sizeof e.name) == 0;
                });
                uint8_t buffer[4096];
                const uint32_t got = file.Read(buffer, sizeof buffer);
                Check(got <= opened->file_size);
                file.Close();
            }
            (void)system.LoadGpsLog();
            system.Close();
        }
    }
    // Reached also when Init fails, so the patches never carry over into the next input.
    image.Restore();
    return 0;
}
