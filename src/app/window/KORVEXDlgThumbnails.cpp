// The thumbnail page and the photo view of the main window's first video view.
// The page is drawn into m_memDC on the UI thread and handed to the view as a
// picture; the cells' pictures are read by a wait job on worker threads at once
// (the engine's first frame of a recording, or a photo file) and drawn in cell
// order as they come. The current file and the view stay where they are.

#include "app/window/KORVEXDlg.h"

#include "app/controls/BitmapSlider.h"
#include "app/services/LangString.h"
#include "app/services/UiThread.h"
#include "app/window/RecordingLists.h"
#include "app/window/ThumbnailLoader.h"
#include "app/window/Transport.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <thread>

namespace qlx::ui {
namespace {

constexpr unsigned kIdsPlace = 233;
constexpr unsigned kIdsPage = 235;
constexpr int kMaxLoaders = 8;
constexpr int kTimeColumn = 0;
constexpr int kResolutionColumn = 1;
constexpr const char* kWorkingState = "Working";
constexpr int kStateSourceOpened = 10;

// hardware_concurrency() may return 0 when the count is unknown; the clamp turns that into one
// loader, while 16 cores still give only 8.
int LoaderThreads() {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxLoaders);
}

QString WithoutBlanks(QString text) {
    text.remove(QLatin1Char(' '));
    return text;
}

}  // namespace

// What one cell shows: the recording's 0-based index, its cell and the height
// its picture takes (video cells: known before the picture comes).
struct CKORVEXDlg::ThumbCell {
    // Position on the shown page, from 0; index counts over the whole list. With 12 cells a page,
    // cell 3 of page 2 is index 27.
    int cell = 0;
    int index = 0;
    // Stays 0 for photos, whose height DrawThumbnailCell takes from the loaded picture.
    int pictureHeight = 0;
    QString path;
};

ThumbnailGeometry CKORVEXDlg::ViewGeometry() const {
    if (m_view1 == nullptr) return {0, 0};
    const QSize client = m_view1->contentsRect().size();
    return {client.width(), client.height()};
}

// m_nLastRecord, the last 0-based row, caps the list, so the -1 left by a reset gives an empty
// one. The argument is not used: callers get the paths of the open source whichever row they pass.
QStringList CKORVEXDlg::ListThumbnailPaths(int) {
    const int rows = std::max(0, m_nLastRecord + 1);
    QStringList all;
    if (m_cSourceType == 'P') {
        all = m_photoPaths;
    } else {
        for (const auto& path : m_engine.RMGetFilePathList(m_hPlayer)) all.append(QString::fromStdString(path.string()));
    }
    QStringList paths;
    for (int n = 0; n < rows && n < all.size(); ++n) {
        if (!all[n].isEmpty()) paths.append(all[n]);
    }
    return paths;
}

void CKORVEXDlg::StopForThumbnails() {
    if (m_hPlayer == nullptr || m_bPaused) return;
    // Muted before the stop and set back from the slider after it, so that the engine stops
    // silently.
    m_engine.RMSetVolume(0);
    m_engine.RMStop(m_hPlayer);
    if (m_volumeSlider != nullptr) m_engine.RMSetVolume(m_volumeSlider->GetPos());
    m_bPaused = true;
    UpdatePlayButton();
}

void CKORVEXDlg::ShowThumbnails(bool force, bool keepFullScreen) {
    BuildThumbnailPage(force ? 1 : 0, keepFullScreen ? 1 : 0);
}

// Draws the page anew when it is not up yet or a rebuild is asked for; otherwise the view just
// gets the last finished page again. The second argument is not used.
void CKORVEXDlg::BuildThumbnailPage(int rebuild, int) {
    if (m_view1 == nullptr) return;
    const ThumbnailGeometry geometry = ViewGeometry();
    if (!m_bThumbnail || rebuild != 0) {
        const int listRow = SelectedFileIndex();
        StopForThumbnails();
        const QStringList paths = ListThumbnailPaths(listRow);
        m_bThumbnail = true;
        // The canvas only grows. After a large view a smaller one uses its top left part, which is
        // all that ShowThumbnailPage copies out.
        if (m_memDC.width() < geometry.Width() || m_memDC.height() < geometry.Height()) {
            m_memDC = QImage(std::max(m_memDC.width(), geometry.Width()), std::max(m_memDC.height(), geometry.Height()),
                             QImage::Format_RGB32);
        }
        // Clears the previous page's cells, and also gives a fresh QImage its first defined
        // pixels.
        m_memDC.fill(Qt::black);
        if (geometry.HasCells() && !paths.isEmpty()) {
            SetPlayPosition(0);
            m_nSpeedIndex = kSpeedNormal;
            m_engine.RMSetSpeed(m_hPlayer, kSpeedNormal);
            // The G-sensor tables the engine posts meanwhile are dropped.
            const bool building = m_bOpeningRow;
            // The earlier value is put back afterwards instead of false, because a row may already
            // be opening when the page is built.
            m_bOpeningRow = true;
            // The page stays inside the list after a resize.
            m_nThumbPage = std::clamp(m_nThumbPage, 0, geometry.PageCount(static_cast<int>(paths.size())) - 1);
            // The footer prints m_nThumbPage, so it comes after the clamp. It is shown before the
            // loading starts, and the cells then fill in one by one.
            DrawThumbnailFooter(geometry, paths);
            ShowThumbnailPage(geometry);
            DrawThumbnailCells(geometry, paths);
            m_bOpeningRow = building;
        }
        // Also reached without cells or paths: the view then shows a plain black page.
        ShowThumbnailPage(geometry);
        return;
    }
    if (!m_thumbPage.isNull()) m_view1->SetPageImage(m_thumbPage);
}

