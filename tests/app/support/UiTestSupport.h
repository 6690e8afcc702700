#pragma once
// Helpers of the user-interface tests: a recording message-box sink, waiting
// with the event loop turning, running this test program again with another
// environment.

#include "platform/MessageBox.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qlx::ui::testing {

// Records every box and answers with a fixed button (the default one unless set).
class BoxRecorder {
public:
    BoxRecorder();
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    void SetAnswer(int answer) { m_answer = answer; }
    std::vector<MessageBoxRequest> Boxes() const;
    std::size_t Count() const;

private:
    mutable std::mutex m_lock;
    std::vector<MessageBoxRequest> m_boxes;
    int m_answer = 0;
};

// Turns the event loop until done() holds or the time is up; done()'s last value.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Turns the event loop for this long.
void Pump(std::chrono::milliseconds duration);

struct ChildResult {
    int exitCode = -1;
    QString output;
};
// Runs this test program with a gtest filter and extra environment entries.
ChildResult RunSelf(const QString& filter, const QStringList& environment, int timeoutMs = 60000);

// Runs the tests of main(): a QApplication on the offscreen platform (see
// UiTestMain.cpp), then every test; the tests' exit code.
int RunUiTests(int argc, char** argv);

// The folder of the build's test artifacts (screenshots), made when missing.
std::string ArtifactFolder();

}  // namespace qlx::ui::testing
