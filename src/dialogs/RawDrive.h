#pragma once
// A card below its file system: the drive a drive text names (through the card
// locator, so only a removable disk or an image), its medium's size and the
// size of the file system at a path. Sysfs and statvfs need no rights.

#include "formats/card/CardLocator.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace qlx::ui {

class CRawDrive {
public:
    // Finds the drive of driveText (a mount point, folder, node or image); false
    // when it names none.
    bool Open(const QString& driveText);
    // The whole medium in bytes; 0 when no drive is open.
    uint64_t GetDiskSize() const;
    // The total bytes of the file system that holds path; 0 when unknown.
    static uint64_t GetVolumeTotalBytes(const QString& path);
    const std::optional<CardDrive>& Drive() const { return m_drive; }

private:
    std::optional<CardDrive> m_drive;
};

}  // namespace qlx::ui
