/*
 * Places a check box and draws texts beside it, both measured from one anchor that depends on the
 * view-size mode. Init comes first: without a box the setters do nothing and the getters return
 * false. Paint only asks the owner for a repaint; the text itself appears when the owner's paint
 * calls Draw with the same offsets and mode.
 */
#include "app/controls/StaticCheck.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace qlx::ui {
namespace {

constexpr int kAnchorX = 547;
constexpr int kAnchorYMode0 = 955;
constexpr int kAnchorYMode1 = 726;
constexpr int kAnchorYOther = 606;
constexpr double kReferenceDpi = 96.0;
const QColor kEnabledText(255, 255, 255);
const QColor kDisabledText(136, 136, 136);

// The texts change colour with the box's enabled state.
class RepaintOnEnable : public QObject {
public:
    RepaintOnEnable(QObject* parent, QWidget* owner) : QObject(parent), m_owner(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter only watches, and the event still reaches the box. The box owns the filter,
        // which may outlive the owner, so the owner is held in a QPointer that turns null when it
        // is destroyed.
        if (event->type() == QEvent::EnabledChange && m_owner != nullptr) m_owner->update();
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_owner;
};

}  // namespace

void CStaticCheck::Init(QWidget* owner, QAbstractButton* box, ScreenOffset offset, int patchWidth, int patchHeight) {
    m_owner = owner;
    m_box = box;
    if (box != nullptr && owner != nullptr) box->installEventFilter(new RepaintOnEnable(box, owner));
    m_offset = std::move(offset);
    m_nPatchWidth = patchWidth;
    m_nPatchHeight = patchHeight;
}

bool CStaticCheck::GetCheck() const {
    return m_box != nullptr && m_box->isChecked();
}

void CStaticCheck::SetCheck(bool check) {
    if (m_box != nullptr) m_box->setChecked(check);
}

void CStaticCheck::Enable(bool enable) {
    if (m_box != nullptr) m_box->setEnabled(enable);
}

bool CStaticCheck::IsEnabled() const {
    return m_box != nullptr && m_box->isEnabled();
}

QPoint CStaticCheck::Anchor(int mode, QPoint screenOffset) {
    switch (mode) {
    case 0: return {kAnchorX, kAnchorYMode0};
    case 1: return {kAnchorX, kAnchorYMode1};
    // Only this mode follows the screen offset, by two thirds across and in full down. An offset
    // of (30, 10) gives x = 547 - 60 / 3 = 527 and y = 606 - 10 = 596.
    case 2: return {kAnchorX - 2 * screenOffset.x() / 3, kAnchorYOther - screenOffset.y()};
    default: return {kAnchorX, kAnchorYOther};
    }
}

QSize CStaticCheck::BoxSizeFor(double dpiX, double dpiY) {
    // Fractions of a pixel are cut: 120 dots per inch gives 12 * 120 / 96 = 15, and 100 gives
    // 12.5, so 12.
    return {static_cast<int>(kBoxSize * dpiX / kReferenceDpi), static_cast<int>(kBoxSize * dpiY / kReferenceDpi)};
}

void CStaticCheck::Place(int mode) {
    if (m_box == nullptr || m_owner == nullptr) return;
    const QSize size = BoxSizeFor(m_owner->logicalDpiX(), m_owner->logicalDpiY());
    const QPoint anchor = GetLabel(mode);
    // The box ends where the texts' anchor begins: at 96 dots per inch an anchor at x = 547 puts
    // its left side at 535.
    const QRect place(anchor.x() - size.width(), anchor.y(), size.width(), size.height());
    // Only a move repaints: the owner's paint places the box too.
    if (m_box->geometry() != place) m_box->setGeometry(place);
}

QRect CStaticCheck::Patch(int dx, int dy, int mode) const {
    return {GetLabel(mode) + QPoint(dx, dy), QSize(m_nPatchWidth, m_nPatchHeight)};
}

void CStaticCheck::Paint(int dx, int dy, int mode) {
    if (m_owner != nullptr) m_owner->update(Patch(dx, dy, mode));
    Place(mode);
}

void CStaticCheck::Draw(QPainter& painter, const QString& text, int dx, int dy, int mode) const {
    painter.save();
    painter.setPen(IsEnabled() ? kEnabledText : kDisabledText);
    if (m_owner != nullptr) painter.setFont(m_owner->font());
    // drawText clips to the patch, so a long text cannot leave pixels outside the area that Paint
    // has repainted.
    painter.drawText(Patch(dx, dy, mode), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.restore();
}

}  // namespace qlx::ui
