/*
 * Checks the wait box that runs a job while the UI stays alive, and the message link through which
 * other threads reach a window. Run, called on the UI thread, turns an event loop until the job
 * ends, so timers set beforehand and messages or ui() hops from the job are served inside the
 * call. The job leaves its answer in m_nResult, which Run returns.
 */
#include "app/controls/WaitDialog.h"

#include "app/services/QtMessageTarget.h"
#include "app/services/UiThread.h"

#include "UiTestSupport.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qlx::ui {
namespace {

using namespace std::chrono_literals;

TEST(WaitDialog, AShortJobNeverShowsTheBox) {
    CWaitDialog wait;
    wait.m_strText = QStringLiteral("please wait...");
    int param = 41;
    const int result = wait.Run(
        [](CWaitDialog* dlg) {
            std::this_thread::sleep_for(200ms);
            // GetParam gives back Run's second argument untyped, so the cast must match the int
            // passed in. That local stays alive because Run returns only after the job, with 41 +
            // 1 = 42.
            dlg->m_nResult = *static_cast<int*>(dlg->GetParam()) + 1;
        },
        &param, 100, 0);
    EXPECT_EQ(result, 42);
    EXPECT_FALSE(wait.WasShown());
    EXPECT_FALSE(wait.isVisible());
}

TEST(WaitDialog, ALongJobShowsTheBoxAfterOneSecond) {
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    owner.show();
    CWaitDialog wait;
    wait.SetOwnerWindow(&owner);
    wait.m_strText = QStringLiteral("please wait...");
    // Both flags start at the opposite of what is expected, so a timer that never fires fails the
    // test.
    std::atomic<bool> shownAtHalf{true};
    std::atomic<bool> shownAtOneAndHalf{false};
    QRect where;
    // Sampled on the UI thread while the loop turns.
    QTimer::singleShot(500, [&] { shownAtHalf = wait.isVisible(); });
    // Half a second past the one-second limit and well before the job ends. The position is taken
    // here because the box is closed once Run returns.
    QTimer::singleShot(1500, [&] {
        shownAtOneAndHalf = wait.isVisible();
        where = wait.geometry();
    });
    QElapsedTimer clock;
    clock.start();
    const int result = wait.Run([](CWaitDialog*) { std::this_thread::sleep_for(3s); }, nullptr, 100, 0);
    EXPECT_GE(clock.elapsed(), 3000);
    EXPECT_EQ(result, 0) << "a job that leaves no result gives 0";
    EXPECT_FALSE(shownAtHalf);
    EXPECT_TRUE(shownAtOneAndHalf);
    EXPECT_TRUE(wait.WasShown());
    EXPECT_EQ(where.center(), owner.frameGeometry().center()) << "centred over the main window";
    EXPECT_FALSE(wait.isVisible()) << "closed when the job ended";
}

TEST(WaitDialog, MessagesAreHandledAndInputHeldWhileTheJobRuns) {
    QWidget owner;
    auto* edit = new QLineEdit(&owner);
    owner.show();
    std::vector<unsigned> handled;
    KvWindowLink link(&owner, [&](const WindowMessage& m) {
        handled.push_back(m.message);
        return 0;
    });
    // The owner routes its KvEvents through the link.
    struct Router : QObject {
        KvWindowLink* link;
        bool eventFilter(QObject*, QEvent* e) override { return link->Dispatch(e); }
    } router;
    router.link = &link;
    owner.installEventFilter(&router);

    CWaitDialog wait;
    wait.SetOwnerWindow(&owner);
    const WindowHandle handle = link.Handle();
    std::atomic<int> hopResult{0};
    QTimer::singleShot(100, [&] { QTest::keyClicks(edit, "typed"); });
    wait.Run(
        [&](CWaitDialog*) {
            // Posted from the job thread: delivered while the loop turns, in order.
            for (unsigned i = 0; i < 5; ++i) {
                handle.Post(7000 + i);
            }
            // A blocking hop onto the UI thread returns its value.
            hopResult = ui([&] {
                AssertGuiThread("test");
                return 7;
            });
            // Keeps the job alive past the 100 ms timer, so the typing falls inside the wait and
            // there is input to hold back.
            std::this_thread::sleep_for(400ms);
        },
        nullptr, 100, 0);
    EXPECT_EQ(handled, (std::vector<unsigned>{7000, 7001, 7002, 7003, 7004}));
    EXPECT_EQ(hopResult.load(), 7);
    EXPECT_TRUE(edit->text().isEmpty()) << "typing into the main window is held";
    QTest::keyClicks(edit, "later");
    EXPECT_EQ(edit->text(), "later");
}

TEST(WaitDialog, EscAndEnterDoNotCloseTheBox) {
    CWaitDialog wait;
    // At 1.2 s the box is already up, and the job still has 0.6 s to go. A key that closed the box
    // and ended Run would show as less than 1800 ms.
    QTimer::singleShot(1200, [&] {
        QTest::keyClick(&wait, Qt::Key_Escape);
        QTest::keyClick(&wait, Qt::Key_Return);
    });
    QElapsedTimer clock;
    clock.start();
    wait.Run([](CWaitDialog*) { std::this_thread::sleep_for(1800ms); }, nullptr, 100, 0);
    EXPECT_GE(clock.elapsed(), 1800);
    EXPECT_TRUE(wait.CancelRequested()) << "Esc only asks the job to cancel";
}

TEST(WaitDialog, OffTheUiThreadTheJobRunsInline) {
    int result = -1;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // A widget has to be made and deleted on the UI thread, so the worker hops there for both
        // and calls only Run itself.
        CWaitDialog* dialog = ui([] { return new CWaitDialog; });
        result = dialog->Run([](CWaitDialog* d) { d->m_nResult = 5; }, nullptr, 100, 0);
        ui([dialog] { delete dialog; });
        done = true;
    });
    // The UI thread keeps turning until the worker's last hop is served.
    ASSERT_TRUE(testing::WaitUntil([&] { return done.load(); }, 5s));
    // Joining any earlier would hang, because the worker waits in ui() for this thread to turn its
    // loop.
    worker.join();
    EXPECT_EQ(result, 5);
}

