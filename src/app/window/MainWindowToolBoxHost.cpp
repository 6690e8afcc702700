/*
 * Carries the tool box's requests to the main window, mostly as direct calls that finish before
 * they return. Two go further: the graph repaint hands over the event levels first, and system
 * commands are queued for the event loop.
 */
#include "app/window/MainWindowToolBoxHost.h"

#include "app/window/KORVEXDlg.h"
#include "app/window/SideWindowLinks.h"

#include <QMetaObject>

namespace qlx::ui {

QWidget* MainWindowToolBoxHost::MainWindow() {
    return &m_window;
}

QFont MainWindowToolBoxHost::WindowFont() const {
    return m_window.font();
}

EngineLink& MainWindowToolBoxHost::Engine() {
    return m_window.m_engine;
}

EngineHandle MainWindowToolBoxHost::EngineOwner() const {
    return m_window.Engine();
}

EventSettings MainWindowToolBoxHost::EventLevels() const {
    return m_window.EventLevels();
}

void MainWindowToolBoxHost::SetEventSettings(const EventSettings& settings) {
    m_window.SetEventSettings(settings);
}

void MainWindowToolBoxHost::RefreshMapTrack(int reload, int redraw) {
    m_window.RefreshMapTrack(reload, redraw);
}

void MainWindowToolBoxHost::RepaintGSensorGraph() {
    if (GSensorWindowLink* graph = m_window.GSensorLink()) {
        // Thresholds go in before update(), which only schedules the paint, so the graph is drawn
        // with the new levels.
        graph->SetThresholds(m_window.EventLevels());
        if (QWidget* widget = graph->Widget()) widget->update();
    }
}

void MainWindowToolBoxHost::RefreshLanguageTexts() {
    m_window.RefreshLanguageTexts();
}

void MainWindowToolBoxHost::UpdateToolTips() {
    m_window.Layout().UpdateToolTips();
}

void MainWindowToolBoxHost::SetGridDate() {
    m_window.SetGridDate();
}

QStringList MainWindowToolBoxHost::LastDrives() const {
    return m_window.m_vecLastDrive;
}

void MainWindowToolBoxHost::SetLastDrives(const QStringList& drives) {
    m_window.m_vecLastDrive = drives;
}

QString MainWindowToolBoxHost::StartDrive() const {
    return m_window.StartDrive();
}

void MainWindowToolBoxHost::PostSysCommand(int command) {
    CKORVEXDlg* window = &m_window;
    // Queued, so the caller returns before the command runs. With the window as context object, Qt
    // drops the call if the window is destroyed first, and the lambda needs nothing from this host
    // object.
    QMetaObject::invokeMethod(window, [window, command] { window->OnSysCommand(command); }, Qt::QueuedConnection);
}

}  // namespace qlx::ui
