// The main window's timers: each id is one repeating GUI-thread timer, as the
// window's own timers are; the handlers that want one shot kill theirs.

#include "app/window/KORVEXDlg.h"

#include "app/services/LangString.h"
#include "app/services/ResourceIds.h"
#include "app/services/UiMessageBox.h"
#include "app/services/UiThread.h"

#include <QTimer>

namespace qlx::ui {
namespace {

constexpr unsigned kIdsMakeSureDisk = 314;

struct OpenStateBox {
    unsigned text;
    unsigned style;
    bool warningCaption;
};

// The failure the open road left in m_nOpenState, by state.
constexpr OpenStateBox kOpenStateBoxes[] = {
    {355, MB_ICONINFORMATION, false},  // "File not found..."
    {kIdsMakeSureDisk, MB_ICONWARNING, false},  // "Please make sure your disk is %s ."
    {302, MB_ICONWARNING, true},       // "Disk data error or no video data!!"
    {357, MB_ICONWARNING, true},       // "No Privilege..."
    {301, MB_ICONWARNING, true},       // "Disk not formatted !!"
};

}  // namespace

void CKORVEXDlg::SetTimer(int id, int milliseconds) {
    AssertGuiThread("CKORVEXDlg::SetTimer");
    std::unique_ptr<QTimer>& timer = m_timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer.get(), &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    timer->start(milliseconds);
}

void CKORVEXDlg::KillTimer(int id) {
    const auto it = m_timers.find(id);
    if (it != m_timers.end()) it->second->stop();
}

bool CKORVEXDlg::IsTimerRunning(int id) const {
    const auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

void CKORVEXDlg::OnTimer(int id) {
    switch (id) {
    case kSnapshotTimer: OnSnapshotTimer(); break;
    case kSnapshotWaitTimer: OnSnapshotWaitTimer(); break;
    case kOpenResultTimer: ShowOpenResult(); break;
    case kRedrawTimer:
        KillTimer(kRedrawTimer);
        m_engine.RMRedrawVideo();
        if (m_view1 != nullptr) m_view1->repaint();
        break;
    default: break;
    }
}

void CKORVEXDlg::ShowOpenResult() {
    KillTimer(kOpenResultTimer);
    if (m_nOpenState < 0 || m_nOpenState >= static_cast<int>(std::size(kOpenStateBoxes))) return;
    const OpenStateBox& box = kOpenStateBoxes[m_nOpenState];
    QString text = LoadLangString(box.text);
    // The card's mount point stands where the drive letter stood.
    if (box.text == kIdsMakeSureDisk) text.replace(QStringLiteral("%s"), m_strCardRoot);
    UiMessageBox(text, box.warningCaption ? LoadLangString(IDS_WARNING) : QString(), box.style, nullptr);
}

}  // namespace qlx::ui
