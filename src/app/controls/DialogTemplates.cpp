// Dialog templates in dialog units: the font and the geometry each dialog takes
// at start (DialogFont.h). The main window's controls are placed again by its
// layout objects; its template gives their font and their first places.

#include "app/controls/DialogFont.h"
#include "app/services/ResourceIds.h"

namespace qlx::ui {
namespace {

constexpr DialogItemTemplate kMainItems[] = {
    {IDC_VIEW1, 5, 21, 565, 262},          {IDC_VIEW2, 5, 21, 565, 262},
    {IDC_FILELIST, 5, 298, 565, 87},       {IDC_GRID, 573, 21, 187, 364},
    {IDC_FULLSCREEN, 0, 0, 10, 10},        {IDC_OPEN, 10, 393, 30, 13},
    {IDC_STOP, 210, 393, 30, 13},          {IDC_PLAY, 240, 393, 30, 13},
    {IDC_NEXT, 270, 393, 30, 13},          {IDC_BACK, 180, 393, 30, 13},
    {IDC_SAVE, 70, 393, 30, 13},           {IDC_SNAPSHOT, 40, 393, 30, 13},
    {IDC_TOOLBOX, 130, 393, 30, 13},       {IDC_MINIMIZE, 567, 0, 17, 10},
    {IDC_EXIT, 584, 0, 31, 10},            {IDC_PROGRESS, 5, 272, 565, 11},
    {IDC_POSITION_SLIDER, 5, 284, 565, 6}, {IDC_VOLUME_SLIDER, 422, 395, 67, 7},
    {IDC_LINK, 0, 0, 1, 1},
};

// The About box: the version line, a second line, OK and the icon.
constexpr DialogItemTemplate kAboutItems[] = {
    {1122, 11, 14, 21, 20}, {1121, 40, 14, 150, 8}, {1135, 40, 26, 150, 8}, {1, 171, 46, 50, 14},
};

// The source chooser: the DRIVE, FILE and PATH rows (radio button, field, "..."),
// the password row and Open.
constexpr DialogItemTemplate kSourceItems[] = {
    {1038, 10, 12, 50, 10},  {1049, 65, 10, 176, 14}, {1109, 10, 34, 50, 10},  {1093, 65, 32, 150, 14},
    {1000, 219, 32, 22, 14}, {1094, 10, 56, 50, 10},  {1036, 65, 54, 150, 14}, {1001, 219, 54, 22, 14},
    {-1, 10, 78, 52, 10},    {1025, 65, 76, 100, 14}, {1005, 191, 94, 50, 14},
};

// The backup dialog: the recording list, the select-all box, the size and the
// start button.
constexpr DialogItemTemplate kBackupItems[] = {
    {1019, 7, 7, 186, 170}, {1020, 7, 182, 100, 10}, {1034, 110, 182, 83, 10}, {1003, 133, 198, 60, 14},
};

// The tool box, in the order of its controls: the drive row, the switches and
// buttons of both pages (the pages place them; these give their sizes).
constexpr DialogItemTemplate kToolBoxItems[] = {
    {1149, 27, 13, 62, 10},   {1049, 90, 12, 213, 12},  {1142, 33, 179, 10, 10},  {1161, 47, 177, 200, 10},
    {1147, 33, 197, 10, 10},  {1162, 47, 195, 200, 10}, {1145, 73, 216, 60, 14},  {1029, 60, 86, 240, 18},
    {1137, 220, 83, 125, 60}, {1164, 227, 77, 60, 9},   {1138, 233, 95, 95, 12},  {1139, 253, 114, 60, 14},
    {1133, 60, 117, 210, 18}, {1013, 60, 148, 210, 18}, {1140, 440, 13, 50, 12},
};

constexpr DialogTemplate kTemplates[] = {
    {IDD_KORVEX_DIALOG, "Microsoft Sans Serif", 9, 400, false, 624, 430, kMainItems},
    {IDD_ABOUTBOX, "MS Shell Dlg", 8, 400, false, 230, 68, kAboutItems},
    {IDD_SOURCEGET, "Microsoft Sans Serif", 8, 400, false, 251, 114, kSourceItems},
    {IDD_BACKUP, "MS Shell Dlg", 8, 400, false, 200, 219, kBackupItems},
    {207, "MS Shell Dlg", 8, 400, false, 500, 481, kToolBoxItems},
};

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& tmpl : kTemplates) {
        if (tmpl.id == id) {
            return &tmpl;
        }
    }
    return nullptr;
}

}  // namespace qlx::ui
