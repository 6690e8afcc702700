// Draws the viewer's skin bitmaps (24-bit BMP files named <resource id>.bmp) into
// the folder given on the command line. Run by the build; every picture is our
// own vector drawing.

#include "SkinPalette.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

namespace {

using namespace qlx::skin;

// The values double as cell positions: ButtonStrip casts its loop counter to this type, so a strip
// reads normal, hover, pressed, disabled from left to right. A new state needs a larger kStates
// and its own branch in IconColor and DrawCap, which otherwise fall back to the normal look.
enum ButtonState { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };
constexpr int kStates = 4;

using Glyph = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// Set by main before the first Save, which builds each path from it.
QString g_outDir;
// Goes from true to false at the first failed write and is not set back, so one lost picture makes
// the exit code 1 while the remaining pictures are still written.
bool g_ok = true;

// Writes one picture under its number, so Save(Logo(), 199) makes 199.bmp. A second call with the
// same id would overwrite the first file.
void Save(const QImage& image, int id) {
    const QString path = QDir(g_outDir).filePath(QString::number(id) + ".bmp");
    // Opaque 32-bit images are written as 24-bit bitmaps.
    if (!image.convertToFormat(QImage::Format_RGB32).save(path, "BMP")) {
        std::fprintf(stderr, "skin: cannot write %s\n", qPrintable(path));
        g_ok = false;
    }
}

// A new QImage holds undefined pixels, so the fill is required. The format has no alpha:
// antialiased edges blend straight into the fill, which should therefore match the surface the
// picture will stand on.
QImage NewImage(int w, int h, const QColor& fill = kBlack) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// Flattens an antialiased drawing onto the transparent key without fringes:
// covered pixels become opaque, the rest the key colour.
QImage OnKey(const QImage& argb) {
    QImage out(argb.size(), QImage::Format_RGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            // pixelColor gives the colour without its alpha mixed in, so an edge pixel that is
            // kept gets the full drawing colour. Alpha 128 stays as an opaque pixel, 127 becomes
            // kKey; a blend of the two would no longer match the key and would show as a fringe.
            const QColor c = argb.pixelColor(x, y);
            out.setPixelColor(x, y, c.alpha() >= 128 ? QColor(c.red(), c.green(), c.blue()) : kKey);
        }
    }
    return out;
}

// Glyphs learn the state through this colour alone. The repeat-on button in main compares its
// colour with kIconDisabled to recognise the disabled cell, so that colour has to differ from the
// other three.
QColor IconColor(ButtonState state) {
    switch (state) {
    case kHover: return kIconHover;
    case kPressed: return kAccent;
    case kDisabled: return kIconDisabled;
    default: return kIcon;
    }
}

