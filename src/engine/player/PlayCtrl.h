#pragma once
// PlayCtrl: the abstract player core. It holds two decoders of one container
// kind (the current and the spare one), the play list, the play state and the
// speed, and runs three threads:
//   - the main thread (PaxThread<PlayCtrl>) paces audio and video against the
//     clock and hands each due frame to the concrete player;
//   - the reader thread (PaxThread<char>) reads frames from the reader's decoder
//     into the frame rings, and on into the next file of the list;
//   - the prefetch thread (PaxThread<int>) opens the next list entry in the spare
//     decoder, so that the list plays without a gap.
// It does not know where frames go: the concrete player fills OnVideoFrame,
// OnAudioFrame and OnEvent, which run on the thread that raises them (the main
// thread during play and at a switch, the reader when it skips a file, the
// caller's thread for open, close, pause, stop and seek). None of them may wait
// for the thread that calls Pause or Stop, which joins the main thread.
//
// Every flag shared between the threads is an atomic; the seek request is one
// atomic word, so its target is never read without its pending bit.
//
// A concrete player's destructor must call Close first, so that no thread calls
// its virtual operations while it is destroyed.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/player/FrameRings.h"
#include "engine/player/ListFileInfo.h"
#include "engine/player/PlayEvents.h"
#include "formats/core/MediaFormat.h"
#include "formats/core/MediaFrame.h"
#include "formats/core/PaxMutex.h"
#include "formats/core/PaxThread.h"
#include "platform/ClockSource.h"

namespace qlx {

class MediaDecoderInstance;
struct AviChunkData;

// The longest wait after every reader start (play, seek, resync) for the reader
// to put into the rings what the first picture needs (its frame, and the first
// sound record when the file has sound) before the first pop.
inline constexpr int64_t kReaderPrimeMs = 200;
// The prefetch waits this long before it opens the next entry.
inline constexpr int64_t kPrefetchDelayMs = 500;

class PlayCtrl : public PaxThread<PlayCtrl>, public PaxThread<int>, public PaxThread<char> {
public:
    PlayCtrl(const PlayCtrl&) = delete;
    PlayCtrl& operator=(const PlayCtrl&) = delete;
    ~PlayCtrl() override;

    // False when the frame rings could not be allocated: such a player cannot
    // play, and its creator must not hand it out.
    bool HasRings() const noexcept;

    // Playback. Operations on a player without an open file return 1.
    int Play();
    int Pause();
    int Stop();
    // Playing: the target is queued for the main thread (replacing a pending
    // one) and returned. Otherwise: the decoder seeks, the frame it reached is
    // shown, the player rests paused there, and that frame is returned.
    int Seek(int32_t frame);
    // An index in 0..8 that differs from the current one.
    void SetSpeed(int32_t index);
    // 1 when the segment is on, 0 when it is off (first negative or last beyond
    // the list).
    int SetSegment(int32_t first, int32_t last);
    void SetMode(int32_t mode);

    bool IsPlaying() const noexcept;
    // The current decoder has a file open.
    bool IsOpen() const;
    bool HasDecoder() const noexcept;
    int32_t GetState() const noexcept;
    int32_t GetSpeed() const noexcept;
    int32_t GetMode() const noexcept;
    int32_t GetStatus() const noexcept;
    // The current list index.
    int32_t GetFileIndex() const noexcept;

    // Files and list.
    int SetDecoders(MediaDecoderInstance* decoder0, MediaDecoderInstance* decoder1);
    int SetFileList(const std::vector<ListFileInfo>& list);
    void ClearFileList();
    int OpenFile(const std::filesystem::path& path);
    // Opens the entry without playing: -1 for an index outside the list, else
    // the open result.
    int PlayFile(int32_t index);
    int PlayNext();
    int PlayPrev();
    int CloseFile();
    int Close();

    void ResetRings();
    void FlushRings();
    int32_t GetVideoCount() const noexcept;
    int32_t GetAudioCount() const noexcept;

protected:
    // Allocates the frame rings; see HasRings.
    explicit PlayCtrl(ClockSource& clock = SystemClock());

