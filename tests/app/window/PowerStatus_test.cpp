// A change of the power source closes the open source: a private bus with a
// test service in UPower's place; without the service nothing happens.

#include "app/services/PowerStatus.h"

#include "app/services/UiThread.h"

#include "platform/WindowMessages.h"

#include "GpsWindowFixture.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTreeWidget>

#include <chrono>

namespace qlx::ui {
namespace {

using namespace std::chrono_literals;
using testing::GpsWindowTest;

// Used both as the bus name of the service and as the interface name inside the change signal.
const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kPath = QStringLiteral("/org/freedesktop/UPower");

// A bus of its own for the test: dbus-daemon with the session configuration.
class PrivateBus {
public:
    // The address stays empty if dbus-daemon is not installed, does not start or prints nothing
    // within five seconds. The fixture takes that as the sign to skip.
    PrivateBus() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
        // --print-address writes the address to standard output, where it is read below. --nofork
        // keeps the daemon as the direct child, so that kill reaches it.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        if (!m_daemon.waitForStarted(5000)) return;
        // Goes on after an empty line and gives up when no more output comes in time.
        while (m_address.isEmpty() && m_daemon.waitForReadyRead(5000)) {
            m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        // The wait lets the process end before QProcess is destroyed. If the daemon did not start,
        // both calls have nothing to do.
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    const QString& Address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

// UPower's OnBattery property, answered and signalled as UPower does.
class FakeUPower final : public QDBusVirtualObject {
public:
    bool onBattery = false;

    // A pure virtual function that must exist; no interface description is offered.
    QString introspect(const QString&) const override { return {}; }
    // Get carries the interface and the property name, so argument 1 is the property. value(1)
    // gives an empty variant when it is missing, and such a call is turned down like any other;
    // false tells Qt the message was not handled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("Get") || message.arguments().value(1).toString() != "OnBattery") {
            return false;
        }
        // Get is defined to return a variant, so the bool is wrapped in QDBusVariant and not sent
        // bare.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(onBattery))));
        return true;
    }
    // The stored value changes before the signal goes out, so a Get made in answer to it reads the
    // new state.
    void Change(const QDBusConnection& connection, bool value) {
        onBattery = value;
        QDBusMessage signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // PropertiesChanged carries the interface, the changed values and the names of properties
        // invalidated without a value, in this order.
        signal << kUPower << QVariantMap{{QStringLiteral("OnBattery"), value}} << QStringList{};
        connection.send(signal);
    }
};

class PowerStatusTest : public GpsWindowTest {
protected:
    void SetUp() override {
        GpsWindowTest::SetUp();
        // The base is set up first; a skip in SetUp keeps the test body from running.
        if (bus.Address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    }
    // Starts the watch and waits for UPower's answer or its absence.
    bool Watch(CKORVEXDlg& dlg) {
        dlg.WatchPowerStatus(bus.Address());
        PowerStatus* power = dlg.PowerWatch();
        bool done = false;
        bool ok = false;
        // Connected after the watch has begun, so the answer has to come later, while WaitUntil
        // runs.
        QObject::connect(power, &PowerStatus::answered, [&](bool answer) {
            done = true;
            ok = answer;
        });
        EXPECT_TRUE(power->IsConnected());
        EXPECT_TRUE(testing::WaitUntil([&] { return done; }, 10s));
        return ok;
    }

    PrivateBus bus;
};

TEST_F(PowerStatusTest, AChangeBetweenMainsAndBatteryClosesTheSource) {
    QDBusConnection service = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("upower-test"));
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(service.registerService(kUPower));
    FakeUPower upower;
    // Name and object are both in place before the window starts its watch, so its first question
    // finds them.
    ASSERT_TRUE(service.registerVirtualObject(kPath, &upower));
    {
        const auto dlg = OpenWindow();
        ASSERT_EQ(dlg->WorkState(), QStringLiteral("Working"));
        ASSERT_TRUE(Watch(*dlg));
        EXPECT_EQ(dlg->PowerWatch()->OnBattery(), false);
        // Marks the end of the call log, so that the RMCloseFile found below was caused by the
        // change and not by opening the window.
        const std::size_t mark = engine.calls.size();
        upower.Change(service, true);
        ASSERT_TRUE(testing::WaitUntil([&] { return dlg->WorkState().isEmpty(); }, 10s));
        const auto since = engine.CallsSince(mark);
        EXPECT_NE(std::find(since.begin(), since.end(), "RMCloseFile"), since.end());
        EXPECT_EQ(dlg->FileListWidget()->topLevelItemCount(), 0);
        EXPECT_EQ(dlg->CurrentFileNumber(), 0);
    }
    // The object is a local, so it is taken off the bus before it is destroyed. The named
    // connection is dropped as well, since Qt keeps it by name.
    service.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("upower-test"));
}

TEST_F(PowerStatusTest, WithoutUPowerNothingHappens) {
    const auto dlg = OpenWindow();
    EXPECT_FALSE(Watch(*dlg));
    // No value at all, which differs from false: mains power is not assumed when nobody answers.
    EXPECT_FALSE(dlg->PowerWatch()->OnBattery().has_value());
    EXPECT_EQ(dlg->WorkState(), QStringLiteral("Working"));
    EXPECT_EQ(dlg->CurrentFileNumber(), 1);
}

// Needs no bus, as the test calls OnPowerBroadcast itself.
class PowerChange : public GpsWindowTest {};

TEST_F(PowerChange, WaitsForTheEndOfARunningJob) {
    const auto dlg = OpenWindow();
    // Starts as false, so the test also fails if the job's inner function does not run.
    bool workingAfterTheChange = false;
    dlg->RunWaitJob([&](CWaitDialog*) {
        ui([&] {
            dlg->OnPowerBroadcast();
            // Read right after the broadcast, inside the job: the source must still be open at
            // that point, and it closes once the job is over.
            workingAfterTheChange = dlg->WorkState() == QStringLiteral("Working");
        });
    });
    EXPECT_TRUE(workingAfterTheChange);
    ASSERT_TRUE(testing::WaitUntil([&] { return dlg->WorkState().isEmpty(); }, 10s));
    EXPECT_EQ(dlg->FileListWidget()->topLevelItemCount(), 0);
}

}  // namespace
}  // namespace qlx::ui
