/*
 * Remembers each watched path with its storage root and tests them again whenever a parent
 * directory changes or the timer fires. Both signals lead to Check, which on the first missing
 * path ends the whole watch and posts one message; Watch has to be called again to resume.
 */
#include "app/window/SourceWatcher.h"

#include "platform/DebugLog.h"
#include "platform/WindowMessages.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace qlx::ui {

SourceWatcher::SourceWatcher(WindowHandle window, QObject* parent) : QObject(parent), m_window(std::move(window)) {
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &SourceWatcher::Check);
    connect(&m_fs, &QFileSystemWatcher::directoryChanged, this, &SourceWatcher::Check);
}

void SourceWatcher::Watch(const QStringList& paths) {
    Stop();
    for (const QString& path : paths) {
        if (path.isEmpty() || !QFileInfo::exists(path)) continue;
        m_watched.push_back({path, QStorageInfo(path).rootPath()});
        const QString parent = QFileInfo(path).absolutePath();
        // Paths in the same folder share one directory watch.
        if (!m_fs.directories().contains(parent)) m_fs.addPath(parent);
    }
    if (!m_watched.empty()) m_poll.start();
}

void SourceWatcher::Stop() {
    m_poll.stop();
    m_watched.clear();
    const QStringList dirs = m_fs.directories();
    if (!dirs.isEmpty()) m_fs.removePaths(dirs);
}

bool SourceWatcher::IsGone(const Watched& watched) {
    if (!QFileInfo::exists(watched.path)) return true;
    // An unmounted drive leaves its mount point behind, on another file system.
    return QStorageInfo(watched.path).rootPath() != watched.storageRoot;
}

void SourceWatcher::Check() {
    for (const Watched& watched : m_watched) {
        if (IsGone(watched)) {
            KV_TRACE("source gone: %s\n", watched.path.toLocal8Bit().constData());
            // Stop destroys the element that watched refers to, so the trace comes first and the
            // loop must return. Stopping before the post also keeps later signals from reporting
            // the same loss again.
            Stop();
            m_window.Post(WM_KV_CARD_REMOVED);
            return;
        }
    }
}

}  // namespace qlx::ui
