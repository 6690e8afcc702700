#pragma once
// A text label without a window of its own: its parent paints the text in
// the label's colour at the label's rectangle, and every change that shows
// asks the parent to repaint that rectangle only.

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

namespace qlx::ui {

struct CTextItem {
    QColor colour{0, 0, 0};
    QString text;
    QRect rect;
    bool shown = false;
    QPointer<QWidget> parent;

    void SetParent(QWidget* window) { parent = window; }
    // Neither of these repaints: the caller shows or hides the label next.
    void SetColour(const QColor& c) { colour = c; }
    void SetRect(int x, int y, int width, int height) { rect = QRect(x, y, width, height); }
    int GetLeft() const { return rect.left(); }
    int GetTop() const { return rect.top(); }
    // The parent repaints the rectangle first, so a hidden label leaves no text.
    void Show(bool show);
    void SetText(const QString& value);
};

}  // namespace qlx::ui
