/*
 * Builds a main window whose engine, side windows and network state are all scripted, with its
 * settings and recordings in temporary folders. SetUp has to come first, because it points the
 * settings variable at the temporary folder before a window is made. OpenWindow builds on
 * MakeWindow and then drops folder d1 on the window, and Post sends a message through the engine's
 * handle and turns the event loop until the window signals that it handled it.
 */
#include "GpsWindowFixture.h"

#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/Settings.h"
#include "app/window/DriveList.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace qlx::ui::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The parent folders are made first, since opening a stream for writing does not create them.
void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "x";
}

}  // namespace

_GpsValEntry Fix(int index, double latitude, double longitude, double speed, double heading) {
    return _GpsValEntry{index, 1, latitude, longitude, speed, heading};
}

void GpsWindowTest::SetUp() {
    setenv(kSettingsDirVariable, settings.path().c_str(), 1);
    unsetenv(kExtraDrivesVariable);
    SetUiLanguageId(0);
    for (const char* name : {"d1/x.MOV", "d1/y.MOV", "d1/z.MOV"}) Touch(folders / name);
    engine.infos = {FakeClip(0), FakeClip(2), FakeClip(10)};
}

void GpsWindowTest::TearDown() {
    // The application object must not keep a pointer to a window that ends with the test.
    theApp.SetMainWindow(nullptr);
    unsetenv(kSettingsDirVariable);
}

std::unique_ptr<CKORVEXDlg> GpsWindowTest::MakeWindow(bool factory) {
    auto dlg = std::make_unique<CKORVEXDlg>(engine);
    // The fakes go in before OnInitDialog, so the initialisation already meets them.
    if (factory) dlg->SetSideWindowFactory(std::make_unique<FakeSideWindowFactory>(side));
    dlg->SetNetworkState(std::make_unique<FakeNetworkState>(reach));
    EXPECT_TRUE(dlg->OnInitDialog());
    return dlg;
}

std::unique_ptr<CKORVEXDlg> GpsWindowTest::OpenWindow() {
    auto dlg = MakeWindow();
    dlg->OnDropFiles({Folder("d1")});
    EXPECT_EQ(dlg->CurrentFileNumber(), 1);
    return dlg;
}

void GpsWindowTest::Post(CKORVEXDlg& dlg, uint32_t message, std::any payload, intptr_t lParam) {
    bool handled = false;
    // Connected before the post, so the signal cannot come and go unseen; other message ids are
    // ignored.
    const auto connection = QObject::connect(&dlg, &CKORVEXDlg::windowMessageHandled, [&](unsigned id) {
        if (id == message) handled = true;
    });
    ASSERT_TRUE(engine.notify.Post(message, 0, lParam, std::move(payload)));
    ASSERT_TRUE(WaitUntil([&] { return handled; }, 5s)) << message;
    QObject::disconnect(connection);
}

QString GpsWindowTest::Folder(const char* name) const {
    return QString::fromStdString((folders / name).string());
}

}  // namespace qlx::ui::testing
