// The internet check against loopback servers: one that is up, goes down and
// comes back, a closed port, and one that never answers.

#include "MapTestSupport.h"
#include "UiTestSupport.h"

#include "dialogs/InetConnectionAsync.h"
#include "dialogs/TcpInetConnector.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qlx::ui {
namespace {

using namespace std::chrono_literals;

// Runs the connection check against real loopback sockets and compares its results, its flag and
// its timing. CheckOn builds a check for one port, and NextCheck waits for the end of a background
// check that no test has to start. The tests then read Connected(), which follows a success with a
// delay and a failure at once, or call CheckOnce(), which gives its result directly.
std::unique_ptr<CInetConnectionAsync> CheckOn(std::uint16_t port) {
    return std::make_unique<CInetConnectionAsync>(std::make_unique<TcpInetConnector>(QStringLiteral("127.0.0.1"), port));
}

// The next end of a check and its result.
std::optional<bool> NextCheck(CInetConnectionAsync& check, std::chrono::milliseconds timeout = 8s) {
    // Stays empty if no check ends in time. An empty optional equals neither true nor false, so
    // the callers' ASSERT_EQ also catches a timeout.
    std::optional<bool> result;
    const QMetaObject::Connection connection =
        QObject::connect(&check, &CInetConnectionAsync::checkEnded, [&result](bool ok) { result = ok; });
    testing::WaitUntil([&] { return result.has_value(); }, timeout);
    // The lambda writes to a local by reference, so it must be cut off before the return, or a
    // later check would write to a variable that is gone.
    QObject::disconnect(connection);
    return result;
}

TEST(InetConnectionAsync, FollowsAServerThatGoesDownAndComesBack) {
    testing::StubMapServer server;
    ASSERT_TRUE(server.Start());
    const std::uint16_t port = server.Port();
    auto check = CheckOn(port);
    EXPECT_FALSE(check->Connected()) << "not reachable until a check succeeded";

    ASSERT_EQ(NextCheck(*check), std::optional<bool>(true));
    QElapsedTimer sinceCheck;
    sinceCheck.start();
    EXPECT_FALSE(check->Connected()) << "a success counts a second after its check";
    ASSERT_TRUE(testing::WaitUntil([&] { return check->Connected(); }, 3s));
    // 900 and not 1000, because the timer starts only after the wait has noticed the signal.
    EXPECT_GE(sinceCheck.elapsed(), 900);

    server.Stop();
    std::optional<bool> result;
    // A check already under way when the server stops may still end with true. Such results are
    // skipped; the loop ends on false, or on an empty result after a timeout, which the assertion
    // below rejects.
    while ((result = NextCheck(*check)) == std::optional<bool>(true)) {
    }
    ASSERT_EQ(result, std::optional<bool>(false));
    EXPECT_FALSE(check->Connected()) << "a failure counts at once";

    ASSERT_TRUE(server.Start(port));
    ASSERT_TRUE(testing::WaitUntil([&] { return check->Connected(); }, 5s)) << "up again";
}

TEST(InetConnectionAsync, ClosedPortFailsAtOnce) {
    auto check = CheckOn(testing::ClosedPort());
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(NextCheck(*check), std::optional<bool>(false));
    EXPECT_LT(timer.elapsed(), CInetConnectionAsync::kCheckCapMs);
    EXPECT_FALSE(check->Connected());
}

TEST(InetConnectionAsync, NeverAnsweringServerEndsTheCheckAtTheCapAndCloseIsPrompt) {
    testing::NeverAnsweringPort silent;
    ASSERT_TRUE(silent.Ok());
    auto check = CheckOn(silent.Port());
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(NextCheck(*check), std::optional<bool>(false));
    const qint64 took = timer.elapsed();
    // The accepted window is 300 ms either side of 3 s.
    EXPECT_GE(took, 2700);
    EXPECT_LE(took, 3300);

    // Into the next check, which hangs again, then close.
    testing::Pump(1500ms);
    // Times the destructor alone, which has to abandon the hanging check instead of waiting for
    // its cap.
    QElapsedTimer closing;
    closing.start();
    check.reset();
    EXPECT_LT(closing.elapsed(), 50);
}

TEST(InetConnectionAsync, CheckOnceSetsTheFlagAtOnce) {
    testing::StubMapServer server;
    ASSERT_TRUE(server.Start());
    auto check = CheckOn(server.Port());
    EXPECT_TRUE(check->CheckOnce());
    EXPECT_TRUE(check->Connected());

    auto down = CheckOn(testing::ClosedPort());
    EXPECT_FALSE(down->CheckOnce());
}

TEST(InetConnectionAsync, CheckOnceWaitsNoLongerThanItsLimit) {
    testing::NeverAnsweringPort silent;
    ASSERT_TRUE(silent.Ok());
    auto check = CheckOn(silent.Port());
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(check->CheckOnce());
    EXPECT_LE(timer.elapsed(), CInetConnectionAsync::kCheckOnceWaitMs + 500);
}

}  // namespace
}  // namespace qlx::ui
