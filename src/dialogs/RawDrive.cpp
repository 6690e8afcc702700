/*
 * Resolves a drive text to a card and reports its size, and asks statvfs for the size of a mounted
 * file system.
 */
#include "dialogs/RawDrive.h"

#include <sys/statvfs.h>

namespace qlx::ui {

bool CRawDrive::Open(const QString& driveText) {
    m_drive = CardLocator::Instance().Resolve(driveText.toStdString());
    return m_drive.has_value();
}

uint64_t CRawDrive::GetDiskSize() const {
    return m_drive ? m_drive->size : 0;
}

uint64_t CRawDrive::GetVolumeTotalBytes(const QString& path) {
    struct statvfs info {};
    if (path.isEmpty() || ::statvfs(path.toLocal8Bit().constData(), &info) != 0) {
        return 0;
    }
    // f_blocks counts units of f_frsize, not of f_bsize; the cast makes the product 64 bits wide.
    return static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
}

}  // namespace qlx::ui
