// The main window's snapshots: the video picture, which the engine writes and
// reports with WM_KV_SNAPSHOT_DONE, or in view mode 0 the open side window,
// which the window captures itself; then the EXIF tags of the shown frame.

#include "app/window/KORVEXDlg.h"

#include "app/controls/ColorCStatic.h"
#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/services/UiMessageBox.h"
#include "app/window/SnapshotJpegWriter.h"
#include "engine/rm/SnapshotNames.h"
#include "platform/WindowMessages.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace qlx::ui {
namespace {

constexpr unsigned kIdsSaveFileError = 305;  // "Save file error!!"
constexpr unsigned kIdsOverwrite = 356;      // "Sure to overwrite?"

QString ChooseSnapshotFile(QWidget* parent, const QString& defaultName) {
    // No default suffix: the name goes on as typed.
    return QFileDialog::getSaveFileName(parent, QString(), defaultName, QStringLiteral("Files(*.jpg)"));
}

QString SnapshotPathText(const QString& chosen) {
    return QString::fromStdString(SnapshotFilePath(chosen.toStdString()).string());
}

void ShowSaveError() { UiMessageBox(LoadLangString(kIdsSaveFileError), QString(), MB_ICONINFORMATION, nullptr); }

// Disables the window for the question and enables it again.
class DisabledWhile {
public:
    explicit DisabledWhile(QWidget* window) : m_window(window) { m_window->setEnabled(false); }
    ~DisabledWhile() { m_window->setEnabled(true); }
    DisabledWhile(const DisabledWhile&) = delete;
    DisabledWhile& operator=(const DisabledWhile&) = delete;

private:
    QWidget* m_window;
};

}  // namespace

QString CKORVEXDlg::MakeSnapshotName() const {
    QString suffix;
    if (m_nViewMode == 0 && m_nSideWindows == 1) {
        suffix = QStringLiteral("sensor");
    } else if (m_nViewMode == 0 && m_nSideWindows == 2) {
        suffix = QStringLiteral("map");
    }
    return QString::asprintf("snapshot-%03d-%03d-%06d-", m_nListSel + 1, m_FileIndx_Cur, std::max(0, m_nPlayPos)) +
           suffix + QStringLiteral(".jpg");
}

void CKORVEXDlg::SaveSnapshot() {
    m_bPausedBefore = m_bPaused;
    const bool wasPlaying = m_engine.RMIsPlaying(m_hPlayer);
    if (wasPlaying) OnPause();
    if (m_map != nullptr) m_map->SetRecordings({0, m_nLastRecord + 1, m_FileIndx_Cur});
    {
        const DisabledWhile disabled(this);
        const SaveChooser chooser = m_saveChooser ? m_saveChooser : SaveChooser(&ChooseSnapshotFile);
        const QString chosen = chooser(this, MakeSnapshotName());
        const QString path = chosen.isEmpty() ? QString() : SnapshotPathText(chosen);
        const bool save = !path.isEmpty() && (!QFileInfo::exists(path) ||
                                              UiMessageBox(LoadLangString(kIdsOverwrite), QString(),
                                                           MB_OKCANCEL | MB_ICONQUESTION, this) == IDOK);
        if (save && m_nViewMode == 0 && m_nSideWindows != 0) {
            StartWindowSnapshot(path);
        } else if (save) {
            RequestVideoSnapshot(path);
        }
    }
    if (wasPlaying && m_bPaused) OnPause();
    if (m_view1 != nullptr) m_view1->update();
    m_engine.RMRedrawVideo();
}

void CKORVEXDlg::RequestVideoSnapshot(const QString& path) {
    if (m_engine.RMSnapShot(m_hPlayer, path.toStdString()) == 0) {
        // A request still pending, or no picture to take.
        ShowSaveError();
        return;
    }
    m_strVideoSnapshotPath = path;
    // The tags of the frame the engine is about to save; only a fix adds them.
    m_videoSnapshotExif = SnapshotExif(true);
    SetTimer(kSnapshotWaitTimer, kSnapshotWaitMs);
}

intptr_t CKORVEXDlg::OnSnapshotDone(const WindowMessage& message) {
    const auto* written = PayloadOf<std::filesystem::path>(message);
    if (written == nullptr || m_strVideoSnapshotPath.isEmpty() ||
        QString::fromStdString(written->string()) != m_strVideoSnapshotPath) {
        return 0;  // another channel's copy, or one given up already
    }
    KillTimer(kSnapshotWaitTimer);
    const QString path = m_strVideoSnapshotPath;
    m_strVideoSnapshotPath.clear();
    const bool tag = m_videoSnapshotExif.hasFix;
    if (message.lParam == 0 || (tag && !SaveSnapshotJpeg(m_videoSnapshotExif, path.toStdString(), m_bSpeedMph))) {
        ShowSaveError();
    }
    return 0;
}

void CKORVEXDlg::OnSnapshotWaitTimer() {
    KillTimer(kSnapshotWaitTimer);
    if (m_strVideoSnapshotPath.isEmpty()) return;
    m_engine.RMCancelSnapShot();
    m_strVideoSnapshotPath.clear();
    ShowSaveError();
}

void CKORVEXDlg::StartWindowSnapshot(const QString& path) {
    m_strSnapshotPath = path;
    SetTimer(kSnapshotTimer, 500);
}

void CKORVEXDlg::OnSnapshotTimer() {
    // One try: a failure is said once, not every half second.
    KillTimer(kSnapshotTimer);
    const QString path = m_strSnapshotPath;
    m_strSnapshotPath.clear();
    // A window has no frame of its own: its tags carry the date only.
    if (!SaveSideWindowSnapshot(path) || !WriteSnapshotExif(path, false)) ShowSaveError();
}

bool CKORVEXDlg::SaveSideWindowSnapshot(const QString& path) {
    QWidget* window = nullptr;
    if (m_nSideWindows == 1) {
        window = m_pGSensorDlg.data();
    } else if (m_nSideWindows == 2) {
        window = m_pMapDlg.data();
    }
    if (window == nullptr || path.isEmpty()) return false;
    const QImage picture = window->grab().toImage();
    if (picture.isNull()) return false;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    if (!writer.write(picture)) return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size() && file.commit();
}

bool CKORVEXDlg::WriteSnapshotExif(const QString& path, bool withGps) {
    return SaveSnapshotJpeg(SnapshotExif(withGps), path.toStdString(), m_bSpeedMph);
}

SnapshotExifInfo CKORVEXDlg::SnapshotExif(bool withGps) const {
    SnapshotExifInfo info;
    if (m_FileIndx_Cur >= 1 && m_FileIndx_Cur <= static_cast<int>(m_recordTable.entries.size())) {
        const RecTableEntry& row = m_recordTable.entries[static_cast<std::size_t>(m_FileIndx_Cur - 1)];
        // Without a frame rate the position gives no seconds.
        info.time = row.StartTime + (row.FrameRate > 0 ? std::max(0, m_nPlayPos) / row.FrameRate : 0);
    }
    if (withGps) {
        info.hasFix = m_CurGps.valid == 1;
        info.latitude = m_CurGps.latitude;
        info.longitude = m_CurGps.longitude;
        info.speed = m_CurGps.speed;
        info.heading = m_CurGps.heading;
    }
    return info;
}

}  // namespace qlx::ui
