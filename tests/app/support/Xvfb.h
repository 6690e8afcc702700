#pragma once
// A private X server for the screenshot tests: Xvfb on a free display.

#include <QProcess>
#include <QSize>
#include <QString>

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

private:
    std::unique_ptr<QProcess> m_server;
    QString m_display;
};

}  // namespace qlx::ui::testing
