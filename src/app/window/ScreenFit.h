#pragma once
// Keeping the main window and its columns on the screen: the window is moved
// back when it hangs over an edge, and a column right of the video never runs
// past the screen's right margin.

#include <QRect>
#include <QSize>

namespace qlx::ui {

// The window rectangle moved onto a screen of screen's size: a negative left or
// top becomes 0, then a right or bottom edge beyond the screen moves it back by
// the overhang (so a window wider than the screen ends at its right edge).
QRect KeepWindowOnScreen(const QRect& window, const QSize& screen);

// The body keeps this margin right of its last column.
inline constexpr int kRightMargin = 8;

// width, or less so that a column at x ends kRightMargin inside a screen of
// screenWidth pixels (an unknown width of 0 limits nothing).
int FitColumnWidth(int x, int width, int screenWidth);

}  // namespace qlx::ui