void CKORVEXDlg::ShowThumbnailPage(const ThumbnailGeometry& geometry) {
    // A deep copy, so later painting into m_memDC cannot alter the picture already handed over. A
    // view without size still asks for a 1 by 1 rectangle.
    m_thumbPage = m_memDC.copy(0, 0, std::max(1, geometry.Width()), std::max(1, geometry.Height()));
    if (m_view1 != nullptr) m_view1->SetPageImage(m_thumbPage);
}

void CKORVEXDlg::DrawThumbnailCells(const ThumbnailGeometry& geometry, const QStringList& paths) {
    // With 12 cells a page and 30 paths, page 2 starts at index 24 and the loop stops after 6
    // cells.
    const int base = m_nThumbPage * geometry.CellsPerPage();
    std::vector<ThumbCell> cells;
    for (int k = 0; k < geometry.CellsPerPage() && base + k < paths.size(); ++k) {
        ThumbCell cell{k, base + k, 0, paths[base + k]};
        // Worked out here, before the workers start, so that they need nothing from the window but
        // the finished cell list.
        if (m_cSourceType != 'P') cell.pictureHeight = geometry.VideoPictureHeight(RecordingResolutionCode(cell.index));
        cells.push_back(cell);
    }
    if (cells.empty()) return;
    const bool photos = m_cSourceType == 'P';
    const int pictureWidth = geometry.CellSize() - 2 * kThumbInset;
    const int photoHeight = geometry.PhotoMaxHeight(ThumbnailGeometry::TextBlockHeight(QFontMetrics(font()).height()));
    EngineLink& engine = m_engine;
    void* const player = m_hPlayer;
    // Runs on several worker threads at once, so it touches no widget and only reads cells and the
    // locals above. These are captured by reference: RunWaitJob must not return before the last
    // load has ended.
    const auto load = [&](int k) {
        const ThumbCell& cell = cells[static_cast<std::size_t>(k)];
        if (photos) return LoadPhotoThumbnail(cell.path, pictureWidth, photoHeight);
        return LoadVideoThumbnail(engine, player, cell.index,
                                  QSize(pictureWidth, cell.pictureHeight - 2 * kThumbInset));
    };
    RunWaitJob([&](CWaitDialog*) {
        LoadInOrder(static_cast<int>(cells.size()), LoaderThreads(), load, [&](int k, const QImage& picture) {
            // m_memDC, the grid and the view belong to the UI thread, so each finished picture is
            // drawn there. The page is copied out again after every cell, which makes the progress
            // visible.
            ui([&] {
                DrawThumbnailCell(geometry, cells[static_cast<std::size_t>(k)], picture);
                ShowThumbnailPage(geometry);
            });
        });
    });
}

// Draws the picture and below it three lines: the time, the file name and the resolution. For a
// video cell the height is fixed in advance, so the texts keep their place even when no picture
// could be loaded.
void CKORVEXDlg::DrawThumbnailCell(const ThumbnailGeometry& geometry, const ThumbCell& cell, const QImage& picture) {
    QPainter painter(&m_memDC);
    int h = cell.pictureHeight;
    if (m_cSourceType == 'P') {
        // A photo that could not be read leaves the cell empty: its texts only.
        h = picture.isNull() ? 0 : picture.height();
        if (!picture.isNull()) {
            const QRect place = geometry.PhotoPictureRect(cell.cell, h);
            // Centred across the cell: a picture 150 wide in a place 200 wide starts 25 from the
            // left.
            painter.drawImage(QPoint(place.left() + (place.width() - picture.width()) / 2, place.top()), picture);
        }
    } else if (!picture.isNull()) {
        painter.drawImage(geometry.VideoPictureRect(cell.cell, h), picture);
    }
    // The grid's recordings start at row 1, so index 0 reads row 1. A missing item gives an empty
    // text.
    const int row = cell.index + 1;
    const auto gridText = [&](int column) {
        const QTableWidgetItem* item = m_grid->item(row, column);
        return item != nullptr ? item->text() : QString();
    };
    painter.setFont(font());
    painter.setPen(Qt::white);
    const QRect texts = geometry.TextRect(cell.cell, h);
    // The lines may run on below the cell's text space, into the gap above the next row.
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
    painter.drawText(texts, flags, gridText(kTimeColumn).trimmed());
    const QRect name = texts.adjusted(kThumbNameLeft, kThumbTextLine, kThumbNameRight, 0);
    painter.drawText(name, flags, QFileInfo(cell.path).fileName());
    painter.drawText(texts.adjusted(0, 2 * kThumbTextLine, 0, 0), flags, WithoutBlanks(gridText(kResolutionColumn)));
}