    // A due video frame: 0 when taken, anything else to have it offered again.
    virtual int OnVideoFrame(MediaVideoFrame* frame) = 0;
    // A video frame a later OnVideoFrame will hand on, given in order as soon
    // as it is popped (here: decode it now, before its wait) or, near a file
    // switch, peeked (decode it on another thread), so the output can decode it
    // before it is due (buffered mode); its data are valid during the call
    // only. An output that decodes on OnVideoFrame ignores it.
    virtual void OnVideoAhead(const MediaVideoFrame& /*frame*/, bool /*here*/) {}
    // The frames handed to OnVideoAhead will not come (a seek, a new start).
    virtual void DropVideoAhead() {}
    // An audio frame: 0 taken, -1 failed, anything else to have it offered
    // again; latencyMs receives the milliseconds of sound queued ahead of the
    // output's play cursor (the audio clock).
    virtual int OnAudioFrame(MediaAudioFrame* frame, uint32_t* latencyMs) = 0;
    // One of the PLAY_EVENT_* codes with its data (see PlayEvents.h).
    virtual int OnEvent(int32_t code, void* data) = 0;

    ClockSource& Clock() noexcept { return m_clock; }

private:
    // A thread base with the bookkeeping that lets the clock count the thread
    // as paced from before its creation to the end of its body.
    struct PacedThread {
        std::mutex lock;
        bool inBody = false;
    };
    class PacedBody;

    // The state of one run of the buffered loop, shared by its steps.
    struct BufferLoop;
    // The state of one run of the reader, shared by its steps.
    struct ReaderLoop;

    struct Segment {
        bool on = false;
        int32_t first = 0;
        int32_t last = 0;
    };
    static constexpr uint64_t kSegmentOff = ~uint64_t{0};
    static constexpr uint64_t kSeekPending = uint64_t{1} << 32;
    Segment GetSegment() const noexcept;

    int Run(PaxThread<PlayCtrl>* self) override;
    int Run(PaxThread<int>* self) override;
    int Run(PaxThread<char>* self) override;

    PaxThreadBase& MainThread() noexcept { return static_cast<PaxThread<PlayCtrl>&>(*this); }
    PaxThreadBase& PrefetchThread() noexcept { return static_cast<PaxThread<int>&>(*this); }
    PaxThreadBase& ReaderThread() noexcept { return static_cast<PaxThread<char>&>(*this); }

    bool StartPaced(PaxThreadBase& base, PacedThread& paced, bool wait);
    // Stops a thread (waiting for it outside the clock).
    void StopThread(PaxThreadBase& base);
    // Waits for a main thread that is ending by itself (unless called on it).
    void WaitMainEnded();
    bool OnMainThread() const noexcept;

    // The codecs the player plays: motion JPEG and H.264.
    static bool IsPlayableCodec(int32_t codecId) noexcept;

    // Files (PlayCtrl.cpp).
    int OpenEntry(const std::filesystem::path& path);
    // OpenEntry's work on a player that is not playing (also from the main thread).
    int OpenCurrentDecoder(const std::filesystem::path& path);
    // Closes both slots' open decoders and raises PLAY_EVENT_FILE_CLOSED.
    void CloseDecoders();
    void ShowNextFrame();
    // After a stop or the end of the data: seek to 0 (showing frame 0), show the
    // next frame, and seek to 0 again, so the player rests paused at frame 0.
    void RestAtStart();
    int SeekWhileIdle(int32_t frame);
    int32_t ListSize();
    bool ListPath(int32_t index, std::filesystem::path& path);
    void StopPrefetch();

    // Main thread (PlayCtrlMain.cpp).
    int ProcessBufferMode();
    void StartReader(BufferLoop& loop);
    void WaitReaderPrimed(const MediaDecoderInstance& decoder);
    void BeginFile(BufferLoop& loop);
    void TakeFileFigures(BufferLoop& loop);
    bool HandleSeekRequest(BufferLoop& loop);
    bool HandleSpeedChange(BufferLoop& loop);
    void HandleAudio(BufferLoop& loop);
    void HandleNextFileAudio(BufferLoop& loop);
    void HandleVideo(BufferLoop& loop);
    void SeamlessSwitch(BufferLoop& loop);
    // Near the next file's first frame, hands the frame at hand and the records
    // after it to OnVideoAhead while it is early.
    void DecodeAhead(BufferLoop& loop);
    bool NextFileNear(const BufferLoop& loop);
    void EndBufferMode(BufferLoop& loop, bool dataEnded);
    MediaVideoFrame* PopVideo(BufferLoop& loop, int64_t skip);
    void RequestSeek(int32_t target);

