#pragma once
// The application object: makes sure one viewer runs, builds the main window on
// its own stack, runs it modally and ends when it closes (the program has no
// message loop of its own outside that run).

#include <QPointer>

#include <cstdint>
#include <memory>

namespace qlx::ui {

class CKORVEXDlg;
class EngineLink;
class SingleInstance;

class CKORVEXApp {
public:
    CKORVEXApp();
    ~CKORVEXApp();
    CKORVEXApp(const CKORVEXApp&) = delete;
    CKORVEXApp& operator=(const CKORVEXApp&) = delete;

    // Runs the program; false, so that the process ends after it. Needs a
    // QApplication.
    bool InitInstance();
    int ExitInstance() { return 0; }
    bool CheckSingleInstance();

    // The main window while it runs, else null.
    CKORVEXDlg* MainWindow() const { return m_pMainWnd; }
    void SetMainWindow(CKORVEXDlg* window) { m_pMainWnd = window; }

    std::uint16_t LanguageId() const;
    void SetLanguageId(std::uint16_t language);

    // The engine the main window drives (the build's engine unless set; tests
    // give a scripted one).
    void SetEngine(std::unique_ptr<EngineLink> engine);

private:
    CKORVEXDlg* m_pMainWnd = nullptr;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<EngineLink> m_engine;
};

// The one application object.
extern CKORVEXApp theApp;

}  // namespace qlx::ui
