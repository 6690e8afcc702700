#pragma once
// The skin's bitmaps by resource ID, and the skin files that may replace them.
//
// The built-in bitmaps are drawn by the skin generator at build time and carried
// in the program's resources (":/skin/<id>.bmp"). The dialog background and the
// eleven transport and tool strips may be replaced by a file of the folder "UI"
// below the current folder (exact letter case), which is read first.

#include <QImage>
#include <QSize>
#include <QString>

namespace qlx::ui {

inline constexpr int IDI_MAINFRAME = 133;
inline constexpr int IDB_BACKGROUND = 148;
inline constexpr int IDB_STOP = 149;
inline constexpr int IDB_EXIT = 151;
inline constexpr int IDB_PAUSE = 152;
inline constexpr int IDB_PLAY = 153;
inline constexpr int IDB_SAVE = 154;
inline constexpr int IDB_MIN = 155;
inline constexpr int IDB_NEXT = 159;
inline constexpr int IDB_BACK = 160;
inline constexpr int IDB_TOOLBOX = 161;
inline constexpr int IDB_OPEN = 162;
inline constexpr int IDB_LIST_ICONS = 165;
inline constexpr int IDB_SIZE_SMALL = 177;
inline constexpr int IDB_SIZE_MEDIUM = 178;
inline constexpr int IDB_SIZE_LARGE = 179;
inline constexpr int IDB_DELETE = 189;
inline constexpr int IDB_VOLUME_CHANNEL = 190;
inline constexpr int IDB_VOLUME_CHANNEL_ACTIVE = 191;
inline constexpr int IDB_VOLUME_THUMB = 192;
inline constexpr int IDB_VOLUME_THUMB_ACTIVE = 194;
inline constexpr int IDB_MAP = 195;
inline constexpr int IDB_GSENSOR = 196;
inline constexpr int IDB_UNLOCK = 198;
inline constexpr int IDB_LOGO_SIZE = 199;
inline constexpr int IDB_GPS_FIX = 200;
inline constexpr int IDB_GPS_NOFIX = 201;
inline constexpr int IDB_UNIT_KMH = 202;
inline constexpr int IDB_UNIT_MPH = 203;
inline constexpr int IDB_REPAIR = 204;
inline constexpr int IDB_GSENSOR_BACK = 223;       // 160 x 35
inline constexpr int IDB_DOCK = 224;
inline constexpr int IDB_KML = 246;
inline constexpr int IDB_NO_HEADING = 247;
inline constexpr int IDB_HEADING_N = 248;  // 248 to 255: N, NE, E, SE, S, SW, W, NW
inline constexpr int IDB_ROTATE = 256;
inline constexpr int IDB_REPEAT_OFF = 257;
inline constexpr int IDB_REPEAT_ON = 258;
inline constexpr int IDB_LOGO = 271;
inline constexpr int IDB_SLIDER_532 = 272;
inline constexpr int IDB_SLIDER_532_ACTIVE = 273;
inline constexpr int IDB_VIDEO_BACKGROUND = 275;
inline constexpr int IDB_GSENSOR_BACK_TALL = 276;  // 160 x 700
inline constexpr int IDB_MAP_OFF = 277;            // 286 x 385
// The volume slider's speaker icon has a bitmap of its own.
inline constexpr int IDB_SPEAKER = 280;
inline constexpr int IDB_SLIDER_644 = 341;
inline constexpr int IDB_SLIDER_857 = 342;
inline constexpr int IDB_SLIDER_1284 = 343;
inline constexpr int IDB_SLIDER_644_ACTIVE = 344;
inline constexpr int IDB_SLIDER_857_ACTIVE = 345;
inline constexpr int IDB_SLIDER_1284_ACTIVE = 346;
inline constexpr int IDB_THUMB = 347;
inline constexpr int IDB_THUMB_ACTIVE = 348;
inline constexpr int IDB_SNAPSHOT = 1005;

// Pure red marks the transparent pixels of masked bitmaps.
inline constexpr unsigned kTransparentKey = 0xFF0000;

// The built-in bitmap (null when there is none).
QImage LoadBitmapResource(int id);
// The skin file name that may replace a bitmap ("bg.bmp", "Open.bmp", ...), or empty.
QString SkinFileName(int id);
// The skin file of the current folder for a bitmap ID (null when the ID has
// none, or the file is missing or unreadable).
QImage LoadSkinFile(int id);
// The skin file of the current folder when it loads, else the built-in bitmap.
QImage LoadSkinBitmap(int id);
// Width and height of a bitmap resource (0 x 0 when missing).
QSize GetBitmapSize(int id);

}  // namespace qlx::ui