    // Mode 2 (PlayCtrlQueueMode.cpp).
    int ProcessQueueMode();
    bool HandOverChunk(AviChunkData& chunk);
    bool OpenNextEntry();
    // Mode 1 (PlayCtrlDirectMode.cpp).
    struct DirectLoop;
    int ProcessDirectMode();
    void BeginDirectFile(DirectLoop& loop);
    bool HandleDirectRequests(DirectLoop& loop);
    void ReadDirect(DirectLoop& loop);
    void PlayDirectAudio(DirectLoop& loop);
    void PlayDirectVideo(DirectLoop& loop);
    bool SwitchDirect(DirectLoop& loop);
    void EndDirectMode(DirectLoop& loop, bool dataEnded);

    // Reader thread (PlayCtrlReader.cpp).
    int ReaderRun();
    void BeginReaderFile(ReaderLoop& loop);
    bool ReadCurrentFile(ReaderLoop& loop);
    bool ReadAudio(ReaderLoop& loop);
    bool ReadVideo(ReaderLoop& loop);
    void MeasureReadRate(ReaderLoop& loop);
    bool PushPending(ReaderLoop& loop);
    bool WaitToWrap(DataRing& ring);
    bool MoveToNextFile(ReaderLoop& loop);
    bool WaitRingsEmpty();
    void FinishReader();
    // Prefetch thread (PlayCtrlPrefetch.cpp).
    int32_t PrefetchRun();
    void RequestPrefetch(bool wait);
    bool NextListIndex(int32_t current, int32_t& next);

    ClockSource& m_clock;

    // Decoders: slots 0 and 1, the current one and the one the reader reads.
    MediaDecoderInstance* m_pDecoders[2] = {nullptr, nullptr};
    std::atomic<int32_t> m_nSlotIndex[2] = {0, 0};
    std::atomic<int32_t> m_nCurSlot{0};
    std::atomic<MediaDecoderInstance*> m_pDecoder{nullptr};
    std::atomic<MediaDecoderInstance*> m_pReaderDecoder{nullptr};
    // Whether the current decoder has a file open, kept here so that other
    // threads never ask a decoder the main thread may be closing.
    std::atomic<bool> m_bFileOpen{false};
    // The current video format (main thread) and its codec id for the reader.
    MediaVideoFormat m_VideoFormat;
    std::atomic<int32_t> m_nCurrentCodec{MEDIA_VIDEO_NONE};

    std::atomic<int32_t> m_nOpenKind{PLAY_OPEN_FILE};
    std::atomic<int32_t> m_nPlayMode{PLAY_MODE_BUFFERED};
    std::atomic<int32_t> m_nState{PLAY_STATE_CLOSED};
    uint8_t m_nStreamMask = 3;  // bit 0 video, bit 1 audio (direct mode)

    std::mutex m_listLock;
    std::vector<ListFileInfo> m_playList;
    std::atomic<int32_t> m_nCurIndex{0};
    // The segment as one word: kSegmentOff, or first << 32 | last.
    std::atomic<uint64_t> m_segment{kSegmentOff};

    std::atomic<int32_t> m_bSpeedChanged{0};
    std::atomic<int32_t> m_nSpeed{4};
    // The seek request: kSeekPending | target.
    std::atomic<uint64_t> m_seek{0};

    std::atomic<int32_t> m_nPrefetchState{PREFETCH_IDLE};
    std::atomic<int32_t> m_bSwitchConsumed{0};
    std::atomic<int32_t> m_nReaderReady{READER_NOT_READY};

    PaxMutex m_decoderLock;
    FrameRings m_rings;

    PacedThread m_mainPaced;
    PacedThread m_prefetchPaced;
    PacedThread m_readerPaced;
    std::atomic<std::thread::id> m_mainThreadId{};
};

}  // namespace qlx
