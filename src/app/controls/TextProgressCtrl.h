#pragma once
// A progress bar that paints itself in two colours with the percentage (or a
// text of its own) centred over it; the text changes colour exactly at the
// bar's edge. A new position repaints only when the filled width changes by a
// pixel, so callers may report as often as they like. UI thread only: a
// worker reports through ui().

#include <QColor>
#include <QString>
#include <QWidget>

namespace qlx::ui {

class CTextProgressCtrl : public QWidget {
    Q_OBJECT

public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    // The old position; repaints at once when the filled width changed.
    int SetPos(int position);
    int GetPos() const { return m_nPos; }
    int GetLower() const { return m_nLower; }
    int GetUpper() const { return m_nUpper; }
    void SetBarColour(const QColor& colour) { m_crBar = colour; }
    void SetBackColour(const QColor& colour) { m_crBack = colour; }
    void SetTextOnBackColour(const QColor& colour) { m_crTextOnBack = colour; }
    void SetTextOnBarColour(const QColor& colour) { m_crTextOnBar = colour; }
    // The window text: shown in place of the percentage; empty brings it back.
    void SetWindowText(const QString& text);
    const QString& GetWindowText() const { return m_strText; }

    // The done fraction, 0 to 1 (0 for an empty range).
    double Fraction() const;
    // The text the bar shows.
    QString ShownText() const;
    int FilledWidth() const { return m_nFilledWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int FilledWidthFor(int width) const;

    int m_nPos = 0;
    int m_nUpper = 100;
    int m_nLower = 0;
    QString m_strText;
    int m_nFilledWidth = -1;
    QColor m_crBar{128, 128, 255};
    QColor m_crBack{255, 255, 255};
    QColor m_crTextOnBack{255, 0, 0};
    QColor m_crTextOnBar{255, 0, 0};
};

}  // namespace qlx::ui
