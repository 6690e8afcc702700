/*
 * Gives a dialog the font, size and control geometry of its template, and can put the dialog's
 * earlier font back. TemplateFonts turns the point size into two pixel fonts, MeasureDialogUnits
 * derives the unit scale from the dialog font, and ChangeDialogFont applies both to the dialog and
 * its matching children. The DialogFontInfo record carries the state between calls: its applied
 * flag tells RestoreDialogFont whether there is a font to give back.
 */
#include "app/controls/DialogFont.h"

#include "app/services/ControlId.h"

#include <QFontMetrics>
#include <QWidget>

#include <cstdlib>

namespace qlx::ui {
namespace {

constexpr const char* kMeasureLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kLetterPairs = 26;
constexpr int kSignedSizeLimit = 32767;

QFont MakeFont(const DialogTemplate& tmpl, int pixels) {
    QFont font(QString::fromLatin1(tmpl.face));
    font.setPixelSize(pixels);
    font.setWeight(tmpl.weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(tmpl.italic);
    return font;
}

}  // namespace

DialogFonts TemplateFonts(const DialogTemplate& tmpl, double dpi) {
    int points = tmpl.pointSize;
    if (points > kSignedSizeLimit) {
        // The low 16 bits are read as signed and the sign dropped: 65528 becomes -8, then 8.
        points = std::abs(static_cast<int>(static_cast<short>(points)));
    }
    const double h = points * dpi / 72.0;
    DialogFonts fonts;
    fonts.dialogPixels = static_cast<int>(h + 0.5);
    // Adding 1.5 before the cut rounds to nearest and adds one pixel: 9 points at 96 dpi give h =
    // 12, so 12 for the dialog and 13 here.
    fonts.controlPixels = static_cast<int>(h + 1.5);
    fonts.dialog = MakeFont(tmpl, fonts.dialogPixels);
    fonts.control = MakeFont(tmpl, fonts.controlPixels);
    return fonts;
}

DialogUnits MeasureDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int extent = metrics.horizontalAdvance(QString::fromLatin1(kMeasureLetters));
    // Both divisions drop the remainder: an extent of 320 gives 12, then 13 / 2 = 6.
    return {((extent / kLetterPairs) + 1) / 2, metrics.height()};
}

void InitDialogFont(DialogFontInfo& info) {
    // Only overwrites the record, so an applied one must be restored first or its saved font is
    // lost.
    info = DialogFontInfo{};
}

void ChangeDialogFont(DialogFontInfo& info, QWidget* dialog, int templateId, double dpi) {
    if (const DialogTemplate* tmpl = FindDialogTemplate(templateId)) {
        ChangeDialogFont(info, dialog, *tmpl, dpi);
    }
}

void ChangeDialogFont(DialogFontInfo& info, QWidget* dialog, const DialogTemplate& tmpl, double dpi) {
    // Undone first, so that previousFont below saves the dialog's own font and not the last
    // template's.
    if (info.applied) {
        RestoreDialogFont(info);
    }
    if (dialog == nullptr) {
        return;
    }
    info.templateId = tmpl.id;
    info.dialog = dialog;
    const DialogFonts fonts = TemplateFonts(tmpl, dpi);
    info.createdFont = fonts.dialog;
    info.previousFont = dialog->font();
    info.applied = true;
    dialog->setFont(fonts.dialog);

    const DialogUnits units = MeasureDialogUnits(fonts.dialog);
    // The client area keeps its top-left corner; a top-level frameless window's
    // client is the window.
    dialog->resize(units.ToPixelsX(tmpl.cx), units.ToPixelsY(tmpl.cy));

    // Items in template order, each matched with the next child of its ID after
    // the previous match; the walk ends at the first item without a control.
    const QObjectList& children = dialog->children();
    // Children before the last match are not searched again, so they must be in template order;
    // items that share an ID take successive children.
    qsizetype next = 0;
    for (const DialogItemTemplate& item : tmpl.items) {
        QWidget* match = nullptr;
        for (qsizetype i = next; i < children.size(); ++i) {
            auto* child = qobject_cast<QWidget*>(children[i]);
            // The child list can also hold objects that are not widgets, such as layouts.
            if (child != nullptr && ControlId(child) == item.id) {
                match = child;
                next = i + 1;
                break;
            }
        }
        if (match == nullptr) {
            break;
        }
        match->setGeometry(units.ToPixelsX(item.x), units.ToPixelsY(item.y), units.ToPixelsX(item.cx),
                           units.ToPixelsY(item.cy));
        match->setFont(fonts.control);
    }
    info.createdFont = fonts.control;
}

void RestoreDialogFont(DialogFontInfo& info) {
    if (!info.applied) {
        return;
    }
    // The pointer is null once the dialog is destroyed; then only the record is cleared.
    if (QWidget* dialog = info.dialog.data()) {
        dialog->setFont(info.previousFont);
    }
    info.dialog = nullptr;
    info.createdFont = QFont();
    info.previousFont = QFont();
    info.applied = false;
}

void InstallFontSubstitutions() {
    // Liberation Sans has the metrics of the faces the templates name; the Noto
    // faces cover the scripts of the string tables.
    const QStringList fallbacks = {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                                   QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans")};
    for (const char* face : {"Microsoft Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Arial", "Tahoma"}) {
        QFont::insertSubstitutions(QString::fromLatin1(face), fallbacks);
    }
}

}  // namespace qlx::ui
