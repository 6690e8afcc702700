/*
 * Runs one job on a worker thread while a local event loop keeps the user-interface thread
 * turning. Run starts the worker and waits in the loop; when the job returns, the worker posts
 * WM_KV_WAIT_DONE, which event() passes to OnWindowMessage, and that ends the loop. The worker is
 * then joined before the result is read. While the loop turns, an application-wide filter drops
 * user input to the owner window, and a timer brings up the box. Cancelling only sets a flag,
 * which the job has to poll.
 */
#include "app/controls/WaitDialog.h"

#include "app/services/ControlId.h"
#include "app/services/KORVEXApp.h"
#include "app/window/KORVEXDlg.h"
#include "app/services/UiMessageBox.h"
#include "app/services/UiThread.h"
#include "platform/WindowMessages.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

namespace qlx::ui {
namespace {

constexpr int kBoxWidth = 450;
constexpr int kBoxHeight = 200;

bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    // Close counts as input, so the owner window cannot be closed while the job runs.
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

}  // namespace

CWaitDialog::CWaitDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_link(std::make_unique<KvWindowLink>(this, [this](const WindowMessage& m) { return OnWindowMessage(m); })) {
    // Not modal: the owner's input is held by eventFilter instead, and only during Run.
    setModal(false);
    resize(kBoxWidth, kBoxHeight);
    // Only the box and its text: the job's message boxes, its children, keep their look.
    setObjectName(QStringLiteral("qlxWaitBox"));
    setStyleSheet(QStringLiteral("QDialog#qlxWaitBox { background: #1b1e23; border: 1px solid #3a3f47; }"
                                 "QLabel#qlxWaitText { color: #d0d4da; }"));
    m_cancel = new QPushButton(this);
    m_cancel->setGeometry(60, 160, 90, 20);
    m_cancel->hide();
    m_text = new QLabel(this);
    SetControlId(m_text, IDC_TEXT);
    m_text->setObjectName(QStringLiteral("qlxWaitText"));
    m_text->setGeometry(60, 40, 300, 20);
    m_text->setAlignment(Qt::AlignCenter);
    m_progress = new QProgressBar(this);
    SetControlId(m_progress, IDC_PROGRESS);
    m_progress->setGeometry(60, 80, 300, 20);
    m_progress->setTextVisible(false);
    // A running marquee bar.
    m_progress->setRange(0, 0);
}

CWaitDialog::~CWaitDialog() {
    // The job has only its post and its end left once the loop ended.
    if (m_hThread.joinable()) {
        m_hThread.join();
    }
    // Does nothing after a completed Run, which has already removed the filter.
    qApp->removeEventFilter(this);
}

int CWaitDialog::Run(Job job, void* param, int count, int mode) {
    m_pfnJob = std::move(job);
    m_pParam = param;
    m_nCount = count;
    m_nMode = mode;
    m_bShown = false;
    // Off the UI thread there is no loop, timer, filter or box; the caller itself is blocked until
    // the job returns.
    if (!IsGuiThread()) {
        if (m_pfnJob) {
            m_pfnJob(this);
        }
        return m_nResult.load();
    }
    // An owner chosen here stays set for later runs.
    if (m_owner.isNull() && theApp.MainWindow() != nullptr) {
        m_owner = theApp.MainWindow();
    }
    m_text->setText(m_strText);
    hide();
    // Placed now: the job's boxes, which it owns, centre on it.
    PlaceCentred();
    QWidget* const previousBoxOwner = SetJobBoxOwner(this);

    QEventLoop loop;
    m_loop = &loop;
    QTimer showTimer;
    m_showTimer = &showTimer;
    showTimer.setInterval(kShowDelayMs);
    connect(&showTimer, &QTimer::timeout, this, [this] { OnTimer(); });
    showTimer.start();
    // Installed on the application because Qt delivers input straight to the child widget
    // concerned, so a filter on the owner alone would miss it.
    qApp->installEventFilter(this);

    // Taken on the UI thread before the worker starts; the worker uses only this copy to post.
    const WindowHandle handle = m_link->Handle();
    m_hThread = std::thread([this, handle] {
        if (m_pfnJob) {
            m_pfnJob(this);
        }
        // Posted after the job returned, so the loop cannot end by this message while the job
        // still works.
        handle.Post(WM_KV_WAIT_DONE);
    });
    loop.exec();

    qApp->removeEventFilter(this);
    SetJobBoxOwner(previousBoxOwner);
    showTimer.stop();
    // Both pointers refer to locals of this call and must not outlive it.
    m_showTimer = nullptr;
    m_loop = nullptr;
    if (m_hThread.joinable()) {
        m_hThread.join();
    }
    hide();
    return m_nResult.load();
}

intptr_t CWaitDialog::OnWindowMessage(const WindowMessage& message) {
    // Without a running loop the message has nothing to end and is ignored.
    if (message.message == WM_KV_WAIT_DONE && m_loop != nullptr) {
        m_loop->quit();
    }
    return 0;
}

bool CWaitDialog::event(QEvent* event) {
    if (m_link->Dispatch(event)) {
        return true;
    }
    return QDialog::event(event);
}

void CWaitDialog::OnTimer() {
    // Shown at every tick, as the box's timer is never killed.
    ShowCentred();
}

void CWaitDialog::PlaceCentred() {
    const QWidget* main = m_owner.data();
    if (main != nullptr) {
        const QRect frame = main->frameGeometry();
        // QRect::right() is left + width - 1, hence the + 1. A frame at left 100 and 1000 wide has
        // right 1099: (100 + 1099 + 1 - 450) / 2 = 375, so box and frame share the centre 600.
        const int x = (frame.left() + frame.right() + 1 - kBoxWidth) / 2;
        const int y = (frame.top() + frame.bottom() + 1 - kBoxHeight) / 2;
        move(x, y);
    }
}

void CWaitDialog::ShowCentred() {
    PlaceCentred();
    show();
    raise();
    m_bShown = true;
    // A box the job shows stays above the wait box.
    QWidget* box = QApplication::activeModalWidget();
    if (box != nullptr && box != this) box->raise();
}

bool CWaitDialog::IsHeldInput(QObject* watched, QEvent* event) const {
    if (!IsUserInput(event->type()) || m_owner.isNull()) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Qt hands native input to the QWindow before the widget under it, so the owner's window
    // handle is held as well.
    if (widget == nullptr) {
        const auto* window = qobject_cast<QWindow*>(watched);
        return window != nullptr && m_owner->windowHandle() == window;
    }
    // isAncestorOf stops at window borders, so the job's message boxes still get their input even
    // as descendants of the owner.
    return widget == m_owner || m_owner->isAncestorOf(widget);
}

bool CWaitDialog::eventFilter(QObject* watched, QEvent* event) {
    if (IsHeldInput(watched, event)) {
        // For a Close event the ignored state tells Qt to keep the window open; returning true
        // stops delivery.
        event->ignore();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CWaitDialog::keyPressEvent(QKeyEvent* event) {
    // Enter never closes the box; Esc only asks the job to cancel.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        return;
    }
    QDialog::keyPressEvent(event);
}

// Does not call QDialog::reject, so the box stays until the job ends. QDialog's close handling
// also comes through here.
void CWaitDialog::reject() {
    m_bCancel = true;
}

// Empty so that nothing can end the box by accepting it.
void CWaitDialog::accept() {}

}  // namespace qlx::ui
