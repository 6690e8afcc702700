/*
 * Plain screen arithmetic without state: one function shifts a rectangle and keeps its size, the
 * other can narrow a column.
 */
#include "app/window/ScreenFit.h"

#include <algorithm>

namespace qlx::ui {

QRect KeepWindowOnScreen(const QRect& window, const QSize& screen) {
    QRect kept = window;
    if (kept.left() < 0) {
        kept.moveLeft(0);
    }
    if (kept.top() < 0) {
        kept.moveTop(0);
    }
    if (kept.left() + kept.width() > screen.width()) {
        kept.moveLeft(screen.width() - kept.width());
    }
    if (kept.top() + kept.height() > screen.height()) {
        kept.moveTop(screen.height() - kept.height());
    }
    return kept;
}

int FitColumnWidth(int x, int width, int screenWidth) {
    if (screenWidth <= 0) {
        return width;
    }
    // On a 1920 pixel screen, a 300 wide column at 1700 gets 212. std::clamp needs width to be at
    // least 0.
    return std::clamp(screenWidth - kRightMargin - x, 0, width);
}

}  // namespace qlx::ui
