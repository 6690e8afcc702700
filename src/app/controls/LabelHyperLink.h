#pragma once
// A static label that can act as a link: with the link enabled it shows a hand
// cursor while the mouse is over it, and a click opens its target.

#include <QColor>
#include <QLabel>
#include <QString>

namespace qlx::ui {

class CLabelHyperLink : public QLabel {
    Q_OBJECT

public:
    explicit CLabelHyperLink(QWidget* parent = nullptr);

    void SetTextColor(const QColor& colour);
    void SetBkColor(const QColor& colour);
    void SetLinkEnabled(bool on);
    void SetLink(const QString& target) { m_strTarget = target; }
    bool IsHovering() const { return m_bHover; }
    QString Link() const { return m_strTarget; }

signals:
    // Emitted when a click opens the target (tests listen instead of a browser).
    void linkOpened(const QString& target);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ApplyColours();

    QColor m_crText{0, 0, 0};
    QColor m_crBackground;
    bool m_bHover = false;
    bool m_bLinkEnabled = false;
    QString m_strTarget;
};

}  // namespace qlx::ui
