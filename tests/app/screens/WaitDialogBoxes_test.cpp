// A box a wait-dialog job shows stays above the "please wait..." box: dropping a
// folder whose movie does not load shows "File not found." from the job, and the
// wait box that appears a second later must not cover it or its OK button.

#include "app/controls/WaitDialog.h"
#include "app/services/Settings.h"
#include "app/services/UiMessageBox.h"
#include "app/window/DriveList.h"
#include "app/window/KORVEXDlg.h"

#include "FakeEngine.h"
#include "ScreenChild.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <fstream>

namespace qlx::ui {
namespace {

using namespace std::chrono_literals;

// The share of the pixels of want that the shot shows at where.
double Matching(const QImage& shot, const QImage& want, QPoint where) {
    int same = 0;
    int all = 0;
    for (int y = 0; y < want.height(); y += 2) {
        for (int x = 0; x < want.width(); x += 2) {
            const QPoint at = where + QPoint(x, y);
            if (!shot.rect().contains(at)) continue;
            const QColor a = shot.pixelColor(at);
            const QColor b = want.pixelColor(x, y);
            ++all;
            same += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 30
                        ? 1
                        : 0;
        }
    }
    return all == 0 ? 0.0 : static_cast<double>(same) / all;
}

template <typename T>
T* VisibleTopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* typed = qobject_cast<T*>(widget);
        if (typed != nullptr && typed->isVisible() && typed->windowHandle() != nullptr &&
            typed->windowHandle()->isExposed()) {
            return typed;
        }
    }
    return nullptr;
}

TEST(Screens, AJobsBoxStaysAboveTheWaitBox) {
    testing::RunOnXvfb(QStringLiteral("WaitChild.JobBox"), QSize(1280, 1024));
}

TEST(DISABLED_WaitChild, JobBox) {
    fixtures::TempDir settings;
    fixtures::TempDir folder;
    std::ofstream(folder / "clip.MOV") << "not a movie";
    setenv(kSettingsDirVariable, settings.path().c_str(), 1);
    unsetenv(kExtraDrivesVariable);
    InstallQtMessageBoxSink();
    testing::FakeEngine engine;
    CKORVEXDlg dlg(engine);
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.move(0, 0);
    dlg.show();
    ASSERT_TRUE(testing::WaitUntil([&] { return dlg.windowHandle() && dlg.windowHandle()->isExposed(); }, 20s));
    engine.failLoad = true;

    // Watched from inside the drop's wait loop: once both boxes are up, the
    // job's box must be seen whole, the wait box around it.
    QString boxText;
    double boxSeen = 0.0;
    bool waitSeen = false;
    QElapsedTimer bothUp;
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = VisibleTopLevel<QMessageBox>();
        auto* wait = VisibleTopLevel<CWaitDialog>();
        if (box == nullptr || wait == nullptr) return;
        if (!bothUp.isValid()) bothUp.start();
        const QImage shot = testing::TakeScreenshot(QStringLiteral("wait-box-under-job-box"));
        boxSeen = Matching(shot, box->grab().toImage(), testing::OnScreen(box).topLeft());
        waitSeen = shot.pixelColor(testing::OnScreen(wait).topLeft() + QPoint(8, 8)) == QColor(0x1b, 0x1e, 0x23);
        // The wait box shows itself again at each of its one-second ticks: the
        // last shot comes after two of them.
        if (bothUp.elapsed() > 2 * CWaitDialog::kShowDelayMs + 500) {
            boxText = box->text();
            watch.stop();
            box->button(QMessageBox::Ok)->click();
        }
    });
    watch.start();
    dlg.OnDropFiles({QString::fromStdString(folder.path().string())});
    watch.stop();
    EXPECT_TRUE(boxText.startsWith("File not found.")) << boxText.toStdString();
    EXPECT_TRUE(waitSeen) << "the wait box shows around the job's box";
    EXPECT_GT(boxSeen, 0.9) << "the job's box with its OK button is not covered";
}

}  // namespace
}  // namespace qlx::ui
