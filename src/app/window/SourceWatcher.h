#pragma once
// Notices that an open folder or file source went away: its folder removed or
// the drive it sits on unmounted. A folder source has no presence thread in the
// engine, so this watcher posts WM_KV_CARD_REMOVED to the window once, as the
// card-presence thread does for a card.
//
// UI thread only: a file-system watcher on each path's parent reacts at once,
// a one-second poll catches what the watcher cannot see (an unmounted drive).

#include "platform/WindowHandle.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace qlx::ui {

class SourceWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr int kPollMs = 1000;

    explicit SourceWatcher(WindowHandle window, QObject* parent = nullptr);

    // Watches these paths (folders or files; empty entries are passed over)
    // instead of the former ones.
    void Watch(const QStringList& paths);
    void Stop();
    bool IsWatching() const { return !m_watched.empty(); }

private:
    struct Watched {
        QString path;
        QString storageRoot;  // the mount point the path sat on when watching began
    };
    void Check();
    static bool IsGone(const Watched& watched);

    WindowHandle m_window;
    std::vector<Watched> m_watched;
    QFileSystemWatcher m_fs;
    QTimer m_poll;
};

}  // namespace qlx::ui
