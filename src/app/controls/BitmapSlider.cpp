/*
 * Draws a slider from pictures and turns mouse and keys into positions. Both directions rest on
 * the x of the thumb's centre: PosToPixel and PixelToPos convert between it and the range, using
 * the track and thumb widths that the image setters record. Mouse and key handlers go through
 * SetPos, which clamps and repaints, and then post the new position; a SetPos from the program
 * posts nothing. The thumb's size is checked against the track, so the channel is loaded before
 * the thumb.
 */
#include "app/controls/BitmapSlider.h"

#include "app/services/ControlId.h"
#include "app/controls/SkinBitmaps.h"
#include "platform/WindowMessages.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cstdlib>

namespace qlx::ui {

CBitmapSlider::CBitmapSlider(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void CBitmapSlider::SetRange(int minimum, int maximum, bool redraw) {
    m_nMin = minimum;
    m_nMax = maximum;
    if (redraw) {
        update();
    }
}

int CBitmapSlider::SetPos(int position) {
    // The inner max keeps clamp's bounds in order when the maximum lies below the minimum; the
    // position is then the minimum.
    m_nPos = std::clamp(position, m_nMin, std::max(m_nMin, m_nMax));
    update();
    return PosToPixel(m_nPos);
}

int CBitmapSlider::SetPageStep(int step) {
    const int old = m_nPage;
    m_nPage = step;
    return old;
}

void CBitmapSlider::EnableSlider(bool enable) {
    m_bEnable = enable;
    // The mouse handlers ignore events while disabled, so the button's release would not clear the
    // drag flag; the drag ends here instead.
    if (!enable && m_bDragging) {
        m_bDragging = false;
        releaseMouse();
    }
    update();
}

void CBitmapSlider::ShowFocusRect(bool show, bool redraw) {
    m_bDrawFocusRect = show;
    if (redraw) {
        update();
    }
}

QImage CBitmapSlider::Masked(const QImage& bitmap, unsigned colour, int x, int y) {
    // The mask's transparent pixels become clear, so that what lies below shows.
    QImage out = bitmap.convertToFormat(QImage::Format_ARGB32);
    // A plain 0x00RRGGBB colour has an empty top byte and so never equals kColourFromPixel, which
    // leaves black usable as a key. A point outside the bitmap also makes black the key.
    const QRgb key = colour == kColourFromPixel ? (bitmap.valid(x, y) ? bitmap.pixel(x, y) : 0) : (0xFF000000u | colour);
    for (int row = 0; row < out.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(row));
        for (int col = 0; col < out.width(); ++col) {
            if ((line[col] | 0xFF000000u) == (key | 0xFF000000u)) {
                line[col] = 0;
            }
        }
    }
    return out;
}

bool CBitmapSlider::SetChannelImages(const QImage& channel, const QImage& active, bool transparent,
                                     unsigned colour, int x, int y) {
    if (channel.isNull()) {
        return false;
    }
    m_bmChannel = transparent ? Masked(channel, colour, x, y) : channel;
    if (!active.isNull()) {
        if (active.size() != channel.size()) {
            m_bmChannel = QImage();
            return false;
        }
        m_bmChannelActive = transparent ? Masked(active, colour, x, y) : active;
        m_bChannelActive = true;
    } else {
        m_bmChannelActive = QImage();
        m_bChannelActive = false;
    }
    m_nWidth = channel.width();
    m_nHeight = channel.height();
    resize(m_nWidth, m_nHeight);
    m_bTransparentChannel = transparent;
    m_bChannel = true;
    update();
    return true;
}

bool CBitmapSlider::LoadChannelBitmaps(int channelId, int activeId, bool transparent, unsigned colour, int x,
                                       int y) {
    if (channelId == 0) {
        m_bChannel = false;
        m_bmChannel = QImage();
        m_bmChannelActive = QImage();
        update();
        return true;
    }
    const QImage channel = LoadBitmapResource(channelId);
    if (channel.isNull()) {
        return false;
    }
    QImage active;
    if (activeId != 0) {
        active = LoadBitmapResource(activeId);
        if (active.isNull()) {
            m_bmChannel = QImage();
            return false;
        }
    }
    return SetChannelImages(channel, active, transparent, colour, x, y);
}

bool CBitmapSlider::SetThumbImages(const QImage& thumb, const QImage& active, bool transparent, unsigned colour,
                                   int x, int y) {
    if (thumb.isNull()) {
        return false;
    }
    // Without a channel the widget's own size is the track that the thumb must fit.
    if (!m_bChannel) {
        m_nWidth = width();
        m_nHeight = height();
    }
    if (thumb.width() > m_nWidth || thumb.height() > m_nHeight) {
        return false;
    }
    if (!active.isNull() && active.size() != thumb.size()) {
        return false;
    }
    m_bmThumb = transparent ? Masked(thumb, colour, x, y) : thumb;
    m_bmThumbActive = active.isNull() ? QImage() : (transparent ? Masked(active, colour, x, y) : active);
    m_bThumbActive = !active.isNull();
    m_nThumbWidth = thumb.width();
    m_nThumbHeight = thumb.height();
    m_bTransparentThumb = transparent;
    m_bThumb = true;
    update();
    return true;
}

bool CBitmapSlider::LoadThumbBitmaps(int thumbId, int activeId, bool transparent, unsigned colour, int x, int y) {
    if (thumbId == 0) {
        m_bThumb = false;
        m_bmThumb = QImage();
        m_bmThumbActive = QImage();
        update();
        return true;
    }
    const QImage thumb = LoadBitmapResource(thumbId);
    const QImage active = activeId != 0 ? LoadBitmapResource(activeId) : QImage();
    // A requested active picture that fails to load fails the whole call, before the current thumb
    // is replaced.
    if (thumb.isNull() || (activeId != 0 && active.isNull())) {
        return false;
    }
    return SetThumbImages(thumb, active, transparent, colour, x, y);
}

// Maps the range onto the travel of the thumb's centre, from half a thumb at the left to half a
// thumb at the right. With a 200 wide track, a 20 wide thumb and a range of 0 to 100, position 33
// is 10 + int(0.33 * 180) = 69.
int CBitmapSlider::PosToPixel(int position) const {
    const int half = m_nThumbWidth / 2;
    // An empty range puts the thumb at the start instead of dividing by zero.
    if (m_nMax == m_nMin) {
        return half;
    }
    const double share = static_cast<double>(position - m_nMin) / (m_nMax - m_nMin);
    return half + static_cast<int>(share * (m_nWidth - m_nThumbWidth));
}

int CBitmapSlider::PixelToPos(int x) const {
    const int span = m_nWidth - m_nThumbWidth;
    // A channel no wider than the thumb has no positions but the first.
    if (span == 0) {
        return m_nMin;
    }
    // The inverse, truncated again, so a round trip can lose a step: with the same sizes pixel 69
    // gives 59 / 180 * 100 = 32.8, which becomes 32.
    const double share = static_cast<double>(x - m_nThumbWidth / 2) / span;
    return static_cast<int>(share * (m_nMax - m_nMin) + m_nMin);
}

void CBitmapSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_bChannel && !m_bmChannel.isNull()) {
        m_nWidth = std::min(m_bmChannel.width(), width());
        update();
    }
}

void CBitmapSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int px = PosToPixel(m_nPos);
    if (m_bChannel) {
        if (m_bChannelActive) {
            // The two channels meet at the thumb's centre: with px at 100 the lit one covers 0 to
            // 99 and the plain one the rest, and the thumb drawn later hides the seam.
            p.drawImage(QPoint(px, 0), m_bmChannel, QRect(px, 0, m_nWidth - px, m_nHeight));
            p.drawImage(QPoint(0, 0), m_bmChannelActive, QRect(0, 0, px, m_nHeight));
        } else {
            p.drawImage(QPoint(0, 0), m_bmChannel);
        }
    }
    if (m_bThumb) {
        const QImage& thumb = (m_bDragging && m_bThumbActive) ? m_bmThumbActive : m_bmThumb;
        p.drawImage(QPoint(px - m_nThumbWidth / 2, 0), thumb);
    }
    if (m_bDrawFocusRect && m_bFocus && m_bEnable) {
        QPen pen(QColor(200, 200, 200));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CBitmapSlider::Notify(uint32_t message) const {
    m_notify.Post(message, static_cast<uintptr_t>(ControlId(this)), m_nPos);
}

void CBitmapSlider::MoveTo(int mouseX) {
    const int half = m_nThumbWidth / 2;
    // Keeps the centre half a thumb from both ends; the inner max keeps the bounds in order when
    // the track is narrower than the thumb.
    const int x = std::clamp(mouseX - m_nDragOffset, half, std::max(half, m_nWidth - half));
    // Pixels are compared, not positions: a press that doesn't move the thumb must not change the
    // value, and position 33 sent through its pixel 69 would come back as 32.
    if (x != PosToPixel(m_nPos)) {
        SetPos(PixelToPos(x));
        Notify(WM_KV_SLIDER_MOVING);
    }
}

void CBitmapSlider::mousePressEvent(QMouseEvent* event) {
    if (!m_bEnable || event->button() != Qt::LeftButton) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_bDragging = true;
    const int x = event->position().toPoint().x();
    // With the centre at 100 and a 20 wide thumb, a press at 106 stores 6 and nothing moves; a
    // press at 130 stores 0 and aims the centre at 130.
    const int d = x - PosToPixel(m_nPos);
    // A grab on the thumb keeps its grab point; beside it the centre jumps there.
    m_nDragOffset = std::abs(d) <= m_nThumbWidth / 2 ? d : 0;
    MoveTo(x);
    update();
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_bEnable || !m_bDragging) {
        return;
    }
    MoveTo(event->position().toPoint().x());
}

void CBitmapSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_bEnable || !m_bDragging || event->button() != Qt::LeftButton) {
        return;
    }
    m_bDragging = false;
    update();
    // Posted at the end of a press even when the thumb did not move.
    Notify(WM_KV_SLIDER_MOVED);
}

void CBitmapSlider::keyPressEvent(QKeyEvent* event) {
    if (!m_bEnable) {
        return;
    }
    int target = 0;
    switch (event->key()) {
    case Qt::Key_PageUp: target = m_nPos - m_nPage; break;
    case Qt::Key_PageDown: target = m_nPos + m_nPage; break;
    case Qt::Key_End: target = m_nMax; break;
    case Qt::Key_Home: target = m_nMin; break;
    case Qt::Key_Left:
    case Qt::Key_Up: target = m_nPos - 1; break;
    case Qt::Key_Right:
    case Qt::Key_Down: target = m_nPos + 1; break;
    default: QWidget::keyPressEvent(event); return;
    }
    // Targets may leave the range, as SetPos clamps them: page down from 90 with a step of 20
    // gives 110 and lands on 100. The message follows even when the position stays the same.
    SetPos(target);
    Notify(WM_KV_SLIDER_MOVED);
}

void CBitmapSlider::focusInEvent(QFocusEvent* event) {
    m_bFocus = true;
    update();
    QWidget::focusInEvent(event);
}

void CBitmapSlider::focusOutEvent(QFocusEvent* event) {
    m_bFocus = false;
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace qlx::ui
