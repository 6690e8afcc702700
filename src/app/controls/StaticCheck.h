#pragma once
// The main window's "Sel All" check box (control 1032) and the texts painted
// beside it: the box sits at an anchor that the view-size mode decides, each
// text at an offset from that anchor, in white (grey while the box is
// disabled) over the window's own background, which the window's paint lays
// down first, so a new text leaves nothing of the old one behind.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QAbstractButton;
class QPainter;
class QWidget;

namespace qlx::ui {

class CStaticCheck {
public:
    static constexpr int kBoxSize = 12;  // at 96 dots per inch
    // The layout's small-screen shift of the skin (GetScreenOffsetX, GetScreenOffsetY).
    using ScreenOffset = std::function<QPoint()>;

    // owner paints the texts; box is control 1032 (null: nothing to place).
    void Init(QWidget* owner, QAbstractButton* box, ScreenOffset offset, int patchWidth, int patchHeight);

    bool GetCheck() const;
    void SetCheck(bool check);
    void Enable(bool enable);
    bool IsEnabled() const;

    // The texts' anchor in the owner for a view-size mode.
    static QPoint Anchor(int mode, QPoint screenOffset);
    // The box's size for the screen's dots per inch.
    static QSize BoxSizeFor(double dpiX, double dpiY);
    QPoint GetLabel(int mode) const { return Anchor(mode, m_offset ? m_offset() : QPoint()); }

    // Moves the box to the left of the mode's anchor (nothing when it is there).
    void Place(int mode);
    // The text at (dx, dy) from the anchor changed: places the box and repaints
    // the text's patch.
    void Paint(int dx, int dy, int mode);
    // Draws text at (dx, dy) from the anchor (in the owner's paint).
    void Draw(QPainter& painter, const QString& text, int dx, int dy, int mode) const;
    // The patch that the text at (dx, dy) covers.
    QRect Patch(int dx, int dy, int mode) const;

private:
    QWidget* m_owner = nullptr;
    QAbstractButton* m_box = nullptr;
    ScreenOffset m_offset;
    int m_nPatchWidth = 0;
    int m_nPatchHeight = 0;
};

}  // namespace qlx::ui
