#pragma once
// A main window on the scripted engine with fake map and G-sensor windows and a
// scripted network state, for the GPS panel and side-window tests: folder d1
// holds three recordings; engine messages are posted through the handle the
// engine was given, as the engine posts them.

#include "app/services/NetworkState.h"
#include "app/window/KORVEXDlg.h"

#include "FakeEngine.h"
#include "FakeSideWindows.h"
#include "UiTestSupport.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <any>
#include <memory>

namespace qlx::ui::testing {

class FakeNetworkState final : public NetworkState {
public:
    explicit FakeNetworkState(std::shared_ptr<Reach> reach) : m_reach(std::move(reach)) {}
    Reach Reachability() override { return *m_reach; }

private:
    std::shared_ptr<Reach> m_reach;
};

// A GPS record with a fix.
_GpsValEntry Fix(int index, double latitude, double longitude, double speed, double heading);

class GpsWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The window, initialised, with the fakes installed (factory: with side windows).
    std::unique_ptr<CKORVEXDlg> MakeWindow(bool factory = true);
    // The window with folder d1 open at its first recording.
    std::unique_ptr<CKORVEXDlg> OpenWindow();
    // Posts an engine message and waits until the window handled it.
    void Post(CKORVEXDlg& dlg, uint32_t message, std::any payload = {}, intptr_t lParam = 0);
    QString Folder(const char* name) const;

    fixtures::TempDir settings;
    fixtures::TempDir folders;
    BoxRecorder boxes;
    FakeEngine engine;
    std::shared_ptr<FakeSideState> side = std::make_shared<FakeSideState>();
    std::shared_ptr<NetworkState::Reach> reach = std::make_shared<NetworkState::Reach>(NetworkState::Reach::Online);
};

}  // namespace qlx::ui::testing
