#pragma once
// The "please wait..." box that runs one long job on a worker thread while the
// user-interface thread turns a local event loop.
//
// The job gets the dialog, takes its parameter from it and leaves its result in
// m_nResult. The box shows itself only when the job lasts longer than one second.
// The message boxes the job shows without an owner are owned by the wait box and
// stay above it.
// Meanwhile the main window receives its messages as usual (the loop dispatches
// everything, also the jobs' blocking hops onto the UI thread), but user input
// to it is dropped, so that no second operation starts under the job. Called off
// the UI thread, Run executes the job inline.

#include "app/services/QtMessageTarget.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qlx::ui {

class CWaitDialog : public QDialog {
    Q_OBJECT

public:
    using Job = std::function<void(CWaitDialog*)>;

    // The box shows itself after this long.
    static constexpr int kShowDelayMs = 1000;
    static constexpr int IDD = 274;
    static constexpr int IDC_PROGRESS = 1152;
    static constexpr int IDC_TEXT = 1153;

    explicit CWaitDialog(QWidget* parent = nullptr);
    ~CWaitDialog() override;

    // Runs job and returns the result it left (0 when it left none).
    int Run(Job job, void* param, int count, int mode);
    void* GetParam() const { return m_pParam; }

    // The window whose input is held during the job; the application's main
    // window unless set.
    void SetOwnerWindow(QWidget* owner) { m_owner = owner; }
    // Whether the box was shown during the last Run.
    bool WasShown() const { return m_bShown; }
    bool CancelRequested() const { return m_bCancel.load(); }
    int Count() const { return m_nCount; }
    int Mode() const { return m_nMode; }

    // Written by the job; read by Run's caller after the job ended.
    std::atomic<int> m_nResult{0};
    // The text shown in the box; set before Run.
    QString m_strText;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

public slots:
    void reject() override;
    void accept() override;

private:
    intptr_t OnWindowMessage(const WindowMessage& message);
    void OnTimer();
    void PlaceCentred();
    void ShowCentred();
    bool IsHeldInput(QObject* watched, QEvent* event) const;

    QProgressBar* m_progress = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_cancel = nullptr;
    std::thread m_hThread;
    std::atomic<bool> m_bCancel{false};
    int m_nMode = 0;
    int m_nCount = 0;
    Job m_pfnJob;
    void* m_pParam = nullptr;
    bool m_bShown = false;
    QEventLoop* m_loop = nullptr;
    QTimer* m_showTimer = nullptr;
    QPointer<QWidget> m_owner;
    std::unique_ptr<KvWindowLink> m_link;
};

}  // namespace qlx::ui
