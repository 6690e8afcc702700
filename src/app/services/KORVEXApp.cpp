#include "app/services/KORVEXApp.h"

#include "dialogs/DialogSideWindowFactory.h"

#include "app/controls/DialogFont.h"
#include "app/services/EngineLink.h"
#include "app/window/KORVEXDlg.h"
#include "app/services/LangString.h"
#include "app/services/NetworkState.h"
#include "app/services/SingleInstance.h"
#include "app/services/TerminationSignals.h"
#include "app/services/UiMessageBox.h"
#include "dialogs/BackUpDlg.h"
#include "dialogs/MovieFileProtection.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ToolBoxDialogRunner.h"
#include "platform/DebugLog.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace qlx::ui {
namespace {

// How often a close asked for by a signal looks again whether the wait job ended.
constexpr int kCloseRetryMs = 100;

}  // namespace

CKORVEXApp theApp;

CKORVEXApp::CKORVEXApp() = default;

CKORVEXApp::~CKORVEXApp() = default;

std::uint16_t CKORVEXApp::LanguageId() const {
    return UiLanguageId();
}

void CKORVEXApp::SetLanguageId(std::uint16_t language) {
    SetUiLanguageId(language);
}

void CKORVEXApp::SetEngine(std::unique_ptr<EngineLink> engine) {
    m_engine = std::move(engine);
}

bool CKORVEXApp::CheckSingleInstance() {
    m_instance = std::make_unique<SingleInstance>();
    return m_instance->CheckSingleInstance();
}

bool CKORVEXApp::InitInstance() {
    if (!CheckSingleInstance()) {
        m_instance.reset();
        return false;
    }
    // The common controls and the control container need no set-up here.
    InstallFontSubstitutions();
    InstallQtMessageBoxSink();
    InstallLangStringProvider();
    SetLanguageId(GetUserDefaultLangID());
    if (!m_engine) {
        m_engine = MakeEngineLink();
    }
    {
        MovieFileProtection protection;
        CKORVEXDlg dlg(*m_engine);
        dlg.SetSourceProtection(&protection);
        // The network state for the map, the power source where UPower runs.
        dlg.SetNetworkState(MakeSystemNetworkState());
        dlg.SetSideWindowFactory(DialogSideWindowFactory::ForProgram());
        dlg.WatchPowerStatus({});
        // Operations on selected recordings: the password prompt and the backup dialog.
        dlg.SetPasswordPrompt(&CPwdDlg::Ask);
        dlg.SetBackupDialogRunner(&CBackUpDlg::Run);
        dlg.SetToolBoxRunner(std::make_unique<ToolBoxDialogRunner>());
        m_pMainWnd = &dlg;
        m_instance->SetRaiseHandler([&dlg] {
            KV_TRACE("brought to the front by a second start\n");
            dlg.showNormal();
            dlg.raise();
            dlg.activateWindow();
        });
        // SIGTERM and SIGINT close the window as its close box does; an open
        // dialog or box is cancelled first, and a wait job that runs is let finish
        // (it works on the window and the engine).
        TerminationSignals termination;
        QTimer afterJob;
        afterJob.setInterval(kCloseRetryMs);
        const auto closeWindow = [&dlg, &afterJob] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (modal != nullptr) modal->reject();
            if (modal != nullptr || dlg.IsWaitBusy()) {
                afterJob.start();
                return;
            }
            afterJob.stop();
            dlg.close();
            if (!dlg.EndResult()) dlg.OnCancel();
        };
        QObject::connect(&afterJob, &QTimer::timeout, &dlg, closeWindow);
        QObject::connect(&termination, &TerminationSignals::closeRequested, &dlg, closeWindow);
        dlg.DoModal();
        m_instance->Close();
        m_instance.reset();
        m_pMainWnd = nullptr;
    }
    return false;
}

}  // namespace qlx::ui
