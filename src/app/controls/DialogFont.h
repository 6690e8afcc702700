#pragma once
// Dialog font adjustment: a dialog takes its font and geometry from its
// template, in dialog units of the template's font at 96 dots per inch, so that
// it looks the same whatever the system's text scaling; every control of the
// template gets that font one pixel taller.
//
// Templates are tables of dialog units (DialogTemplates.cpp); controls are
// found by their control IDs (ControlId.h).

#include <QFont>
#include <QPointer>
#include <QString>

#include <span>

class QWidget;

namespace qlx::ui {

struct DialogItemTemplate {
    int id;
    short x;
    short y;
    short cx;
    short cy;
};

struct DialogTemplate {
    int id;
    const char* face;
    int pointSize;  // above 32767 stands for a negative 16-bit size
    int weight;     // 400 normal, 700 bold
    bool italic;
    short cx;
    short cy;
    std::span<const DialogItemTemplate> items;
};

// The template of a dialog ID, or null.
const DialogTemplate* FindDialogTemplate(int id);

// Without a font of its own a template uses this one.
inline constexpr const char* kDefaultDialogFace = "Microsoft Sans Serif";
inline constexpr int kDefaultDialogPointSize = 8;
inline constexpr double kReferenceDpi = 96.0;

struct DialogFontInfo {
    int templateId = 0;
    QPointer<QWidget> dialog;  // null while the record is not applied
    QFont createdFont;         // the dialog font, then the control font
    QFont previousFont;
    bool applied = false;
};

// The font a template asks for at dpi, as pixel sizes: the dialog's and the
// controls' (one pixel taller).
struct DialogFonts {
    QFont dialog;
    QFont control;
    int dialogPixels = 0;
    int controlPixels = 0;
};
DialogFonts TemplateFonts(const DialogTemplate& tmpl, double dpi);

// Dialog units of a font: the average character width ((extent of the 52
// letters / 26) + 1) / 2 and the line height.
struct DialogUnits {
    int averageWidth = 0;
    int lineHeight = 0;
    int ToPixelsX(int units) const { return static_cast<int>(units * averageWidth * 0.25 + 0.5); }
    int ToPixelsY(int units) const { return static_cast<int>(units * lineHeight * 0.125 + 0.5); }
};
DialogUnits MeasureDialogUnits(const QFont& font);

void InitDialogFont(DialogFontInfo& info);
// Applies the template's font and geometry to dialog; a second call on the same
// record restores the first application before.
void ChangeDialogFont(DialogFontInfo& info, QWidget* dialog, int templateId, double dpi);
void ChangeDialogFont(DialogFontInfo& info, QWidget* dialog, const DialogTemplate& tmpl, double dpi);
void RestoreDialogFont(DialogFontInfo& info);

// Maps the design's dialog faces ("Microsoft Sans Serif", "MS Shell Dlg",
// "Arial") to installed faces with the same metrics, with CJK fallbacks.
void InstallFontSubstitutions();

}  // namespace qlx::ui
