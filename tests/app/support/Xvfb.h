#pragma once
// A private X server for the screenshot tests: Xvfb on a free display.

#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <filesystem>

#include <memory>

namespace qlx::ui::testing {

class Xvfb {
public:
    // False from Start when the server is not installed.
    static bool Available();

    Xvfb() = default;
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Starts a server with one screen of size; false when none could be started.
    bool Start(QSize size);
    QString Display() const { return m_display; }
    // Takes a screenshot of the whole screen into path (ImageMagick's import).
    bool Screenshot(const QString& path) const;
    // The environment of a test run as a child on this server: the xcb platform,
    // the display, runtime as its runtime folder, and one suppression file (in
    // runtime) for the buffers the X, D-Bus and movie libraries keep until exit.
    QStringList ChildEnvironment(const std::filesystem::path& runtime) const;

private:
    std::unique_ptr<QProcess> m_server;
    QString m_display;
};

}  // namespace qlx::ui::testing
