/*
 * Fixes the numbers by which windows, controls and texts are looked up. Dialogs and controls are
 * int, strings unsigned, and the groups are separate number spaces: 186 is both IDD_BACKUP and
 * IDS_GSENSOR_OFF, so an ID means something only together with its kind. The values are inline
 * constexpr, so they can serve as case labels and array bounds in any source that includes them.
 */
#pragma once
// Control, dialog and string IDs of the main window and its neighbours.

namespace qlx::ui {

// Dialogs.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_KORVEX_DIALOG = 102;
inline constexpr int IDD_MAP = 165;
inline constexpr int IDD_GSENSOR = 183;
inline constexpr int IDD_SOURCEGET = 210;
inline constexpr int IDD_BACKUP = 186;

// Controls of the main window.
inline constexpr int IDC_STOP = 1001;
inline constexpr int IDC_PLAY = 1002;
inline constexpr int IDC_SAVE = 1003;
inline constexpr int IDC_SNAPSHOT = 1004;
inline constexpr int IDC_PROGRESS = 1010;
inline constexpr int IDC_EXIT = 1011;
inline constexpr int IDC_TOOLBOX = 1014;
inline constexpr int IDC_MINIMIZE = 1015;
inline constexpr int IDC_SELALL = 1032;
inline constexpr int IDC_GRID = 1033;
inline constexpr int IDC_FILELIST = 1034;
inline constexpr int IDC_VIEW1 = 1078;
inline constexpr int IDC_VIEW2 = 1079;
inline constexpr int IDC_POSITION_SLIDER = 1088;
inline constexpr int IDC_VOLUME_SLIDER = 1090;
inline constexpr int IDC_BACK = 1095;
inline constexpr int IDC_NEXT = 1096;
inline constexpr int IDC_LINK = 1136;
inline constexpr int IDC_FULLSCREEN = 1159;
// Lies far outside the 1001 to 1159 block that holds most of the control IDs, so a range test over
// that block misses it, as it does IDC_STATUS_TEXT (300) and IDC_LOGO.
inline constexpr int IDC_OPEN = 32786;
inline constexpr int IDC_STATUS_TEXT = 300;
// As an int this is 65535, not -1; a comparison with -1 does not match it.
inline constexpr int IDC_LOGO = 0xFFFF;

// Layout buttons 1112 + i.
inline constexpr int IDC_LAYOUT_DELETE = 1112;
// i is the distance from IDC_LAYOUT_DELETE: here 1113 - 1112 = 1. The run to 1127 has no gaps and
// no other control ID in it, so a new button in the middle would shift the index of those behind
// it.
inline constexpr int IDC_LAYOUT_UNLOCK = 1113;
inline constexpr int IDC_LAYOUT_GSENSOR = 1114;
inline constexpr int IDC_LAYOUT_MAP = 1115;
inline constexpr int IDC_LAYOUT_LARGE = 1116;
inline constexpr int IDC_LAYOUT_MEDIUM = 1117;
inline constexpr int IDC_LAYOUT_SMALL = 1118;
inline constexpr int IDC_LAYOUT_MPH = 1119;
inline constexpr int IDC_LAYOUT_KMH = 1120;
inline constexpr int IDC_LAYOUT_REPAIR = 1121;
inline constexpr int IDC_LAYOUT_DOCK_MAP = 1122;
inline constexpr int IDC_LAYOUT_DOCK_GSENSOR = 1123;
inline constexpr int IDC_LAYOUT_KML = 1124;
inline constexpr int IDC_LAYOUT_ROTATE = 1125;
inline constexpr int IDC_LAYOUT_REPEAT = 1126;
// i = 15, one above IDC_LAYOUT_REPEAT and not an alias of it. A loop written with < stops at 1126,
// one with <= takes 1127 in as well.
inline constexpr int IDC_LAYOUT_LAST = 1127;

// Strings the frame uses.
inline constexpr unsigned IDS_START_TIME = 103;
inline constexpr unsigned IDS_OPEN = 106;
inline constexpr unsigned IDS_PAUSE = 107;
inline constexpr unsigned IDS_PLAY = 108;
inline constexpr unsigned IDS_STOP = 109;
inline constexpr unsigned IDS_SNAPSHOT = 110;
inline constexpr unsigned IDS_SAVE = 111;
inline constexpr unsigned IDS_FAST = 112;
inline constexpr unsigned IDS_SLOW = 113;
inline constexpr unsigned IDS_SETTING = 114;
inline constexpr unsigned IDS_OK = 128;
inline constexpr unsigned IDS_WARNING = 147;
inline constexpr unsigned IDS_ROTATION = 148;
// On comes before off here, while the off texts for G-sensor and map (186, 187) are far from their
// on texts (32792, 32793); neither state can be computed from the other by one common step.
inline constexpr unsigned IDS_REPEAT_ON = 150;
inline constexpr unsigned IDS_REPEAT_OFF = 151;
inline constexpr unsigned IDS_SEL_ALL = 161;
inline constexpr unsigned IDS_ESTIMATED_SIZE = 169;
inline constexpr unsigned IDS_LENGTH = 170;
inline constexpr unsigned IDS_CARD_UNLOCK = 184;
inline constexpr unsigned IDS_GSENSOR_OFF = 186;
inline constexpr unsigned IDS_MAP_OFF = 187;
inline constexpr unsigned IDS_KML = 188;
inline constexpr unsigned IDS_PLEASE_WAIT = 214;
inline constexpr unsigned IDS_FOLDER_NAME = 234;
inline constexpr unsigned IDS_SETTING_FAILED = 310;
inline constexpr unsigned IDS_SELECT_BACKUP_FOLDER = 326;
inline constexpr unsigned IDS_NO_BACKUP_FOLDER = 327;
inline constexpr unsigned IDS_SPEED_LABEL = 339;
inline constexpr unsigned IDS_DELETE = 349;
inline constexpr unsigned IDS_ABOUT = 411;
inline constexpr unsigned IDS_REPAIR_VIDEO = 450;
// From here to IDS_SMALL_SIZE each text is its layout button plus 31678: 1113 gives 32791, 1118
// gives 32796. The rule does not reach IDC_LAYOUT_DELETE, whose text is 349.
inline constexpr unsigned IDS_UNLOCK = 32791;
inline constexpr unsigned IDS_GSENSOR_ON = 32792;
inline constexpr unsigned IDS_MAP_ON = 32793;
inline constexpr unsigned IDS_LARGE_SIZE = 32794;
inline constexpr unsigned IDS_MEDIUM_SIZE = 32795;
inline constexpr unsigned IDS_SMALL_SIZE = 32796;

}  // namespace qlx::ui
