#pragma once
// The owner-drawn bitmap button of the skinned dialogs: one of four state
// images (normal, hover, pressed or checked, disabled) cut from one strip and
// drawn at its own size.

#include <QAbstractButton>
#include <QColor>
#include <QImage>

namespace qlx::ui {

class CVxSkinButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kPushButton = 0;
    static constexpr int kCheckBox = 2;
    static constexpr int kRadioButton = 4;
    static constexpr int kStateImages = 4;

    explicit CVxSkinButton(QWidget* parent = nullptr);

    // The strip of a bitmap ID (a skin file first, for the IDs that have one);
    // the button takes the size of one image.
    void SetBitmaps(int bitmapId);
    // The same from a picture (tests, generated strips).
    void SetStrip(const QImage& strip);
    void GetImageSize(int* cx, int* cy) const;
    int BitmapId() const { return m_nBitmapId; }

    // The kind the button style gives: push, check box or radio button.
    void SetKind(int kind);
    int Kind() const { return m_nKind; }
    // Radio buttons with the same group number under one parent uncheck each other.
    void SetRadioGroup(int group) { m_nRadioGroup = group; }

    void SetCheck(bool checked);
    bool GetCheck() const { return m_bChecked; }
    void SetTextColor(const QColor& colour);

    // The state image now drawn: 0 normal, 1 hover, 2 pressed or checked, 3 disabled.
    int CurrentImage() const;
    bool IsOver() const { return m_bOver; }

signals:
    void checkChanged(bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    QSize sizeHint() const override;

private:
    void UncheckRadioGroup();

    bool m_bChecked = false;
    int m_nKind = kPushButton;
    int m_nRadioGroup = 0;
    bool m_bOver = false;
    bool m_bButtonDown = false;
    QImage m_bmpSkin;
    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
    int m_nBitmapId = 0;
    QColor m_crText;
};

}  // namespace qlx::ui
