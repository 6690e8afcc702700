#include "app/controls/GradientRect.h"

#include <QPainter>

#include <cstdlib>

namespace qlx::ui {
namespace {

constexpr int kBandSteps = 255;

// bottom + (top - bottom) * p / h, the division taken on the non-negative difference.
int Channel(int top, int bottom, int p, int h) {
    const int step = std::abs(top - bottom) * p / h;
    return top >= bottom ? bottom + step : bottom - step;
}

}  // namespace

QColor GradientBandColour(const QColor& top, const QColor& bottom, int p, int h) {
    return QColor(Channel(top.red(), bottom.red(), p, h), Channel(top.green(), bottom.green(), p, h),
                  Channel(top.blue(), bottom.blue(), p, h));
}

void DrawGradientRect(QPainter& painter, const QRect& rect, const QColor& top, const QColor& bottom) {
    const int h = rect.height();
    if (h < 1) return;
    const int band = h / kBandSteps >= 2 ? h / kBandSteps : 1;
    // The last band may start above the rectangle: it is cut at its top edge.
    for (int k = 1;; ++k) {
        const int offset = h - k * band;
        const QRect strip = QRect(rect.left(), rect.top() + offset, rect.width(), band).intersected(rect);
        painter.fillRect(strip, GradientBandColour(top, bottom, k * band, h));
        if (offset < 1) break;
    }
}

}  // namespace qlx::ui
