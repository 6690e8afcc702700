#pragma once
// Only one viewer runs per user: a lock file and a local socket in the user's
// runtime folder, both named after the program's mutex ("PLM4085"). A second
// start that finds the lock held asks the running copy through the socket to
// bring its window to the front, and ends. A lock left by a copy that was
// killed counts as free. When the lock cannot be made at all, start-up goes on.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace qlx::ui {

inline constexpr const char* kSingleInstanceName = "PLM4085";

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // folder: where the lock and the socket live (the runtime folder by default).
    explicit SingleInstance(QString folder = {});
    ~SingleInstance() override;

    // False when another copy runs (after asking it to come to the front).
    bool CheckSingleInstance();
    // Called on the UI thread when a later copy asks for the window.
    void SetRaiseHandler(std::function<void()> handler) { m_raise = std::move(handler); }
    void Close();

    QString LockPath() const;
    QString ServerPath() const;

private:
    void OnConnection();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    std::function<void()> m_raise;
};

// The folder of the lock and the socket: $XDG_RUNTIME_DIR, else Qt's runtime folder.
QString RuntimeFolder();

}  // namespace qlx::ui