TEST(KvMessageTarget, SendWaitsForTheHandlerAndCloseReleasesSenders) {
    QObject receiver;
    KvWindowLink link(&receiver, [](const WindowMessage& m) { return static_cast<intptr_t>(m.lParam * 2); });
    struct Router : QObject {
        KvWindowLink* link;
        bool eventFilter(QObject*, QEvent* e) override { return link->Dispatch(e); }
    } router;
    router.link = &link;
    receiver.installEventFilter(&router);
    // On the UI thread the handler runs at once.
    EXPECT_EQ(link.Handle().Send(1, 0, 21), 42);
    // The handler doubles lParam, so its answers are even and -1 can only mean that none has come
    // yet.
    std::atomic<intptr_t> answer{-1};
    std::thread sender([&] { answer = link.Handle().Send(1, 0, 5); });
    ASSERT_TRUE(testing::WaitUntil([&] { return answer.load() != -1; }, 5s));
    sender.join();
    EXPECT_EQ(answer.load(), 10);

    // A sender waiting when the window closes gets 0; later posts fail.
    std::atomic<intptr_t> late{-1};
    std::thread blocked([&] { late = link.Handle().Send(1, 0, 9); });
    // Sleeping handles no events, so the message stays unanswered. The 0 expected below therefore
    // comes from Close; the handler would have given 18.
    std::this_thread::sleep_for(100ms);
    link.Close();
    blocked.join();
    EXPECT_EQ(late.load(), 0);
    EXPECT_FALSE(link.Handle().Post(2));
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace qlx::ui
