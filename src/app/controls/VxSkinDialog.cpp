#include "app/controls/VxSkinDialog.h"

#include "app/services/KORVEXApp.h"
#include "app/window/KORVEXDlg.h"
#include "app/controls/SkinBitmaps.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace qlx::ui {
namespace {

// The screen size below which a double click on the background does nothing.
constexpr int kDoubleClickMinWidth = 1024;
constexpr int kDoubleClickMinHeight = 768;

QSize PrimaryScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry().size() : QSize();
}

}  // namespace

CVxSkinDialog::CVxSkinDialog(int templateId, QWidget* parent) : QDialog(parent), m_nTemplateId(templateId) {}

CVxSkinDialog::~CVxSkinDialog() = default;

void CVxSkinDialog::SetCornerSize(int cx, int cy) {
    m_nCornerWidth = cx;
    m_nCornerHeight = cy;
}

bool CVxSkinDialog::LoadBackground(int bitmapId) {
    // "UI/bg.bmp" is tried whatever the ID; the resource of the ID follows.
    m_bmpBackground = LoadSkinFile(IDB_BACKGROUND);
    if (m_bmpBackground.isNull()) {
        m_bmpBackground = LoadBitmapResource(bitmapId);
    }
    m_nBackWidth = static_cast<unsigned>(m_bmpBackground.width());
    m_nBackHeight = static_cast<unsigned>(m_bmpBackground.height());
    update();
    ApplyRegion();
    return true;
}

QImage CVxSkinDialog::ComposeBackground(const QSize& client) const {
    QImage out(client, QImage::Format_RGB32);
    out.fill(Qt::black);
    if (m_bmpBackground.isNull() || client.isEmpty()) {
        return out;
    }
    const unsigned W = m_nBackWidth;
    const unsigned H = m_nBackHeight;
    const int cw = client.width();
    const int ch = client.height();
    const int halfW = static_cast<int>(W / 2);
    const int halfH = static_cast<int>(H / 2);
    QPainter p(&out);
    // 2. The top-left quarter.
    p.drawImage(QPoint(0, 0), m_bmpBackground, QRect(0, 0, halfW, halfH));
    // 3. The upper seven eighths of the right half.
    p.drawImage(QPoint(cw - halfW - 1, 0), m_bmpBackground, QRect(halfW, 0, halfW, static_cast<int>(7 * H / 8)));
    // 1. The bottom strip of the right half, after piece 3: on a client less than
    //    a bitmap high the two overlap, and the bottom bar stays whole.
    p.drawImage(QPoint(cw - halfW - 1, ch - static_cast<int>(H / 9) - 2), m_bmpBackground,
                QRect(halfW, static_cast<int>(8 * H / 9), halfW, static_cast<int>(H / 9)));
    // 4. The bottom-left quarter.
    p.drawImage(QPoint(0, ch - halfH - 1), m_bmpBackground, QRect(0, halfH, halfW, halfH));
    // 5. The bottom band, stretched over the width beyond the bitmap's; a client
    //    as narrow as the bitmap or narrower gets no band.
    const int bandWidth = cw - static_cast<int>(W);
    if (bandWidth > 0) {
        p.drawImage(QRect(halfW, ch - halfH - 1, bandWidth, halfH), m_bmpBackground,
                    QRect(halfW, halfH, static_cast<int>(W / 10), halfH));
    }
    return out;
}

bool CVxSkinDialog::PaintVideoBackground(QPainter&) {
    return false;
}

void CVxSkinDialog::PaintBackground(QPainter& painter) {
    if (m_bmpBackground.isNull()) {
        painter.fillRect(rect(), palette().window());
    } else {
        // Composed off-screen and put on the screen with one copy.
        painter.drawImage(QPoint(0, 0), ComposeBackground(size()));
    }
    PaintVideoBackground(painter);
}

void CVxSkinDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintBackground(painter);
}

void CVxSkinDialog::ApplyRegion() {
    if (m_bmpBackground.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    QBitmap mask(size());
    mask.fill(Qt::color0);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    p.drawRoundedRect(QRectF(0, 0, width(), height()), m_nCornerWidth / 2.0, m_nCornerHeight / 2.0);
    p.end();
    setMask(mask);
}

void CVxSkinDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (!m_bmpBackground.isNull()) {
        update();
        ApplyRegion();
    }
}

void CVxSkinDialog::mousePressEvent(QMouseEvent* event) {
    if (m_bDragMove && event->button() == Qt::LeftButton && isWindow()) {
        m_bDragging = true;
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(event);
}

void CVxSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_bDragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
    }
    QDialog::mouseMoveEvent(event);
}

void CVxSkinDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_bDragging = false;
    }
    QDialog::mouseReleaseEvent(event);
}

void CVxSkinDialog::mouseDoubleClickEvent(QMouseEvent* event) {
    CKORVEXDlg* main = theApp.MainWindow();
    if (main != nullptr && main->IsFileJobBusy()) {
        QDialog::mouseDoubleClickEvent(event);
        return;
    }
    const QSize screen = PrimaryScreenSize();
    if (screen.width() <= kDoubleClickMinWidth || screen.height() < kDoubleClickMinHeight) {
        return;
    }
    if (main != nullptr) {
        if (main->ViewSizeMode() == 0) {
            main->OnCh1();
        } else if (main->IsLargeScreen()) {
            main->OnCh2();
        }
    }
    QDialog::mouseDoubleClickEvent(event);
}

}  // namespace qlx::ui
