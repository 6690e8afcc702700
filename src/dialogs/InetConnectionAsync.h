#pragma once
// The internet check: keeps one flag, whether the map server can be reached, up
// to date while the map window lives. It runs on the UI thread as a small state
// machine (no thread, no lock): a check is one asynchronous connect of the
// connector, capped at kCheckCapMs. A success sets the flag kIntervalMs after
// the check, a failure clears it at once; the next check starts kIntervalMs
// after the last one ended. The destructor aborts a running check at once.

#include <QObject>
#include <QTimer>

#include <functional>
#include <future>
#include <memory>
#include <vector>

class QWidget;

namespace qlx::ui {

// One connection attempt at a time; done(ok) is called once per Start unless
// Abort came first.
class InetConnector {
public:
    virtual ~InetConnector() = default;
    virtual void Start(std::function<void(bool ok)> done) = 0;
    virtual void Abort() = 0;
};

// A connector that reaches nothing: every attempt fails at once (the default
// where no network may be used, such as the main window's tests).
std::unique_ptr<InetConnector> MakeOfflineConnector();

class CInetConnectionAsync : public QObject {
    Q_OBJECT

public:
    static constexpr int kCheckCapMs = 3000;
    static constexpr int kIntervalMs = 1000;
    static constexpr int kCheckOnceWaitMs = 4000;

    // Starts the first check at once.
    explicit CInetConnectionAsync(std::unique_ptr<InetConnector> connector, QObject* parent = nullptr);
    ~CInetConnectionAsync() override;
    CInetConnectionAsync(const CInetConnectionAsync&) = delete;
    CInetConnectionAsync& operator=(const CInetConnectionAsync&) = delete;

    // The map server was reachable at the last check.
    bool Connected() const { return m_connected; }

    // One check under the wait dialog (shown after a second), the flag set from
    // its result at once; waits at most kCheckOnceWaitMs. The flag after it.
    bool CheckOnce(QWidget* owner = nullptr);

signals:
    // A check ended (after the flag was cleared on failure; a success sets the
    // flag kIntervalMs later).
    void checkEnded(bool ok);
    // The flag changed.
    void connectedChanged(bool connected);

private:
    void StartCheck();
    void EndCheck(bool ok);
    void OnInterval();
    void SetConnected(bool connected);
    void AddWaiter(std::promise<void> waiter);

    std::unique_ptr<InetConnector> m_connector;
    QTimer m_cap;
    QTimer m_interval;
    bool m_connected = false;
    bool m_checking = false;
    bool m_lastOk = false;
    std::vector<std::promise<void>> m_waiters;
};

}  // namespace qlx::ui
