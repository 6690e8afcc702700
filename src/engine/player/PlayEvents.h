#pragma once
// The player core's events, states, modes and their values.

#include <cstdint>

namespace qlx {

// PlayCtrl::OnEvent codes, with what the data pointer points at.
enum PlayEvent : int32_t {
    PLAY_EVENT_DECODER_READY = 1,  // the MediaDecoderInstance that became current
    PLAY_EVENT_FILE_CLOSED = 2,    // none
    PLAY_EVENT_PLAY_START = 3,     // none
    PLAY_EVENT_PAUSED = 4,         // none
    PLAY_EVENT_STOPPED = 5,        // none
    PLAY_EVENT_END = 6,            // none
    PLAY_EVENT_POSITION = 7,       // int32_t: the new video frame number
    PLAY_EVENT_LENGTH = 8,         // int32_t: the frame count (0: a file was skipped)
    PLAY_EVENT_SWITCH = 9,         // none
    PLAY_EVENT_FILE_INDEX = 10,    // int32_t: the current list index
    PLAY_EVENT_SPEED = 13,         // int32_t: the speed index
};

enum PlayState : int32_t {
    PLAY_STATE_CLOSED = 0,
    PLAY_STATE_PLAYING = 1,
    PLAY_STATE_PAUSED = 2,
    PLAY_STATE_STOPPED = 3,
};

enum PlayMode : int32_t {
    PLAY_MODE_DIRECT = 1,
    PLAY_MODE_QUEUED = 2,
    PLAY_MODE_BUFFERED = 3,
};

enum PlayOpenKind : int32_t {
    PLAY_OPEN_FILE = 1,  // a single file: no prefetch, its end ends playback
    PLAY_OPEN_LIST = 2,  // the play list, played without gaps
};

// The prefetch state, shared by the main, reader and prefetch threads:
//   IDLE -> REQUESTED     the reader asks for the next file (at its start, and
//                         after the main thread consumed a switch)
//   REQUESTED -> WORKING  the prefetch thread begins its one attempt
//   WORKING -> READY      the spare decoder holds the next file
//   WORKING -> IDLE       no next file, or it cannot be played
//   READY -> IDLE         the reader takes the spare decoder
// Opening an entry and the reader's finish set IDLE.
enum PrefetchState : int32_t {
    PREFETCH_IDLE = -1,
    PREFETCH_READY = 0,
    PREFETCH_REQUESTED = 1,
    PREFETCH_WORKING = 2,
};

// The reader-ready flag.
enum ReaderReady : int32_t {
    READER_NOT_READY = 0,
    READER_RUNNING = 1,
    READER_FINISHED = 2,  // all data read and handed out
};

// PlayCtrl::GetStatus bits.
inline constexpr int32_t PLAY_STATUS_PLAYING = 1;
inline constexpr int32_t PLAY_STATUS_SEGMENT = 2;

}  // namespace qlx
