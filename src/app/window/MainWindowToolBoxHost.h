#pragma once
// The main window as the tool box's host. The window's own members share names
// with the host's calls, so it answers them through this object.

#include "app/window/ToolBoxHost.h"

namespace qlx::ui {

class CKORVEXDlg;

class MainWindowToolBoxHost final : public ToolBoxHost {
public:
    explicit MainWindowToolBoxHost(CKORVEXDlg& window) : m_window(window) {}

    QWidget* MainWindow() override;
    QFont WindowFont() const override;
    EngineLink& Engine() override;
    EngineHandle EngineOwner() const override;
    EventSettings EventLevels() const override;
    void SetEventSettings(const EventSettings& settings) override;
    void RefreshMapTrack(int reload, int redraw) override;
    void RepaintGSensorGraph() override;
    void RefreshLanguageTexts() override;
    void UpdateToolTips() override;
    void SetGridDate() override;
    QStringList LastDrives() const override;
    void SetLastDrives(const QStringList& drives) override;
    QString StartDrive() const override;
    void PostSysCommand(int command) override;

private:
    CKORVEXDlg& m_window;
};

}  // namespace qlx::ui
