#pragma once
// A horizontal slider drawn from bitmaps: the channel, an optional lit channel
// left of the thumb, and a thumb with an optional image shown while dragged.
// User moves are posted to the notify window: WM_KV_SLIDER_MOVING while the
// thumb is dragged (only when it moves), WM_KV_SLIDER_MOVED when the drag ends
// or a key moved it; wParam the control ID, lParam the position.

#include "platform/WindowHandle.h"

#include <QImage>
#include <QWidget>

namespace qlx::ui {

class CBitmapSlider : public QWidget {
    Q_OBJECT

public:
    // Makes a mask from the bitmap's pixel at (x, y) instead of a given colour.
    static constexpr unsigned kColourFromPixel = 0xFF000000;

    explicit CBitmapSlider(QWidget* parent = nullptr);

    void SetNotifyWindow(WindowHandle window) { m_notify = std::move(window); }

    void SetRange(int minimum, int maximum, bool redraw = false);
    int GetRangeMin() const { return m_nMin; }
    int GetRangeMax() const { return m_nMax; }
    // Clamps, stores, redraws; returns the thumb centre's x.
    int SetPos(int position);
    int GetPos() const { return m_nPos; }
    int SetPageStep(int step);
    void EnableSlider(bool enable);
    bool IsSliderEnabled() const { return m_bEnable; }
    void ShowFocusRect(bool show, bool redraw = true);

    // An ID of 0 unloads the set. colour is 0x00RRGGBB or kColourFromPixel.
    bool LoadChannelBitmaps(int channelId, int activeId = 0, bool transparent = false,
                            unsigned colour = kColourFromPixel, int x = 0, int y = 0);
    bool LoadThumbBitmaps(int thumbId, int activeId = 0, bool transparent = false,
                          unsigned colour = kColourFromPixel, int x = 0, int y = 0);
    // The same from pictures (tests).
    bool SetChannelImages(const QImage& channel, const QImage& active, bool transparent,
                          unsigned colour = kColourFromPixel, int x = 0, int y = 0);
    bool SetThumbImages(const QImage& thumb, const QImage& active, bool transparent,
                        unsigned colour = kColourFromPixel, int x = 0, int y = 0);

    int PosToPixel(int position) const;
    int PixelToPos(int x) const;

    int ChannelWidth() const { return m_nWidth; }
    int ThumbWidth() const { return m_nThumbWidth; }
    bool IsDragging() const { return m_bDragging; }

    // The bitmap with the pixels of the key colour (or of the pixel at x, y)
    // made transparent.
    static QImage Masked(const QImage& bitmap, unsigned colour, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Laid out narrower than its channel picture, the slider shows and moves
    // within its own width.
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void MoveTo(int mouseX);
    void Notify(uint32_t message) const;

    int m_nMax = 100;
    int m_nMin = 0;
    int m_nPos = 0;
    int m_nPage = 20;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nThumbWidth = 0;
    int m_nThumbHeight = 0;
    int m_nDragOffset = 0;
    bool m_bChannelActive = false;
    bool m_bThumbActive = false;
    bool m_bTransparentChannel = false;
    bool m_bTransparentThumb = false;
    bool m_bThumb = false;
    bool m_bChannel = false;
    bool m_bDragging = false;
    bool m_bFocus = false;
    bool m_bDrawFocusRect = true;
    bool m_bEnable = true;
    QImage m_bmChannel;
    QImage m_bmChannelActive;
    QImage m_bmThumb;
    QImage m_bmThumbActive;
    WindowHandle m_notify;
};

}  // namespace qlx::ui
