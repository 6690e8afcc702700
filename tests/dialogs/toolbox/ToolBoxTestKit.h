/*
 * Lets a tool box run without a real main window. State lives in public fields that the getters
 * return, so a test fills them before opening the dialog and reads them afterwards. Requests to
 * refresh or repaint add a line to log, with their arguments if they have some, so a test can
 * compare the order of calls. SetEventSettings does both.
 */
#pragma once
// A tool box over a fake host and a fake kernel: the host logs what the tool
// box asks of the main window; the engine is the scripted one.

#include "app/window/ToolBoxHost.h"

#include "FakeEngine.h"

#include <QWidget>

#include <string>
#include <vector>

namespace qlx::ui::testing {

class FakeToolBoxHost final : public ToolBoxHost {
public:
    FakeEngine engine;
    // Comes from engine, so it must be declared after it.
    EngineHandle owner = engine.RMCreateCtrl();
    EventSettings events;
    std::vector<std::string> log;
    QStringList lastDrives;
    QString startDrive;

    // Dialogs under this host get no parent widget.
    QWidget* MainWindow() override { return nullptr; }
    QFont WindowFont() const override { return QFont(); }
    EngineLink& Engine() override { return engine; }
    EngineHandle EngineOwner() const override { return owner; }
    EventSettings EventLevels() const override { return events; }
    void SetEventSettings(const EventSettings& settings) override {
        events = settings;
        log.push_back("SetEventSettings");
    }
    void RefreshMapTrack(int reload, int redraw) override {
        log.push_back("RefreshMapTrack(" + std::to_string(reload) + "," + std::to_string(redraw) + ")");
    }
    void RepaintGSensorGraph() override { log.push_back("RepaintGSensorGraph"); }
    void RefreshLanguageTexts() override { log.push_back("RefreshLanguageTexts"); }
    void UpdateToolTips() override { log.push_back("UpdateToolTips"); }
    void SetGridDate() override { log.push_back("SetGridDate"); }
    QStringList LastDrives() const override { return lastDrives; }
    // Leaves no line in log; tests look at lastDrives.
    void SetLastDrives(const QStringList& drives) override { lastDrives = drives; }
    QString StartDrive() const override { return startDrive; }
    void PostSysCommand(int command) override { log.push_back("PostSysCommand(" + std::to_string(command) + ")"); }
};

}  // namespace qlx::ui::testing
