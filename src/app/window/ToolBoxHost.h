#pragma once
// What the tool box asks back of the main window. CKORVEXDlg answers through
// MainWindowToolBoxHost; tests fake it. Every call runs on the UI thread.

#include "app/services/EngineLink.h"
#include "app/window/SideWindowHosts.h"

#include <QFont>
#include <QString>
#include <QStringList>

class QWidget;

namespace qlx::ui {

class ToolBoxHost {
public:
    virtual ~ToolBoxHost() = default;
    // The window the tool box centres on and the font of its pages (null: none).
    virtual QWidget* MainWindow() = 0;
    virtual QFont WindowFont() const = 0;
    // The engine and its owner for the card tools.
    virtual EngineLink& Engine() = 0;
    virtual EngineHandle EngineOwner() const = 0;
    // The G-sensor event levels; a change redraws the map's track and the graph.
    virtual EventSettings EventLevels() const = 0;
    virtual void SetEventSettings(const EventSettings& settings) = 0;
    virtual void RefreshMapTrack(int reload, int redraw) = 0;
    virtual void RepaintGSensorGraph() = 0;
    // A new UI language: labels, tool tips and the recording grid.
    virtual void RefreshLanguageTexts() = 0;
    virtual void UpdateToolTips() = 0;
    virtual void SetGridDate() = 0;
    // m_vecLastDrive and m_strStartDrive.
    virtual QStringList LastDrives() const = 0;
    virtual void SetLastDrives(const QStringList& drives) = 0;
    virtual QString StartDrive() const = 0;
    // Queued: WM_SYSCOMMAND (0x10 opens the About box).
    virtual void PostSysCommand(int command) = 0;
};

}  // namespace qlx::ui
