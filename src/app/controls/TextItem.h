#pragma once
// A text label without a widget of its own: its parent paints the text, colour
// and rectangle (the GPS panel's three lines). Show and SetText ask the parent
// to repaint the label's rectangle; the other setters only store.

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

namespace qlx::ui {

class CTextItem {
public:
    void SetParent(QWidget* parent) { m_parent = parent; }
    void SetColour(const QColor& colour) { m_colour = colour; }
    void SetRect(int x, int y, int width, int height) { m_rect = QRect(x, y, width, height); }
    int GetLeft() const { return m_rect.left(); }
    int GetTop() const { return m_rect.top(); }
    void Show(bool shown);
    void SetText(const QString& text);

    const QColor& Colour() const { return m_colour; }
    const QString& Text() const { return m_text; }
    const QRect& Rect() const { return m_rect; }
    bool IsShown() const { return m_bShown; }

private:
    void Invalidate() const;

    QColor m_colour{0, 0, 0};
    QString m_text;
    QRect m_rect;
    bool m_bShown = false;
    QPointer<QWidget> m_parent;
};

}  // namespace qlx::ui
