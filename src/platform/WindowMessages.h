#pragma once
// The program's window messages. The engine, the clip worker and the card thread
// post (the repair job's first progress step is sent) to the main window with the
// engine owner as wParam; the map and G-sensor windows send theirs.

#include <cstdint>

namespace qlx {

inline constexpr uint32_t WM_USER = 0x0400;

inline constexpr uint32_t WM_KV_WAIT_DONE = WM_USER + 1;          // the wait dialog's job ended
inline constexpr uint32_t WM_KV_PLAY_END = WM_USER + 7000;        // the list ended, the queues are empty
inline constexpr uint32_t WM_KV_JOB_DONE = WM_USER + 7001;        // a long operation ended
inline constexpr uint32_t WM_KV_JOB_PROGRESS = WM_USER + 7002;    // one step of a long operation
inline constexpr uint32_t WM_KV_PLAY_NEXT = WM_USER + 7003;       // lParam: the new list index
inline constexpr uint32_t WM_KV_PAUSE_RESUME = WM_USER + 7004;    // lParam 1 pauses, else resumes
inline constexpr uint32_t WM_KV_UI_ENABLE = WM_USER + 7005;       // enables the grid and the list
inline constexpr uint32_t WM_KV_UI_DISABLE = WM_USER + 7006;      // disables the grid and the list
inline constexpr uint32_t WM_KV_GPS_UPDATE = WM_USER + 7007;      // payload: the GPS record of the frame shown
inline constexpr uint32_t WM_KV_JOB_FAILED = WM_USER + 7008;      // lParam -9
inline constexpr uint32_t WM_KV_REPAIR_DONE = WM_USER + 7009;     // the repair job ended
inline constexpr uint32_t WM_KV_GPS_CLEAR = WM_USER + 7010;       // the frame shown has no GPS fix
inline constexpr uint32_t WM_KV_GSENSOR_DATA = WM_USER + 7011;    // payload: the G-sensor table
inline constexpr uint32_t WM_KV_GSENSOR_INFO = WM_USER + 7012;    // payload: the G-sensor information
inline constexpr uint32_t WM_KV_POSITION = WM_USER + 7013;        // lParam: the play position
inline constexpr uint32_t WM_KV_LENGTH = WM_USER + 7014;          // lParam: the new file's frame count
inline constexpr uint32_t WM_KV_FILE_START = WM_USER + 7015;      // a new current file
inline constexpr uint32_t WM_KV_GSENSOR_CLOSED = WM_USER + 7016;  // the G-sensor window closed
inline constexpr uint32_t WM_KV_MAP_CLOSED = WM_USER + 7017;      // the map window closed
inline constexpr uint32_t WM_KV_DOCK_TOGGLE = WM_USER + 7018;     // wParam: dialog ID to dock or undock
inline constexpr uint32_t WM_KV_CARD_REMOVED = WM_USER + 7019;    // the card can no longer be read
inline constexpr uint32_t WM_KV_EXPORT_CLIP = WM_USER + 7020;     // a clip export runs
inline constexpr uint32_t WM_KV_EVENT_MARK = WM_USER + 7021;      // lParam: the due event entry's value
inline constexpr uint32_t WM_KV_SNAPSHOT_DONE = WM_USER + 7022;   // lParam 1: written; payload: the path
inline constexpr uint32_t WM_KV_TOOL_EXIT = WM_USER + 8000;       // tool box: a raw format worker ended
inline constexpr uint32_t WM_KV_TOOL_DONE = WM_USER + 8001;       // tool box
inline constexpr uint32_t WM_KV_TEST_DONE = WM_USER + 8002;       // tool box: the speed test ended
inline constexpr uint32_t WM_KV_SLIDER_MOVING = WM_USER + 9425;   // wParam control ID, lParam position
inline constexpr uint32_t WM_KV_SLIDER_MOVED = WM_USER + 9426;    // wParam control ID, lParam position

// The engine's range, WM_KV_PLAY_END to WM_KV_SNAPSHOT_DONE.
inline constexpr uint32_t WM_KV_FIRST = WM_KV_PLAY_END;
inline constexpr uint32_t WM_KV_LAST = WM_KV_SNAPSHOT_DONE;

// lParam of WM_KV_JOB_FAILED.
inline constexpr intptr_t KV_JOB_FAILED_CODE = -9;

}  // namespace qlx
