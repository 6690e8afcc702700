#pragma once
// A label drawn over its parent's background: its text has no background of
// its own, and in its bitmap pure red is transparent. The parent's current
// background shows through (it is painted live, never copied once).

#include <QColor>
#include <QImage>
#include <QLabel>

namespace qlx::ui {

class CTransStatic : public QLabel {
    Q_OBJECT

public:
    explicit CTransStatic(QWidget* parent = nullptr);

    void SetLabelTextColor(const QColor& colour);
    const QColor& LabelTextColor() const { return m_crLabelText; }
    // The bitmap with its pure red pixels made transparent.
    void SetBitmap(const QImage& bitmap);

private:
    QColor m_crLabelText{0, 0, 0};
};

}  // namespace qlx::ui
