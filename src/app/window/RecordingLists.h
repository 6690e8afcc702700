#pragma once
// The model behind the recording grid and the file list: path lists sorted
// and made unique, the texts of the rows, the selection summary and the
// folder scans of a source. Walks never follow a symbolic link and stay on
// the file system they start on.

#include "app/window/RecordTable.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace qlx::ui {

inline constexpr double kBytesPerMiB = 1048576.0;
inline constexpr const char* kDcimFolderName = "DCIM";
inline constexpr uint8_t kPhotoResolution = 8;
inline constexpr uint8_t kPhotoFrameRate = 255;

// Ascending ordinal order, each path once.
QStringList SortPathList(const QStringList& paths);
// The same for the photos among the paths.
QStringList SortPhotoPathList(const QStringList& paths);
// ".jpg" or ".jpeg" anywhere in the lower-cased path.
bool IsJpegFile(const QString& path);

// The path lists of one chosen file: chosen = [path], source = [its folder].
struct SourcePathSet {
    QStringList chosen;
    QStringList source;
    QString folder;  // without a trailing separator
};
SourcePathSet SetSourcePaths(const QString& path);
// The first column of a file-list row: the path's last name and one space.
QString FileListRowText(const QString& path);

// "?MB" without rows, else "%dMB" of the summed sizes of the checked rows.
QString GetCheckedSizeText(int rowCount, const std::vector<double>& checkedSizesMB);

// Size in MiB; 0.0 when the file cannot be read.
double GetFileSizeMB(const std::filesystem::path& file);
// Summed size of the files of a folder tree in MiB.
double GetFolderSizeMB(const std::filesystem::path& folder);
// Removes, depth first, every folder of the tree (and the folder itself) that
// holds no file.
void RemoveEmptyFolders(const std::filesystem::path& folder);
// True when root directly holds a folder named exactly "DCIM".
bool HasDcimFolder(const std::filesystem::path& root);

// The label of a resolution code, empty for an unknown one.
QString GetResolutionText(uint8_t code);
// The grid's start-time cell: " %H:%M:%S " for a locked or repairable entry,
// eight spaces in front otherwise (local time).
QString GridStartTimeText(const RecTableEntry& entry);

// Every photo below folder, folder by folder in name order.
QStringList FindPhotoFiles(const std::filesystem::path& folder);
// The photo list of a photo source ('P') or the chosen paths of another kind.
QStringList BuildPhotoList(const QStringList& chosen, char sourceType);
int CountPhotos(const QStringList& chosen, char sourceType);
// A list entry for a photo: resolution 8, rate 255, the modification time.
std::optional<RMFileInfo> PhotoFileInfo(const std::filesystem::path& photo);

// Walks the photos of a list as the recording table walks the engine's list.
class PhotoIteration {
public:
    const RMFileInfo* First(const QStringList& chosen, char sourceType);
    const RMFileInfo* Next();

private:
    QStringList m_PhotoPaths;
    int m_nPhotoIter = 0;
    RMFileInfo m_info;
};

}  // namespace qlx::ui
