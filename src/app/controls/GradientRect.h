#pragma once
// The vertical gradient fill of the grid's fixed cells and the list header:
// bands of h / 255 pixels (at least 1) from the bottom up, each a solid colour
// between the bottom and the top colour; the top band has the top colour.

#include <QColor>
#include <QRect>

class QPainter;

namespace qlx::ui {

// Fills rect; nothing when it is less than a pixel high. Bands never reach
// outside rect.
void DrawGradientRect(QPainter& painter, const QRect& rect, const QColor& top, const QColor& bottom);

// The colour of the band whose progress from the bottom is p of h pixels.
QColor GradientBandColour(const QColor& top, const QColor& bottom, int p, int h);

}  // namespace qlx::ui