void CKORVEXDlg::DrawThumbnailFooter(const ThumbnailGeometry& geometry, const QStringList& paths) {
    if (!geometry.HasCells() || paths.isEmpty()) return;
    QPainter painter(&m_memDC);
    painter.setFont(font());
    painter.setPen(Qt::white);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    const QString folder = QFileInfo(paths.front()).path();
    // The two-argument arg() fills both places in one pass, so a folder name that itself contains
    // "%1" is left as it is.
    painter.drawText(geometry.FolderTextRect(), flags, QStringLiteral("%1 %2").arg(LoadLangString(kIdsPlace), folder));
    // Pages count from 0 inside and from 1 on screen: page 0 of 3 reads "1 / 3".
    const QString page = QStringLiteral("%1 %2 / %3")
                             .arg(LoadLangString(kIdsPage))
                             .arg(m_nThumbPage + 1)
                             .arg(geometry.PageCount(static_cast<int>(paths.size())));
    painter.drawText(geometry.PageTextRect(), flags, page);
}

// Remembers the cell only on a hit, and does not check that a recording lies in it; OpenThumbnail
// does that when the cell is opened.
bool CKORVEXDlg::HitThumbnail(const QPoint& point) {
    const std::optional<int> cell = ViewGeometry().HitCell(point);
    if (!cell) return false;
    m_nThumbCell = *cell;
    return true;
}

bool CKORVEXDlg::IsEmptyThumbnailArea(const QPoint& point) {
    if (!m_bThumbnail) return false;
    // Any right click on a photo page turns back a page.
    if (m_cSourceType == 'P') return true;
    const ThumbnailGeometry geometry = ViewGeometry();
    const std::optional<int> cell = geometry.HitCell(point);
    // Empty means between the cells or past the last recording: with 12 cells a page and 30
    // recordings, cell 6 of page 2 would be index 30.
    return !cell || !geometry.IndexAt(*cell, m_nThumbPage, m_nLastRecord + 1);
}

// Simply turns to the next page; neither the selection nor the argument plays a part.
void CKORVEXDlg::RedrawThumbnailPageAroundSelection(int) {
    NextThumbnailPage();
}

void CKORVEXDlg::NextThumbnailPage() {
    const ThumbnailGeometry geometry = ViewGeometry();
    if (!geometry.HasCells()) return;
    const int count = static_cast<int>(ListThumbnailPaths(SelectedFileIndex()).size());
    m_nThumbPage = geometry.NextPage(m_nThumbPage, count);
    // A list that fits on one page is not loaded again.
    if (geometry.CellsPerPage() < count) BuildThumbnailPage(1, m_bFullScreen ? 1 : 0);
}

void CKORVEXDlg::PreviousThumbnailPage() {
    if (!m_bThumbnail) return;
    const ThumbnailGeometry geometry = ViewGeometry();
    // No page without a whole row of cells.
    if (!geometry.HasCells()) return;
    const int count = static_cast<int>(ListThumbnailPaths(SelectedFileIndex()).size());
    const int page = geometry.PreviousPage(m_nThumbPage, count);
    // No page to go back to: returning here saves reading all the pictures again.
    if (page == m_nThumbPage) return;
    m_nThumbPage = page;
    BuildThumbnailPage(1, m_bFullScreen ? 1 : 0);
}

void CKORVEXDlg::CheckResolutionChange(int index) {
    const int code = RecordingResolutionCode(index);
    // -1 means that no resolution is known yet, so the first call only records one.
    if (m_nLastResolution != -1 && code != m_nLastResolution && m_view1 != nullptr) m_view1->update();
    m_nLastResolution = code;
}

