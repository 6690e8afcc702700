/*
 * Keeps one reachability flag fresh by repeating a connect attempt. StartCheck arms the cap timer
 * and the connector, whichever answers first lands in EndCheck, and the interval timer then leads
 * through OnInterval into the next check. CheckOnce uses the same loop: it queues a promise that
 * EndCheck fulfils.
 */
#include "dialogs/InetConnectionAsync.h"

#include "app/controls/WaitDialog.h"
#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/services/UiThread.h"

#include <chrono>

namespace qlx::ui {

namespace {

class OfflineConnector : public InetConnector {
public:
    // Answers inside Start, so EndCheck has run before StartCheck returns.
    void Start(std::function<void(bool ok)> done) override { done(false); }
    void Abort() override {}
};

}  // namespace

std::unique_ptr<InetConnector> MakeOfflineConnector() { return std::make_unique<OfflineConnector>(); }

CInetConnectionAsync::CInetConnectionAsync(std::unique_ptr<InetConnector> connector, QObject* parent)
    : QObject(parent), m_connector(std::move(connector)) {
    // A coarse timer may fire several percent early: the cap is precise.
    m_cap.setSingleShot(true);
    m_cap.setTimerType(Qt::PreciseTimer);
    m_cap.setInterval(kCheckCapMs);
    connect(&m_cap, &QTimer::timeout, this, [this] {
        m_connector->Abort();
        EndCheck(false);
    });
    m_interval.setSingleShot(true);
    m_interval.setInterval(kIntervalMs);
    connect(&m_interval, &QTimer::timeout, this, &CInetConnectionAsync::OnInterval);
    // Comes last because an answer from inside Start needs both timers set up.
    StartCheck();
}

CInetConnectionAsync::~CInetConnectionAsync() {
    m_cap.stop();
    m_interval.stop();
    // The done callback captures this, so the attempt must end before the members go.
    m_connector->Abort();
}

void CInetConnectionAsync::StartCheck() {
    m_interval.stop();
    // Set before Start: EndCheck would drop an immediate answer, and a cap armed afterwards would
    // keep running.
    m_checking = true;
    m_cap.start();
    // A connector may answer at once (inside Start).
    m_connector->Start([this](bool ok) { EndCheck(ok); });
}

void CInetConnectionAsync::EndCheck(bool ok) {
    // The answer and the cap can both arrive; the later one stops here.
    if (!m_checking) {
        return;
    }
    m_checking = false;
    m_cap.stop();
    // With nobody waiting, a success is only noted: a check answered at 200 ms sets the flag at
    // 1200 ms, in OnInterval.
    m_lastOk = ok;
    if (!m_waiters.empty()) {
        // CheckOnce takes the result at once.
        SetConnected(ok);
        for (std::promise<void>& waiter : m_waiters) {
            waiter.set_value();
        }
        m_waiters.clear();
    } else if (!ok) {
        SetConnected(false);
    }
    m_interval.start();
    emit checkEnded(ok);
}

void CInetConnectionAsync::OnInterval() {
    if (m_lastOk) {
        SetConnected(true);
    }
    StartCheck();
}

void CInetConnectionAsync::SetConnected(bool connected) {
    if (m_connected == connected) {
        return;
    }
    m_connected = connected;
    emit connectedChanged(connected);
}

// Joins a running check, or cuts the pause short and starts one.
void CInetConnectionAsync::AddWaiter(std::promise<void> waiter) {
    m_waiters.push_back(std::move(waiter));
    if (!m_checking) {
        StartCheck();
    }
}

bool CInetConnectionAsync::CheckOnce(QWidget* owner) {
    CWaitDialog wait;
    if (owner != nullptr) {
        wait.SetOwnerWindow(owner);
    }
    wait.m_strText = LoadLangString(IDS_PLEASE_WAIT);
    wait.Run(
        [](CWaitDialog* dlg) {
            auto* self = static_cast<CInetConnectionAsync*>(dlg->GetParam());
            std::promise<void> waiter;
            // Taken before the promise is moved away.
            std::future<void> ended = waiter.get_future();
            ui([self, &waiter] { self->AddWaiter(std::move(waiter)); });
            // The wait outlasts the 3000 ms cap by a second, so a silent server still ends the
            // check first.
            ended.wait_for(std::chrono::milliseconds(kCheckOnceWaitMs));
            dlg->m_nResult = 1;
        },
        this, 0, 1);
    return m_connected;
}

}  // namespace qlx::ui
