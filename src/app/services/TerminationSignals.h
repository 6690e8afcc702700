#pragma once
// SIGTERM and SIGINT as a request to close the window: the handler only writes
// a byte into a self-pipe; a socket notifier on the user-interface thread reads
// it and emits closeRequested. One instance at a time owns the two signals; its
// destructor gives back the handlers that were there before.

#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

namespace qlx::ui {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or the handlers could not be set up (the signals keep
    // their default action then).
    bool IsInstalled() const { return m_installed; }

signals:
    void closeRequested(int signal);

private:
    void OnReadable();

    int m_readFd = -1;
    int m_writeFd = -1;
    bool m_installed = false;
    struct sigaction m_oldTerm {};
    struct sigaction m_oldInt {};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace qlx::ui
