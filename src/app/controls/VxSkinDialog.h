#pragma once
// The skinned dialog base: a background bitmap painted in five pieces into an
// off-screen picture of the client size, a window region with rounded corners,
// moving the window by its background, and a double click on the background
// that changes the main window's view size.

#include <QDialog>
#include <QImage>
#include <QPoint>

class QPainter;

namespace qlx::ui {

class CVxSkinDialog : public QDialog {
    Q_OBJECT

public:
    explicit CVxSkinDialog(int templateId, QWidget* parent = nullptr);
    ~CVxSkinDialog() override;

    int TemplateId() const { return m_nTemplateId; }

    void SetCornerSize(int cx, int cy);
    // "UI/bg.bmp" of the current folder, else the bitmap resource; always true.
    bool LoadBackground(int bitmapId);
    bool HasBackground() const { return !m_bmpBackground.isNull(); }
    QSize BackgroundSize() const { return {static_cast<int>(m_nBackWidth), static_cast<int>(m_nBackHeight)}; }

    // The client-sized picture the erase step paints (black where no piece lies).
    QImage ComposeBackground(const QSize& client) const;

protected:
    // Added after the framework dialog's own operations: the main window paints
    // its video area here. The base paints nothing.
    virtual bool PaintVideoBackground(QPainter& painter);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

    // The erase step: the background (or the default erase), then PaintVideoBackground.
    void PaintBackground(QPainter& painter);
    void ApplyRegion();

private:
    int m_nTemplateId;
    bool m_bDragMove = true;
    QImage m_bmpBackground;
    unsigned m_nBackWidth = 0;
    unsigned m_nBackHeight = 0;
    int m_nCornerWidth = 0;
    int m_nCornerHeight = 0;
    bool m_bDragging = false;
    QPoint m_dragOffset;
};

}  // namespace qlx::ui
