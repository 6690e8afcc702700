#include "app/services/KORVEXApp.h"

#include "app/controls/DialogFont.h"
#include "app/services/EngineLink.h"
#include "app/window/KORVEXDlg.h"
#include "app/services/LangString.h"
#include "app/services/SingleInstance.h"
#include "app/services/UiMessageBox.h"
#include "dialogs/MovieFileProtection.h"
#include "dialogs/ToolBoxDialogRunner.h"
#include "platform/DebugLog.h"

#include <QApplication>

namespace qlx::ui {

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
        dlg.SetToolBoxRunner(std::make_unique<ToolBoxDialogRunner>());
        m_pMainWnd = &dlg;
        m_instance->SetRaiseHandler([&dlg] {
            KV_TRACE("brought to the front by a second start\n");
            dlg.showNormal();
            dlg.raise();
            dlg.activateWindow();
        });
        dlg.DoModal();
        m_instance->Close();
        m_instance.reset();
        m_pMainWnd = nullptr;
    }
    return false;
}

}  // namespace qlx::ui
