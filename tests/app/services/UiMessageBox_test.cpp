/*
 * Exercises the message box calls in two ways: with the Qt box, whose buttons a polling timer
 * presses, and with a recorder that answers from a script. The timer is started before the box is
 * asked for, because the asking call does not return until the box is answered.
 */
#include "app/services/UiMessageBox.h"

#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qlx::ui {
namespace {

using namespace std::chrono_literals;

// Presses the button with this text of the box that is open, once one is.
void PressWhenShown(const QString& text, QString* seenText, QString* seenTitle) {
    // Until a button matches, the timer keeps polling every 20 ms, so both strings must outlive
    // it.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, text, seenText, seenTitle] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        *seenText = box->text();
        *seenTitle = box->windowTitle();
        for (QAbstractButton* button : box->buttons()) {
            // Qt marks a button's shortcut letter with an ampersand; without it "&No" equals "No".
            if (button->text().remove(u'&') == text) {
                // Stopped before the click, so that it cannot answer a later box. It is still
                // inside its own timeout here, hence deleteLater instead of delete.
                timer->stop();
                timer->deleteLater();
                button->click();
                return;
            }
        }
    });
    timer->start(20);
}

TEST(UiMessageBox, TheQtBoxAnswersWithTheButtonPressedAlsoFromAWorker) {
    InstallQtMessageBoxSink();
    QString text;
    QString title;
    PressWhenShown(QStringLiteral("Cancel"), &text, &title);
    std::atomic<int> answer{0};
    // The value 0 means not answered yet. This thread must keep its event loop running until then,
    // so join comes only after the wait.
    std::thread worker([&] { answer = ShowMessageBox("Sure to delete it ?", "", MB_OKCANCEL | MB_ICONQUESTION); });
    ASSERT_TRUE(testing::WaitUntil([&] { return answer.load() != 0; }, 10s));
    worker.join();
    EXPECT_EQ(answer.load(), IDCANCEL);
    EXPECT_EQ(text, "Sure to delete it ?");
    EXPECT_EQ(title, kAppTitle) << "a box without caption carries the program's title";

    PressWhenShown(QStringLiteral("No"), &text, &title);
    EXPECT_EQ(UiMessageBox("Upload?", "Firmware", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(title, "Firmware");
    SetMessageBoxSink(nullptr);
}

TEST(UiMessageBox, TestsScriptTheAnswers) {
    testing::BoxRecorder boxes;
    boxes.SetAnswer(IDOK);
    EXPECT_EQ(UiMessageBox("text", "caption", MB_OKCANCEL), IDOK);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "caption");
    EXPECT_EQ(boxes.Boxes()[0].style, static_cast<unsigned>(MB_OKCANCEL));
}

}  // namespace
}  // namespace qlx::ui