// Leaves the page for the recording or photo in the cell. A cell without one turns to the next
// page instead, as long as the page is up.
void CKORVEXDlg::OpenThumbnail(int cell, int redraw) {
    const int listRow = SelectedFileIndex();
    const ThumbnailGeometry geometry = ViewGeometry();
    if (geometry.CellSize() < 1) return;
    const QStringList paths = ListThumbnailPaths(listRow);
    const std::optional<int> index = geometry.IndexAt(cell, m_nThumbPage, static_cast<int>(paths.size()));
    if (!index) {
        if (m_bThumbnail) NextThumbnailPage();
        return;
    }
    m_bThumbnail = false;
    if (m_cSourceType == 'P') {
        m_strPhotoPath = paths[*index];
        // Resizes and full screen come back to this photo.
        m_FileIndx_Cur = *index + 1;
        UpdateGridScroll(*index, true);
        ShowCurrentPhoto();
        return;
    }
    // An empty image takes the page off the view, which then paints the engine's picture again.
    if (m_view1 != nullptr) m_view1->SetPageImage({});
    const int number = *index + 1;
    // m_FileIndx_Cur counts from 1, so index 4 is file 5. The file already open is only uncovered
    // and redrawn; RMPlayFile is not called for it again.
    if (number == m_FileIndx_Cur) {
        if (redraw != 0 && m_view1 != nullptr) m_view1->update();
        m_engine.RMRedrawVideo();
        return;
    }
    CheckResolutionChange(*index);
    StopForThumbnails();
    UpdateGridScroll(*index, true);
    m_engine.RMPlayFile(m_hPlayer, *index);
    if (m_view1 != nullptr) m_view1->update();
    m_engine.RMRedrawVideo();
    m_FileIndx_Cur = number;
}

void CKORVEXDlg::ShowCurrentPhoto() {
    if (m_bThumbnail || m_view1 == nullptr) return;
    // Other kinds (and a closed source): the view paints the engine's picture, which it keeps.
    if (m_cSourceType != 'P' || m_strPhotoPath.isEmpty() || m_strWorkState.isEmpty()) {
        m_view1->SetPageImage({});
        return;
    }
    const QSize client = m_view1->contentsRect().size();
    if (client.isEmpty()) return;
    if (m_photoViewPath != m_strPhotoPath || m_photoView.size() != client) {
        m_photoViewPath = m_strPhotoPath;
        m_photoView = LoadPhotoStretched(m_strPhotoPath, client);
        // A photo that cannot be read shows an empty view.
        if (m_photoView.isNull()) {
            m_photoView = QImage(client, QImage::Format_RGB32);
            m_photoView.fill(Qt::black);
        }
    }
    m_view1->SetPageImage(m_photoView);
}

void CKORVEXDlg::OnFullScreenChanged(int flag) {
    // Comes first because a new view size changes the cells per page: the page and cell must point
    // at the current file before either branch uses them.
    SyncThumbnailPage();
    if (!m_bThumbnail) {
        OpenThumbnail(m_nThumbCell, 1);
    } else {
        BuildThumbnailPage(1, flag);
    }
}

void CKORVEXDlg::SyncThumbnailPage() {
    const ThumbnailGeometry geometry = ViewGeometry();
    if (geometry.CellSize() <= 0 || m_FileIndx_Cur <= 0 || !geometry.HasCells()) return;
    // With 12 cells a page, file 30 is index 29: page 2, cell 5.
    m_nThumbPage = geometry.PageOf(m_FileIndx_Cur - 1);
    m_nThumbCell = geometry.CellOf(m_FileIndx_Cur - 1);
}

bool CKORVEXDlg::OpenPhotoSource(int row) {
    if (row < 0 || row >= m_SourcePaths.size()) return false;
    const QStringList chosen{m_SourcePaths[row]};
    // Checked before the reset, so a row without photos leaves the open source as it is.
    if (CountPhotos(chosen, 'P') == 0) return false;
    ResetSource();
    m_cSourceType = 'P';
    std::vector<RMFileInfo> infos;
    PhotoIteration walk;
    for (const RMFileInfo* info = walk.First(chosen, 'P'); info != nullptr; info = walk.Next()) infos.push_back(*info);
    // One index picks both the path here and the grid row, so this list must keep the order of the
    // records walked above.
    m_photoPaths = BuildPhotoList(chosen, 'P');
    PublishRecordTable(qlx::ui::BuildRecordTable(infos), row);
    UpdateControlState(kStateSourceOpened, 1);
    SetGridDate();
    // ResetSource cleared this state, and ShowCurrentPhoto shows no photo while it is empty.
    m_strWorkState = QString::fromLatin1(kWorkingState);
    m_bPaused = true;
    m_strPhotoPath.clear();
    m_nThumbPage = 0;
    m_nThumbCell = 0;
    m_bThumbnail = false;
    // Last, because the page depends on the source type, the photo list and the published rows set
    // above.
    ShowThumbnails(true, false);
    return true;
}

}  // namespace qlx::ui