// One rounded key cap of a button strip.
void DrawCap(QPainter& p, const QRectF& r, ButtonState state, qreal radius) {
    QColor face = kButtonFace;
    QColor edge = kButtonEdge;
    if (state == kHover) {
        face = kButtonFaceHover;
        edge = kButtonEdgeHover;
    } else if (state == kPressed) {
        face = kButtonFacePressed;
        edge = kAccentDim;
    } else if (state == kDisabled) {
        face = kButtonFaceDisabled;
        edge = QColor(40, 43, 48);
    }
    // A raised cap is 18% lighter at the top and plain at the bottom. The pressed cap turns this
    // round, plain at the top and 12% lighter below, so that it looks sunk in.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, state == kPressed ? face : face.lighter(118));
    g.setColorAt(1, state == kPressed ? face.lighter(112) : face);
    p.setPen(QPen(edge, 1));
    p.setBrush(g);
    // The pen is centred on the outline, so the half-pixel inset makes the one-pixel edge fill
    // whole pixels. A 45 x 24 cell passes a cap from x 1 to 44; the outline runs from 1.5 to 43.5
    // and covers pixel columns 1 and 43.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// Paints the four states side by side with one painter, so a 45 x 24 button becomes a 180 x 24
// strip whose pressed cell starts at x 90. Cells are not clipped and painter settings carry over:
// a glyph must stay inside its box, set the pen and brush it needs, and undo any transform.
QImage ButtonStrip(int w, int h, const Glyph& glyph, qreal radius = 4, bool cap = true,
                   const QColor& ground = kPanelBottom) {
    QImage strip = NewImage(w * kStates, h, ground);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    for (int s = 0; s < kStates; ++s) {
        const auto state = static_cast<ButtonState>(s);
        QRectF cell(s * w, 0, w, h);
        if (cap) {
            DrawCap(p, cell.adjusted(1, 1, -1, -1), state, radius);
        }
        QRectF box = cell;
        // The glyph moves half a pixel down and right while the cap stays put, which adds to the
        // pressed look.
        if (state == kPressed) {
            box.translate(0.5, 0.5);
        }
        glyph(p, box, IconColor(state));
    }
    return strip;
}

// Takes just the centre from the box, so glyphs keep their pixel size whatever the button
// measures. The result can fall on half pixels: 10 x 12 in a 45 x 24 cell at the origin starts at
// (17.5, 6).
QRectF Centered(const QRectF& box, qreal w, qreal h) {
    return {box.center().x() - w / 2, box.center().y() - h / 2, w, h};
}

// --- glyphs -------------------------------------------------------------------

void GlyphPlay(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF r = Centered(b, 10, 12);
    QPainterPath path;
    path.moveTo(r.left() + 1, r.top());
    path.lineTo(r.right(), r.center().y());
    path.lineTo(r.left() + 1, r.bottom());
    path.closeSubpath();
    // fillPath takes its colour as an argument and strokes no outline, so the pen and brush left
    // by DrawCap do not matter here.
    p.fillPath(path, c);
}

void GlyphPause(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF r = Centered(b, 10, 12);
    p.fillRect(QRectF(r.left(), r.top(), 3.5, r.height()), c);
    p.fillRect(QRectF(r.right() - 3.5, r.top(), 3.5, r.height()), c);
}

void GlyphStop(QPainter& p, const QRectF& b, const QColor& c) {
    // Without this the edge pen left by DrawCap would outline the square.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(Centered(b, 10, 10), 1.5, 1.5);
}

// The tip stays where the caller puts it and the base lies w behind it, to the left for an arrow
// pointing right and to the right otherwise. h is the full height of the base.
void Triangle(QPainter& p, const QPointF& tip, qreal w, qreal h, bool right, const QColor& c) {
    QPainterPath path;
    const qreal base = right ? tip.x() - w : tip.x() + w;
    path.moveTo(tip);
    path.lineTo(base, tip.y() - h / 2);
    path.lineTo(base, tip.y() + h / 2);
    path.closeSubpath();
    p.fillPath(path, c);
}

void GlyphFast(QPainter& p, const QRectF& b, const QColor& c) {
    const QPointF m = b.center();
    // Each tip is 7 pixels from the next, the width of one triangle, so the second base touches
    // the first tip. The pair spans m.x - 6 to m.x + 8; GlyphSlow mirrors these numbers.
    Triangle(p, {m.x() + 1, m.y()}, 7, 10, true, c);
    Triangle(p, {m.x() + 8, m.y()}, 7, 10, true, c);
}

void GlyphSlow(QPainter& p, const QRectF& b, const QColor& c) {
    const QPointF m = b.center();
    Triangle(p, {m.x() - 1, m.y()}, 7, 10, false, c);
    Triangle(p, {m.x() - 8, m.y()}, 7, 10, false, c);
}

void GlyphOpen(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF r = Centered(b, 16, 12);
    QPainterPath back;
    back.moveTo(r.left(), r.bottom());
    back.lineTo(r.left(), r.top() + 1);
    back.lineTo(r.left() + 5, r.top() + 1);
    back.lineTo(r.left() + 7, r.top() + 3);
    back.lineTo(r.right() - 2, r.top() + 3);
    back.lineTo(r.right() - 2, r.top() + 5);
    // The back of the folder is an open path that is stroked without a fill. The slanted front is
    // filled afterwards and covers the inner part of that line.
    p.setPen(QPen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(r.left(), r.bottom());
    front.lineTo(r.left() + 3, r.top() + 5);
    front.lineTo(r.right(), r.top() + 5);
    front.lineTo(r.right() - 3, r.bottom());
    front.closeSubpath();
    p.fillPath(front, c);
}

void GlyphSave(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF r = Centered(b, 12, 12);
    p.setPen(QPen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 1.5, 1.5);
    p.fillRect(QRectF(r.left() + 3, r.top(), 6, 4), c);
    p.fillRect(QRectF(r.left() + 2.5, r.bottom() - 5, 7, 5), c);
}

void GlyphSnapshot(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF r = Centered(b, 16, 11).translated(0, 1);
    QPainterPath body;
    body.addRoundedRect(r, 2, 2);
    body.addRect(QRectF(r.center().x() - 3, r.top() - 2.5, 6, 3));
    QPainterPath lens;
    lens.addEllipse(r.center(), 3.6, 3.6);
    // The lens is cut out of the body instead of painted over it, because the cap behind is a
    // gradient that changes with the state. The 1.6 dot in the 3.6 hole leaves a ring 2 pixels
    // wide through which the cap shows.
    p.fillPath(body.subtracted(lens), c);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawEllipse(r.center(), 1.6, 1.6);
}

void GlyphToolBox(QPainter& p, const QRectF& b, const QColor& c) {
    const QPointF m = b.center();
    QPainterPath gear;
    constexpr int kTeeth = 8;
    // Sixteen corners, 22.5 degrees apart, alternate between radius 6.5 and 4.8, which gives eight
    // teeth. Corner 0 lies at (m.x + 6.5, m.y), corner 1 at 22.5 degrees on the inner radius.
    for (int i = 0; i < kTeeth * 2; ++i) {
        const qreal a = i * std::numbers::pi / kTeeth;
        const qreal rad = (i % 2 == 0) ? 6.5 : 4.8;
        const QPointF q(m.x() + rad * std::cos(a), m.y() + rad * std::sin(a));
        if (i == 0) {
            gear.moveTo(q);
        } else {
            gear.lineTo(q);
        }
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(m, 2.2, 2.2);
    p.fillPath(gear.subtracted(hole), c);
}

void GlyphDelete(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF r = Centered(b, 11, 13);
    p.fillRect(QRectF(r.left(), r.top() + 1, r.width(), 1.6), c);
    p.fillRect(QRectF(r.center().x() - 2, r.top() - 0.5, 4, 1.6), c);
    QPainterPath can;
    can.moveTo(r.left() + 1, r.top() + 3.5);
    can.lineTo(r.right() - 1, r.top() + 3.5);
    can.lineTo(r.right() - 2, r.bottom());
    can.lineTo(r.left() + 2, r.bottom());
    can.closeSubpath();
    QPainterPath holes;
    for (int i = 0; i < 2; ++i) {
        // The slots start 3.6 and 6.2 pixels from the left and are 1.1 wide, so both stay inside
        // the tapering can. Subtracting them lets the cap show through.
        holes.addRect(QRectF(r.left() + 3.6 + i * 2.6, r.top() + 5.5, 1.1, 5.5));
    }
    p.fillPath(can.subtracted(holes), c);
}

void GlyphCross(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF r = Centered(b, 8, 8);
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

void GlyphMinus(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF r = Centered(b, 9, 2);
    // The bar sits 3 pixels below the middle: in an 18-pixel-high cell it covers y 11 to 13
    // instead of 8 to 10.
    p.fillRect(r.translated(0, 3), c);
}

// The three view sizes: one, two or three nested frames.
Glyph GlyphSize(int level) {
    return [level](QPainter& p, const QRectF& b, const QColor& c) {
        const qreal w = 6 + level * 3;
        const qreal h = 4 + level * 1.6;
        p.setPen(QPen(c, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(Centered(b, w, h));
    };
}

void GlyphMap(QPainter& p, const QRectF& b, const QColor& c) {
    // The head reaches 5 above this point and the tail 9 below it. Raising the point by 2 makes
    // the whole pin extend 7 pixels either way from the middle of the box.
    const QPointF m = b.center() - QPointF(0, 2);
    QPainterPath pin;
    pin.addEllipse(m, 5, 5);
    QPainterPath tail;
    tail.moveTo(m.x() - 4, m.y() + 2.5);
    tail.lineTo(m.x(), m.y() + 9);
    tail.lineTo(m.x() + 4, m.y() + 2.5);
    tail.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(m, 2, 2);
    // Head and tail are joined before the hole is cut, so their overlap becomes one solid shape.
    p.fillPath(pin.united(tail).subtracted(hole), c);
}

void GlyphGraph(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF r = Centered(b, 14, 10);
    p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath wave;
    wave.moveTo(r.left(), r.center().y());
    wave.lineTo(r.left() + 3, r.center().y());
    wave.lineTo(r.left() + 5, r.top());
    wave.lineTo(r.left() + 8, r.bottom());
    wave.lineTo(r.left() + 10, r.center().y());
    wave.lineTo(r.right(), r.center().y());
    // drawPath also fills with the current brush, closing the open wave for that purpose, so the
    // brush left by the cap has to be cleared.
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
}

void GlyphUnlock(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF body = Centered(b, 11, 8).translated(0, 3);
    p.fillRect(body, c);
    p.setPen(QPen(c, 1.6));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(body.left() + 2.5, body.top());
    shackle.lineTo(body.left() + 2.5, body.top() - 3);
    // The arc starts on the left at 180 degrees, and the negative sweep takes it clockwise over
    // the top. No right leg follows, and the shift on the next line moves the shackle sideways and
    // up, so the lock appears open.
    shackle.arcTo(QRectF(body.left() + 2.5, body.top() - 7, 7, 7), 180, -180);
    p.drawPath(shackle.translated(3, -1));
}

void GlyphLock(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF body = Centered(b, 10, 7).translated(0, 2.5);
    p.fillRect(body, c);
    p.setPen(QPen(c, 1.5));
    p.setBrush(Qt::NoBrush);
    // drawArc counts in sixteenths of a degree, unlike arcTo, which takes whole degrees. Starting
    // at three o'clock and running 180 degrees counter-clockwise gives the upper half of the
    // ellipse.
    p.drawArc(QRectF(body.left() + 2, body.top() - 6, 6, 9), 0, 180 * 16);
}

void GlyphWrench(QPainter& p, const QRectF& b, const QColor& c) {
    // The wrench is drawn upright around the origin and turned 45 degrees counter-clockwise.
    // Without the matching restore, the following cells of a strip, and the locks after it in
    // ListIcons, would be drawn moved and turned.
    p.save();
    p.translate(b.center());
    p.rotate(-45);
    QPainterPath w;
    w.addRoundedRect(QRectF(-1.6, -2, 3.2, 9), 1, 1);
    w.addEllipse(QPointF(0, -4), 4, 4);
    QPainterPath jaw;
    jaw.addRect(QRectF(-1.3, -8.5, 2.6, 4.5));
    p.fillPath(w.subtracted(jaw), c);
    p.restore();
}

void GlyphKml(QPainter& p, const QRectF& b, const QColor& c) {
    const QPointF m = b.center();
    p.setPen(QPen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(m, 6.5, 6.5);
    p.drawEllipse(m, 2.8, 6.5);
    p.drawLine(QPointF(m.x() - 6.5, m.y()), QPointF(m.x() + 6.5, m.y()));
}

void GlyphRotate(QPainter& p, const QRectF& b, const QColor& c) {
    const QPointF m = b.center();
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The arc runs counter-clockwise from 30 to 310 degrees and leaves an 80-degree gap on the
    // right for the arrowhead.
    p.drawArc(QRectF(m.x() - 6, m.y() - 6, 12, 12), 30 * 16, 280 * 16);
    Triangle(p, {m.x() + 6.8, m.y() - 0.5}, 4.5, 5.5, false, c);
}

void GlyphRepeat(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF r = Centered(b, 14, 9);
    p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 3.5, 3.5);
    // The upper arrow points right and the lower one left, so the loop reads as clockwise.
    Triangle(p, {r.center().x() + 3, r.top()}, 3.5, 4.5, true, c);
    Triangle(p, {r.center().x() - 3, r.bottom()}, 3.5, 4.5, false, c);
}

void GlyphDock(QPainter& p, const QRectF& b, const QColor& c) {
    const QRectF r = Centered(b, 12, 10);
    p.setPen(QPen(c, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    p.fillRect(QRectF(r.left(), r.top(), r.width(), 2.5), c);
    // The inner pane takes the right half below the title bar and ends one pixel short of the
    // frame on the right and at the bottom.
    p.fillRect(QRectF(r.center().x(), r.top() + 4, r.width() / 2 - 1, r.height() - 5), c);
}

// The text is captured by value because the glyph outlives the argument. The font size is set in
// pixels, so the label does not depend on the screen's resolution setting.
Glyph GlyphText(const QString& text) {
    return [text](QPainter& p, const QRectF& b, const QColor& c) {
        QFont font("DejaVu Sans");
        font.setPixelSize(10);
        font.setBold(true);
        p.setFont(font);
        p.setPen(c);
        p.drawText(b, Qt::AlignCenter, text);
    };
}

// --- pictures -------------------------------------------------------------------

// The dialog background. The skinned dialog composes it from five pieces, so the
// title strip and the bottom bar are uniform across x 400..480 (the stretched
// band) and everything else is black like the areas no piece covers.
QImage Background() {
    constexpr int kW = 800;
    constexpr int kH = 600;
    constexpr int kBarTop = 546;
    QImage image = NewImage(kW, kH);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Title: a short accent rule under the logo; both end before x = 196, where
    // the main window's GPS panel begins.
    QLinearGradient rule(0, 0, 196, 0);
    // The gradient uses picture coordinates, not those of the filled strip: the dimmer accent is
    // reached near x 118, and black at 196, exactly where the strip ends, so the rule fades out
    // without a visible edge.
    rule.setColorAt(0, kAccent);
    rule.setColorAt(0.6, kAccentDim);
    rule.setColorAt(1, kBlack);
    p.fillRect(QRectF(6, 35, 190, 1), rule);
    QFont font("DejaVu Sans");
    font.setPixelSize(9);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    p.setFont(font);
    p.setPen(kTextDim);
    p.drawText(QRectF(112, 4, 84, 30), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, "DRIVE RECORDER VIEWER");
    // Right end of the title: a rule that fades in towards the window buttons.
    QLinearGradient rule2(560, 0, 800, 0);
    // Starts in the ground colour at x 560, well to the right of the stretched band, so nothing in
    // the title varies between x 400 and 480.
    rule2.setColorAt(0, kBlack);
    rule2.setColorAt(1, kPanelEdge);
    p.fillRect(QRectF(560, 35, 236, 1), rule2);

    // Bottom bar: vertical gradient, an edge and an accent line; uniform in x.
    QLinearGradient bar(0, kBarTop, 0, kH);
    // The bar is 54 rows high, 546 to 599. The gradient has to come first, since the edge, the
    // accent line and the black rows at the end are painted over it.
    bar.setColorAt(0, kPanelTop);
    bar.setColorAt(1, kPanelBottom);
    p.fillRect(QRect(0, kBarTop, kW, kH - kBarTop), bar);
    p.fillRect(QRect(0, kBarTop, kW, 1), kPanelEdge);
    p.fillRect(QRect(0, kBarTop + 1, kW, 1), QColor(70, 44, 20));
    // The last rows stay black: the bottom pieces end one row apart.
    p.fillRect(QRect(0, kH - 2, kW, 2), kBlack);
    return image;
}

QImage VideoBackground() {
    constexpr int kW = 1280;
    constexpr int kH = 720;
    QImage image = NewImage(kW, kH);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The radius is about 794 pixels, while a corner is about 734 from the centre, or 0.93 of the
    // way. The corners therefore get a mix of the last two colours and do not quite reach the
    // darkest one.
    QRadialGradient g(QPointF(kW / 2.0, kH / 2.0), kW * 0.62);
    g.setColorAt(0, QColor(28, 31, 36));
    g.setColorAt(0.7, QColor(12, 13, 16));
    g.setColorAt(1, QColor(5, 5, 6));
    p.fillRect(image.rect(), g);
    // A faint lens in the middle, seen while nothing plays.
    const QPointF m(kW / 2.0, kH / 2.0 - 20);
    p.setPen(QPen(QColor(44, 48, 55), 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(m, 74, 74);
    p.setPen(QPen(QColor(36, 40, 46), 3));
    p.drawEllipse(m, 52, 52);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(34, 37, 43));
    p.drawEllipse(m, 30, 30);
    p.setBrush(QColor(70, 46, 24));
    p.drawEllipse(m + QPointF(-10, -10), 7, 7);
    QFont font("DejaVu Sans");
    font.setPixelSize(22);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    p.setFont(font);
    p.setPen(QColor(52, 56, 63));
    // The lens centre is at y 340 and its outer ring, pen included, ends at 417, so text starting
    // at 436 stays clear of it.
    p.drawText(QRectF(0, m.y() + 96, kW, 40), Qt::AlignHCenter | Qt::AlignTop, "QLX VIEWER");
    return image;
}

QImage Logo() {
    QImage image = NewImage(100, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // With radius 11 and half the pen width, the ring ends just past x 27, which leaves a small
    // gap before the lettering at 31.
    const QPointF lens(15, 16);
    p.setPen(QPen(kAccent, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(lens, 11, 11);
    p.setPen(Qt::NoPen);
    p.setBrush(kIcon);
    p.drawEllipse(lens, 5.5, 5.5);
    p.setBrush(kBlack);
    p.drawEllipse(lens + QPointF(-1.8, -1.8), 1.8, 1.8);
    QFont font("DejaVu Sans");
    font.setPixelSize(19);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kIconHover);
    p.drawText(QRectF(31, 0, 69, 32), Qt::AlignLeft | Qt::AlignVCenter, "QLX");
    return image;
}

QImage AppIcon(int size) {
    QImage image = NewImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // All measures are written for a 32-pixel icon and scaled by s, so another size keeps the
    // proportions: at 16 the ring radius would be 5 and its pen 1.5. The corners outside the
    // rounded square stay black, as the image has no alpha.
    const qreal s = size / 32.0;
    p.setPen(Qt::NoPen);
    p.setBrush(kButtonFace);
    p.drawRoundedRect(QRectF(0, 0, size, size), 6 * s, 6 * s);
    const QPointF m(size / 2.0, size / 2.0);
    p.setPen(QPen(kAccent, 3 * s));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(m, 10 * s, 10 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(kIcon);
    p.drawEllipse(m, 5 * s, 5 * s);
    return image;
}

// Channels of the sliders: the groove, and the part left of the thumb lit.
QImage SliderChannel(int w, int h, bool active) {
    QImage image = NewImage(w, h, kPanelBottom);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The groove does not depend on active, so the plain and the lit channel of one size match
    // pixel for pixel and either can stand in for a part of the other. At height 11 it runs from y
    // 3 to 8.
    const QRectF groove(1.5, h / 2.0 - 2.5, w - 3, 5);
    p.setPen(QPen(active ? kAccentDim : kGrooveEdge, 1));
    if (active) {
        QLinearGradient g(groove.topLeft(), groove.bottomLeft());
        g.setColorAt(0, kAccent.lighter(115));
        g.setColorAt(1, kAccentDim);
        p.setBrush(g);
    } else {
        p.setBrush(kGroove);
    }
    p.drawRoundedRect(groove, 2.5, 2.5);
    return image;
}

QImage SliderThumb(int w, int h, bool active) {
    // This picture starts with alpha, unlike most others here, because OnKey needs the coverage of
    // each pixel to decide between thumb and key colour. The transparent fill clears the undefined
    // pixels first.
    QImage argb(w, h, QImage::Format_ARGB32);
    argb.fill(Qt::transparent);
    QPainter p(&argb);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(active ? kAccent : kButtonEdge, 1));
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, kIconHover);
    g.setColorAt(1, active ? kAccent : kIcon.darker(125));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), w / 3.0, h / 3.0);
    // Drawing has to be finished before OnKey reads the pixels.
    p.end();
    return OnKey(argb);
}

QImage Speaker() {
    QImage image = NewImage(16, 16, QColor(63, 65, 66));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath cone;
    cone.moveTo(2, 6);
    cone.lineTo(5, 6);
    cone.lineTo(9, 2.5);
    cone.lineTo(9, 13.5);
    cone.lineTo(5, 10);
    cone.lineTo(2, 10);
    cone.closeSubpath();
    p.fillPath(cone, kIcon);
    p.setPen(QPen(kIcon, 1.2));
    p.setBrush(Qt::NoBrush);
    // Both sound waves run from 60 degrees below three o'clock to 60 above it, so they open away
    // from the cone; the second ends 2 pixels further right.
    p.drawArc(QRectF(7, 5, 5, 6), -60 * 16, 120 * 16);
    p.drawArc(QRectF(6, 3, 8, 10), -60 * 16, 120 * 16);
    return image;
}

// Map area while the map cannot show: a folded map under a faint grid, its pin
// crossed out.
QImage MapOff() {
    constexpr int kW = 286;
    constexpr int kH = 385;
    QImage image = NewImage(kW, kH);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, kH);
    g.setColorAt(0, kPanelTop);
    g.setColorAt(1, kPanelBottom);
    p.fillRect(image.rect(), g);
    p.setPen(QPen(QColor(36, 40, 46), 1));
    for (int x = 12; x < kW; x += 24) {
        p.drawLine(x, 0, x, kH);
    }
    for (int y = 12; y < kH; y += 24) {
        p.drawLine(0, y, kW, y);
    }
    const QRectF map(kW / 2.0 - 66, kH / 2.0 - 50, 132, 100);
    QPolygonF folds;
    const double third = map.width() / 3.0;
    // The upper corners go left to right and the lower ones back again, so the outline does not
    // cross itself. Odd corners sit 8 pixels higher at both top and bottom, which keeps every
    // vertical edge 92 long and gives the zigzag of a folded sheet.
    for (int i = 0; i <= 3; ++i) {
        folds << QPointF(map.left() + i * third, (i % 2 == 0) ? map.top() + 8 : map.top());
    }
    for (int i = 3; i >= 0; --i) {
        folds << QPointF(map.left() + i * third, (i % 2 == 0) ? map.bottom() : map.bottom() - 8);
    }
    p.setPen(QPen(kTextDim, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(38, 42, 48));
    p.drawPolygon(folds);
    // The two creases repeat the corner heights of the outline at one and two thirds of the width;
    // a change to the 8-pixel offset has to be made here too.
    p.drawLine(QPointF(map.left() + third, map.top()), QPointF(map.left() + third, map.bottom() - 8));
    p.drawLine(QPointF(map.left() + 2 * third, map.top() + 8), QPointF(map.left() + 2 * third, map.bottom()));
    const QRectF pin(kW / 2.0 - 22, kH / 2.0 - 28, 44, 44);
    p.save();
    // Moving to the pin's centre, scaling and moving back enlarges the glyph in place. Scaling
    // alone would work from the picture's corner and push the pin away from the map. Its 14-pixel
    // height becomes about 36.
    p.translate(pin.center());
    p.scale(2.6, 2.6);
    p.translate(-pin.center());
    GlyphMap(p, pin, kAccentDim);
    p.restore();
    p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(pin.left() - 6, pin.bottom() + 8), QPointF(pin.right() + 6, pin.top() - 8));
    return image;
}

// The G-sensor graph's background strip (one row of 35 pixels, or the tall one
// of a docked graph): dark bands with a faint grid.
QImage GSensorBackground(int h) {
    constexpr int kW = 160;
    QImage image = NewImage(kW, h);
    QPainter p(&image);
    // Antialiasing stays off here, so the one-pixel grid lines remain sharp.
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, kPanelTop);
    g.setColorAt(1, kPanelBottom);
    p.fillRect(image.rect(), g);
    p.setPen(QPen(QColor(34, 38, 44), 1));
    for (int x = 0; x < kW; x += 16) {
        p.drawLine(x, 0, x, h);
    }
    // A height of 35 gets a single line at y 0, since 35 is no longer below h; 700 gets twenty,
    // the last at 665.
    for (int y = 0; y < h; y += 35) {
        p.drawLine(0, y, kW, y);
    }
    p.setPen(kPanelEdge);
    // A one-pixel outline covers one pixel more than the given width and height, hence the minus
    // 1; otherwise the right and bottom edges would fall outside the picture.
    p.drawRect(0, 0, kW - 1, h - 1);
    return image;
}

// Row pictures of the grid and the file list, eight 16 x 16 cells.
QImage ListIcons() {
    QImage image = NewImage(128, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The cell number is the picture's position in the strip, so reordering the drawings changes
    // what a given index shows. Cells 6 and 7 are left black.
    auto cell = [](int i) { return QRectF(i * 16, 0, 16, 16); };
    // 0: a recording (film frame).
    {
        const QRectF r = cell(0).adjusted(2, 3, -2, -3);
        p.setPen(QPen(kIcon, 1));
        p.setBrush(QColor(40, 44, 50));
        p.drawRect(r);
        for (int i = 0; i < 3; ++i) {
            // Film holes start 1.5, 5.5 and 9.5 pixels into the 12-pixel frame; the last ends at
            // 11.5, just inside it.
            p.fillRect(QRectF(r.left() + 1.5 + i * 4, r.top() + 1, 2, 1.5), kIcon);
            p.fillRect(QRectF(r.left() + 1.5 + i * 4, r.bottom() - 2.5, 2, 1.5), kIcon);
        }
    }
    GlyphLock(p, cell(1), kAccent);
    GlyphWrench(p, cell(2), QColor(120, 190, 255));
    GlyphLock(p, cell(3), QColor(230, 200, 90));
    GlyphLock(p, cell(4), QColor(190, 130, 255));
    GlyphLock(p, cell(5), QColor(255, 110, 90));
    return image;
}

QImage GpsPicture(bool fix) {
    QImage image = NewImage(36, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = fix ? kAccent : QColor(80, 84, 90);
    // The satellite is drawn around its own centre and tilted; the restore puts the signal arcs
    // and the label back into upright picture coordinates.
    p.save();
    p.translate(12, 12);
    p.rotate(-35);
    p.fillRect(QRectF(-2.5, -3, 5, 6), c);
    p.fillRect(QRectF(-10, -2, 6, 4), c);
    p.fillRect(QRectF(4, -2, 6, 4), c);
    p.restore();
    p.setPen(QPen(c, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(18, 4, 8, 8), 0, 90 * 16);
    p.drawArc(QRectF(16, 1, 14, 14), 0, 90 * 16);
    QFont font("DejaVu Sans");
    font.setPixelSize(8);
    font.setBold(true);
    p.setFont(font);
    p.setPen(c);
    p.drawText(QRectF(16, 13, 20, 10), Qt::AlignCenter, "GPS");
    return image;
}

// Heading pictures: the dial alone (no position), then the needle towards N, NE,
// E, SE, S, SW, W and NW.
QImage Compass(int direction) {
    QImage image = NewImage(27, 27);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF m(13.5, 13.5);
    p.setPen(QPen(kButtonEdge, 1.2));
    p.setBrush(QColor(20, 22, 26));
    p.drawEllipse(m, 12, 12);
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * std::numbers::pi / 4;
        // The angle counts clockwise from north, and y grows downwards, hence sine for x and minus
        // cosine for y: i = 0 gives (0, -1), i = 2 gives (1, 0), east. Even steps are the four
        // main points and get the brighter tick.
        const QPointF dir(std::sin(a), -std::cos(a));
        p.setPen(QPen(i % 2 == 0 ? kIcon : kTextDim, 1));
        p.drawLine(m + dir * 9.5, m + dir * 11.5);
    }
    if (direction < 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(kTextDim);
        p.drawEllipse(m, 2, 2);
        return image;
    }
    p.translate(m);
    // Each step is 45 degrees clockwise, so direction 2 turns the needle by 90 degrees to the
    // east. The needle is drawn pointing north around the origin, which the translate has put at
    // the dial's centre.
    p.rotate(direction * 45.0);
    QPainterPath north;
    north.moveTo(0, -8.5);
    north.lineTo(3, 0);
    north.lineTo(-3, 0);
    north.closeSubpath();
    QPainterPath south;
    south.moveTo(0, 8.5);
    south.lineTo(3, 0);
    south.lineTo(-3, 0);
    south.closeSubpath();
    p.fillPath(north, kAccent);
    p.fillPath(south, kIcon.darker(140));
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before the first picture is drawn, because text drawing needs the application's
    // font system. It also takes Qt's own options out of argc and argv, so the check below sees
    // what is left.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    g_outDir = QString::fromLocal8Bit(argv[1]);
    // mkpath creates missing parent folders too and succeeds when the folder already exists, so
    // repeated runs into the same folder work.
    if (!QDir().mkpath(g_outDir)) {
        std::fprintf(stderr, "skin: cannot make %s\n", argv[1]);
        return 1;
    }

    Save(Background(), 148);
    Save(VideoBackground(), 275);
    Save(Logo(), 199);
    Save(Logo(), 271);
    Save(AppIcon(32), 133);

    // Transport and tool buttons, 45 x 24 per state.
    Save(ButtonStrip(45, 24, GlyphStop), 149);
    Save(ButtonStrip(45, 24, GlyphPause), 152);
    Save(ButtonStrip(45, 24, GlyphPlay), 153);
    Save(ButtonStrip(45, 24, GlyphSave), 154);
    Save(ButtonStrip(45, 24, GlyphFast), 159);
    Save(ButtonStrip(45, 24, GlyphSlow), 160);
    Save(ButtonStrip(45, 24, GlyphToolBox), 161);
    Save(ButtonStrip(45, 24, GlyphOpen), 162);
    Save(ButtonStrip(45, 24, GlyphDelete), 189);
    Save(ButtonStrip(45, 24, GlyphSnapshot), 1005);
    // Window buttons on the black title strip.
    Save(ButtonStrip(46, 18, GlyphCross, 3, true, kBlack), 151);
    Save(ButtonStrip(26, 18, GlyphMinus, 3, true, kBlack), 155);

    // View sizes above the video: small, medium, large.
    Save(ButtonStrip(22, 14, GlyphSize(0), 2, true, kBlack), 177);
    Save(ButtonStrip(22, 14, GlyphSize(1), 2, true, kBlack), 178);
    Save(ButtonStrip(22, 14, GlyphSize(2), 2, true, kBlack), 179);

    // Layout buttons of the bottom row, 22 x 22.
    Save(ButtonStrip(22, 22, GlyphMap, 3), 195);
    Save(ButtonStrip(22, 22, GlyphGraph, 3), 196);
    Save(ButtonStrip(22, 22, GlyphUnlock, 3), 198);
    Save(ButtonStrip(22, 22, GlyphWrench, 3), 204);
    Save(ButtonStrip(22, 22, GlyphKml, 3), 246);
    Save(ButtonStrip(22, 22, GlyphRotate, 3), 256);
    Save(ButtonStrip(22, 22, GlyphRepeat, 3), 257);
    // Wraps GlyphRepeat and changes just the colour: normal, hover and pressed all become kAccent,
    // while a disabled button keeps its grey so that it still looks disabled.
    Save(ButtonStrip(22, 22, [](QPainter& p, const QRectF& b, const QColor& c) {
             // Repeat on: the loop drawn in the accent, whatever the state.
             GlyphRepeat(p, b, c == kIconDisabled ? c : kAccent);
         }, 3), 258);
    // Speed unit of the GPS panel: km/h shown (switches to mph), mph shown.
    Save(ButtonStrip(120, 14, GlyphText("km/h"), 2, false, kBlack), 202);
    // Without a cap the text itself is the button, and the state shows in its colour and the
    // pressed shift. Four cells of 120 make the strip 480 wide.
    Save(ButtonStrip(120, 14, GlyphText("mph"), 2, false, kBlack), 203);
    Save(ButtonStrip(16, 16, GlyphDock, 2, true, kBlack), 224);

    // Position slider channels for the view widths, and their lit twins.
    Save(SliderChannel(644, 11, false), 341);
    // A lit channel must be saved with the same width and height as its plain partner, or the two
    // grooves would no longer line up.
    Save(SliderChannel(644, 11, true), 344);
    Save(SliderChannel(857, 11, false), 342);
    Save(SliderChannel(857, 11, true), 345);
    Save(SliderChannel(1284, 11, false), 343);
    Save(SliderChannel(1284, 11, true), 346);
    Save(SliderChannel(532, 11, false), 272);
    Save(SliderChannel(532, 11, true), 273);
    Save(SliderThumb(15, 11, false), 347);
    Save(SliderThumb(15, 11, true), 348);
    // Volume slider.
    Save(SliderChannel(100, 13, false), 190);
    Save(SliderChannel(100, 13, true), 191);
    Save(SliderThumb(9, 13, false), 192);
    Save(SliderThumb(9, 13, true), 194);
    Save(Speaker(), 280);

    // Map placeholder and the G-sensor graph backgrounds.
    Save(MapOff(), 277);
    Save(GSensorBackground(35), 223);
    Save(GSensorBackground(700), 276);

    Save(ListIcons(), 165);
    Save(GpsPicture(true), 200);
    Save(GpsPicture(false), 201);
    Save(Compass(-1), 247);
    // Fills 248 (north) to 255 (north-west) in clockwise order, right after the needle-free dial
    // at 247. The range is full: one more step would overwrite the rotate button saved as 256.
    for (int i = 0; i < 8; ++i) {
        Save(Compass(i), 248 + i);
    }
    // A non-zero code tells the caller that at least one picture is missing, even though the run
    // went through to the end.
    return g_ok ? 0 : 1;
}
