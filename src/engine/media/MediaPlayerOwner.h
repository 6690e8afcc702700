#pragma once
// What the media player needs of its engine owner (RMCtrl implements it; tests
// use a fake): the owner's window messages, the settings it copies into each
// frame, the flags it shares with the outputs, and the channel-0 queues and
// video output it hands frames to.
//
// Every operation may be called from the player's main thread and from the
// thread of a caller of an open, close, pause, stop or seek.

#include <any>
#include <cstdint>

namespace qlx {

class CABuffer2;
class CVBuffer2;
class CVideoCtx;

class MediaPlayerOwner {
public:
    virtual ~MediaPlayerOwner() = default;

    // Posts to the owner's window with the owner as wParam; the payload travels
    // with the message and is freed with it. False when no window takes it.
    virtual bool PostToOwner(uint32_t message, intptr_t lParam, std::any payload = {}) = 0;

    // The speed code the player copies into each frame descriptor (1 normal).
    virtual int32_t GetSpeedCode() const = 0;
    // The flag the outputs read: the current file has 25 frames per second.
    virtual void SetFrames25(bool frames25) = 0;
    // Set while the outputs are stopped; breaks the player's waits for the queues.
    virtual bool IsAborted() const = 0;
    // Play modes 1 and 2 feed the outputs' own threads: the abort flag is cleared
    // and the outputs are marked running again.
    virtual void ResumeOutputs() = 0;
    // Drops the snapshot message of the file that was shown.
    virtual void ResetSnapShotMessage() = 0;

    // Channel 0's queues and video output; null when they were not made.
    virtual CVBuffer2* GetVideoQueue(int channel) = 0;
    virtual CABuffer2* GetAudioQueue(int channel) = 0;
    virtual CVideoCtx* GetVideoOutput(int channel) = 0;

protected:
    MediaPlayerOwner() = default;
    MediaPlayerOwner(const MediaPlayerOwner&) = default;
    MediaPlayerOwner& operator=(const MediaPlayerOwner&) = default;
};

}  // namespace qlx
