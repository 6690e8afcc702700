/*
 * Turns the caller's play, seek, list and file requests into state changes, and starts and ends
 * the threads that act on them. A request that ends play stores the new state before it joins the
 * main thread, which reads that state to learn why it ends. Speed changes, and seeks during play,
 * are left for the main thread; an idle seek drives the decoder on the calling thread. Opening
 * runs from OpenFile or PlayFile through OpenEntry, which ends play and prefetch, to
 * OpenCurrentDecoder, which raises the events and shows the first picture.
 */
#include "engine/player/PlayCtrl.h"

#include "engine/player/PaxLock.h"
#include "engine/player/PlayPacing.h"
#include "formats/core/MediaDecoderInstance.h"
#include "platform/DebugLog.h"

namespace qlx {

bool PlayCtrl::IsPlayableCodec(int32_t codecId) noexcept {
    return codecId == MEDIA_VIDEO_MJPEG || codecId == MEDIA_VIDEO_H264;
}

// Marks the calling thread as the paced thread its starter counted, and at its
// end lets a later start create the thread again.
class PlayCtrl::PacedBody {
public:
    PacedBody(ClockSource& clock, PacedThread& paced) noexcept : m_clock(clock), m_paced(paced) {
        // Takes over the count that StartPaced made with Join before the thread existed; Leave in
        // the destructor gives it back.
        m_clock.Adopt(&m_paced);
    }
    ~PacedBody() {
        {
            const std::lock_guard lock(m_paced.lock);
            m_paced.inBody = false;
        }
        m_clock.Leave();
    }
    PacedBody(const PacedBody&) = delete;
    PacedBody& operator=(const PacedBody&) = delete;

private:
    ClockSource& m_clock;
    PacedThread& m_paced;
};

PlayCtrl::PlayCtrl(ClockSource& clock) : m_clock(clock) {
    if (!m_rings.IsAllocated()) {
        DebugPrint("PlayCtrl::PlayCtrl - the frame rings could not be allocated\n");
    }
}

PlayCtrl::~PlayCtrl() {
    if (IsPlaying()) {
        Stop();
    }
    if (m_pDecoder.load() != nullptr) {
        Close();
    }
    // The rings and decoders go before the thread bases: no thread may outlive them.
    for (PaxThreadBase* base : {&ReaderThread(), &PrefetchThread(), &MainThread()}) {
        if (base->IsAlive()) {
            StopThread(*base);
        }
    }
}

bool PlayCtrl::HasRings() const noexcept {
    return m_rings.IsAllocated();
}

int PlayCtrl::Run(PaxThread<PlayCtrl>* /*self*/) {
    const PacedBody paced(m_clock, m_mainPaced);
    // Lets calls made from this thread, such as the Seek that ends a direct run, see that they
    // must not join it. Resetting it afterwards keeps a later thread with the same id from being
    // mistaken for it.
    m_mainThreadId.store(std::this_thread::get_id());
    int result = 0;
    switch (m_nPlayMode.load()) {
    case PLAY_MODE_DIRECT:
        result = ProcessDirectMode();
        break;
    case PLAY_MODE_QUEUED:
        result = ProcessQueueMode();
        break;
    default:
        result = ProcessBufferMode();
        break;
    }
    m_mainThreadId.store(std::thread::id{});
    return result;
}

int PlayCtrl::Run(PaxThread<int>* /*self*/) {
    m_clock.Adopt(&m_prefetchPaced);
    const int32_t state = PrefetchRun();
    {
        // The result and the end of the body in one step, so that a request made
        // meanwhile either sees the body running or starts a new one.
        const std::lock_guard lock(m_prefetchPaced.lock);
        m_nPrefetchState.store(state);
        m_prefetchPaced.inBody = false;
    }
    m_clock.Leave();
    return 0;
}

int PlayCtrl::Run(PaxThread<char>* /*self*/) {
    const PacedBody paced(m_clock, m_readerPaced);
    return ReaderRun();
}

// Returns true for a thread already in its body as well as for a newly started one. Holding the
// lock throughout keeps two callers from both creating the thread.
bool PlayCtrl::StartPaced(PaxThreadBase& base, PacedThread& paced, bool wait) {
    const std::lock_guard lock(paced.lock);
    if (paced.inBody) {
        return true;  // the running thread is kept
    }
    // A body that has just returned leaves its thread alive for a moment.
    while (base.IsAlive()) {
        // Spinning with the lock held cannot block the old thread: inBody is false, so it is past
        // its own use of the lock.
        std::this_thread::yield();
    }
    paced.inBody = true;
    m_clock.Join(&paced);
    const bool started = wait ? base.Start() : base.StartNoWait();
    if (!started) {
        paced.inBody = false;
        m_clock.Unjoin(&paced);
    }
    return started;
}

// The three bases are separate subobjects, so comparing addresses tells whose bookkeeping to use;
// the reader is what remains. Must not run on the thread it stops.
void PlayCtrl::StopThread(PaxThreadBase& base) {
    const PacedThread* paced = &m_readerPaced;
    if (&base == &MainThread()) {
        paced = &m_mainPaced;
    } else if (&base == &PrefetchThread()) {
        paced = &m_prefetchPaced;
    }
    // Asked before the clock may run on: the thread must see the request at its
    // next wake-up.
    base.RequestStop();
    const PacedJoin join(m_clock, paced);
    base.Stop();
}

bool PlayCtrl::OnMainThread() const noexcept {
    return m_mainThreadId.load() == std::this_thread::get_id();
}

// The main thread must not wait for itself, and one that is playing is left alone. A queued-mode
// thread that Pause left alive is also ended here, so that Play can start a new one.
void PlayCtrl::WaitMainEnded() {
    if (!OnMainThread() && MainThread().IsAlive() && !IsPlaying()) {
        StopThread(MainThread());
    }
}

void PlayCtrl::StopPrefetch() {
    if (PrefetchThread().IsAlive()) {
        StopThread(PrefetchThread());
    }
}

// --- playback ---------------------------------------------------------------

int PlayCtrl::Play() {
    if (!IsOpen()) {
        return 1;
    }
    if (IsPlaying()) {
        return 0;
    }
    WaitMainEnded();
    // Set before the start: a loop that runs only while the state is playing, as the direct one
    // does, could otherwise return at once.
    m_nState.store(PLAY_STATE_PLAYING);
    StartPaced(MainThread(), m_mainPaced, true);
    return 0;
}

int PlayCtrl::Pause() {
    if (!IsOpen() || !IsPlaying()) {
        return 1;
    }
    // Stored before the stop, because the ending main thread chooses its closing event by this
    // state. In queued mode the thread is kept and only the state changes.
    m_nState.store(PLAY_STATE_PAUSED);
    if (m_nPlayMode.load() == PLAY_MODE_QUEUED) {
        return 0;
    }
    StopThread(MainThread());
    return 0;
}

int PlayCtrl::Stop() {
    if (!IsOpen()) {
        return 1;
    }
    const int32_t state = m_nState.load();
    if (state == PLAY_STATE_PLAYING) {
        m_nState.store(PLAY_STATE_STOPPED);
        StopThread(MainThread());
        StopPrefetch();
        return 0;
    }
    if (state != PLAY_STATE_PAUSED) {
        return 0;
    }
    m_nState.store(PLAY_STATE_STOPPED);
    if (m_nPlayMode.load() == PLAY_MODE_QUEUED) {
        StopThread(MainThread());
        StopPrefetch();
        return 0;
    }
    // With no main thread left to do the closing work, as EndDirectMode does after play, it
    // happens on the caller's thread. The seeks in RestAtStart leave the state paused, not
    // stopped.
    WaitMainEnded();
    OnEvent(PLAY_EVENT_STOPPED, nullptr);
    RestAtStart();
    return 0;
}

int PlayCtrl::Seek(int32_t frame) {
    if (!IsOpen()) {
        return 1;
    }
    if (IsPlaying()) {
        RequestSeek(frame);
        return frame;
    }
    return SeekWhileIdle(frame);
}

void PlayCtrl::RequestSeek(int32_t target) {
    // The cast through uint32_t keeps a negative target from spreading its sign over the pending
    // bit. Target 0 gives 0x100000000, which still differs from the empty word 0.
    m_seek.store(kSeekPending | static_cast<uint32_t>(target), std::memory_order_release);
}

int PlayCtrl::SeekWhileIdle(int32_t frame) {
    WaitMainEnded();
    MediaDecoderInstance* decoder = m_pDecoder.load();
    int32_t target = 0;
    {
        const PaxLock lock(m_decoderLock);
        target = decoder->SeekVideo(frame);
    }
    OnEvent(PLAY_EVENT_POSITION, &target);
    ShowNextFrame();
    m_nState.store(PLAY_STATE_PAUSED);
    return target;
}

// Works only once the state has left playing; before that, Seek would merely queue a request for
// the main thread.
void PlayCtrl::RestAtStart() {
    Seek(0);
    ShowNextFrame();
    Seek(0);
}

// Offers the frame once and ignores the answer, whereas direct play offers a refused frame again.
// The frame goes back to the decoder right after the call.
void PlayCtrl::ShowNextFrame() {
    MediaDecoderInstance* decoder = m_pDecoder.load();
    if (decoder == nullptr) {
        return;
    }
    MediaVideoFrame* frame = nullptr;
    {
        const PaxLock lock(m_decoderLock);
        decoder->ReadNextVideoFrame(&frame);
    }
    if (frame != nullptr) {
        OnVideoFrame(frame);
        decoder->ReleaseVideoFrame(frame);
    }
}

void PlayCtrl::SetSpeed(int32_t index) {
    if (index < 0 || index >= kSpeedCount || index == m_nSpeed.load()) {
        return;
    }
    // Index first, flag second: the main thread clears the flag and then reads the index, so the
    // opposite order could make it take the old speed and miss the change.
    m_nSpeed.store(index);
    m_bSpeedChanged.store(1);
}

int PlayCtrl::SetSegment(int32_t first, int32_t last) {
    // first is not compared with last: the user interface passes (i, i) or turns it off.
    if (first < 0 || last >= ListSize()) {
        m_segment.store(kSegmentOff);
        return 0;
    }
    // One word keeps a reader from mixing the ends of two segments: (2, 5) becomes
    // 0x0000000200000005. As first is not negative here, the word cannot equal kSegmentOff, whose
    // bits are all set.
    m_segment.store(static_cast<uint64_t>(static_cast<uint32_t>(first)) << 32 | static_cast<uint32_t>(last));
    return 1;
}

void PlayCtrl::SetMode(int32_t mode) {
    // Stop chooses its path by the mode, so it must run while the old one is stored. Run reads the
    // mode once per thread, so a new mode needs a new run.
    Stop();
    m_nPlayMode.store(mode);
}

bool PlayCtrl::IsPlaying() const noexcept {
    return m_nState.load() == PLAY_STATE_PLAYING;
}

bool PlayCtrl::IsOpen() const {
    return m_bFileOpen.load();
}

bool PlayCtrl::HasDecoder() const noexcept {
    return m_pDecoder.load() != nullptr;
}

int32_t PlayCtrl::GetState() const noexcept {
    return m_nState.load();
}

int32_t PlayCtrl::GetSpeed() const noexcept {
    return m_nSpeed.load();
}

int32_t PlayCtrl::GetMode() const noexcept {
    return m_nPlayMode.load();
}

int32_t PlayCtrl::GetStatus() const noexcept {
    int32_t status = 0;
    if (IsPlaying()) {
        status |= PLAY_STATUS_PLAYING;
    }
    if (m_segment.load() != kSegmentOff) {
        status |= PLAY_STATUS_SEGMENT;
    }
    return status;
}

PlayCtrl::Segment PlayCtrl::GetSegment() const noexcept {
    const uint64_t word = m_segment.load();
    if (word == kSegmentOff) {
        return Segment{};
    }
    return Segment{true, static_cast<int32_t>(word >> 32), static_cast<int32_t>(word & 0xFFFFFFFFu)};
}

int32_t PlayCtrl::GetFileIndex() const noexcept {
    return m_nCurIndex.load();
}

// --- files and list -----------------------------------------------------------

int PlayCtrl::SetDecoders(MediaDecoderInstance* decoder0, MediaDecoderInstance* decoder1) {
    if (IsPlaying()) {
        Stop();
    }
    // Ends the threads that use the old pair before the slots are overwritten. Close drops the
    // pointers without deleting the decoders.
    if (m_pDecoder.load() != nullptr) {
        Close();
    }
    m_pDecoders[0] = decoder0;
    m_pDecoders[1] = decoder1;
    m_nCurSlot.store(0);
    m_pDecoder.store(decoder0);
    m_bFileOpen.store(decoder0 != nullptr && decoder0->IsOpen());
    m_nState.store(PLAY_STATE_STOPPED);
    return 0;
}

// An empty list is ignored and the old one stays. A new list turns the segment off, because its
// indexes referred to the old entries.
int PlayCtrl::SetFileList(const std::vector<ListFileInfo>& list) {
    if (list.empty()) {
        return 0;
    }
    {
        const std::lock_guard lock(m_listLock);
        m_playList = list;
    }
    m_nOpenKind.store(PLAY_OPEN_LIST);
    m_nCurIndex.store(0);
    m_segment.store(kSegmentOff);
    return 0;
}

void PlayCtrl::ClearFileList() {
    const std::lock_guard lock(m_listLock);
    m_playList.clear();
}

int32_t PlayCtrl::ListSize() {
    const std::lock_guard lock(m_listLock);
    return static_cast<int32_t>(m_playList.size());
}

// Checks the index under the same lock as the copy, since the list may have shrunk after an
// earlier ListSize.
bool PlayCtrl::ListPath(int32_t index, std::filesystem::path& path) {
    const std::lock_guard lock(m_listLock);
    if (index < 0 || index >= static_cast<int32_t>(m_playList.size())) {
        return false;
    }
    path = m_playList[static_cast<size_t>(index)].path;
    return true;
}

int PlayCtrl::OpenFile(const std::filesystem::path& path) {
    m_nOpenKind.store(PLAY_OPEN_FILE);
    const int result = OpenEntry(path);
    m_nState.store(result == 0 ? PLAY_STATE_STOPPED : PLAY_STATE_CLOSED);
    return result;
}

int PlayCtrl::PlayFile(int32_t index) {
    std::filesystem::path path;
    if (index < 0 || !ListPath(index, path)) {
        return -1;
    }
    m_nOpenKind.store(PLAY_OPEN_LIST);
    m_nCurIndex.store(index);
    const Segment segment = GetSegment();
    // With a segment of 2..5, index 4 keeps it and index 7 turns it off.
    if (segment.on && (index < segment.first || index > segment.last)) {
        m_segment.store(kSegmentOff);
    }
    if (IsOpen()) {
        CloseFile();
    }
    m_nSlotIndex[m_nCurSlot.load()].store(index);
    const int result = OpenEntry(path);
    m_nState.store(result == 0 ? PLAY_STATE_STOPPED : PLAY_STATE_CLOSED);
    return result;
}

int PlayCtrl::PlayNext() {
    const int32_t index = m_nCurIndex.load();
    // With three entries, index 1 moves on to 2, but index 2 fails (2 > 1). An empty list gives
    // -2, so index 0 fails too.
    if (index > ListSize() - 2) {
        return -1;
    }
    if (const Segment segment = GetSegment(); segment.on && index + 1 > segment.last) {
        m_segment.store(kSegmentOff);
    }
    return PlayFile(index + 1);
}

int PlayCtrl::PlayPrev() {
    const int32_t index = m_nCurIndex.load();
    if (index <= 0) {
        return -1;
    }
    if (const Segment segment = GetSegment(); segment.on && index - 1 < segment.first) {
        m_segment.store(kSegmentOff);
    }
    return PlayFile(index - 1);
}

// Unlike Close, keeps both decoders attached for the next open and leaves the final state to the
// caller, as PlayFile sets it.
int PlayCtrl::CloseFile() {
    if (m_pDecoder.load() == nullptr) {
        return -1;
    }
    if (IsPlaying()) {
        Stop();
    }
    WaitMainEnded();
    // The prefetch may still be opening the spare decoder.
    StopPrefetch();
    CloseDecoders();
    return 0;
}

void PlayCtrl::CloseDecoders() {
    m_bFileOpen.store(false);
    for (MediaDecoderInstance* decoder : m_pDecoders) {
        if (decoder != nullptr && decoder->IsOpen()) {
            decoder->Close();
        }
    }
    OnEvent(PLAY_EVENT_FILE_CLOSED, nullptr);
}

int PlayCtrl::Close() {
    if (IsPlaying()) {
        Stop();
    }
    // The main thread ends first because it can request a prefetch; in the opposite order a new
    // one could start after StopPrefetch.
    WaitMainEnded();
    StopPrefetch();
    if (ReaderThread().IsAlive()) {
        StopThread(ReaderThread());
    }
    for (MediaDecoderInstance*& decoder : m_pDecoders) {
        if (decoder != nullptr) {
            decoder->Close();
        }
        decoder = nullptr;
    }
    m_pDecoder.store(nullptr);
    m_pReaderDecoder.store(nullptr);
    m_bFileOpen.store(false);
    m_nState.store(PLAY_STATE_CLOSED);
    return 0;
}

int PlayCtrl::OpenEntry(const std::filesystem::path& path) {
    MediaDecoderInstance* decoder = m_pDecoder.load();
    if (decoder == nullptr) {
        return -1;
    }
    if (IsPlaying()) {
        Stop();
    }
    WaitMainEnded();
    StopPrefetch();
    return OpenCurrentDecoder(path);
}

int PlayCtrl::OpenCurrentDecoder(const std::filesystem::path& path) {
    MediaDecoderInstance* decoder = m_pDecoder.load();
    // Discards a finished prefetch as well, so a later switch does not take a spare decoder
    // prepared for the previous position.
    m_nPrefetchState.store(PREFETCH_IDLE);
    // Open closes a file that is open first.
    m_bFileOpen.store(false);
    const int result = decoder->Open(path, 1);
    if (result != 0) {
        return result;
    }
    const MediaVideoFormat* format = decoder->GetVideoFormat();
    // A file that opens without playable video is closed again and reported as -2; a failed open
    // passes on the decoder's own code.
    if (format == nullptr || !IsPlayableCodec(format->codecId)) {
        decoder->Close();
        return -2;
    }
    m_bFileOpen.store(true);
    OnEvent(PLAY_EVENT_DECODER_READY, decoder);
    int32_t frames = decoder->GetFrameCount();
    OnEvent(PLAY_EVENT_LENGTH, &frames);
    ShowNextFrame();
    return 0;
}

void PlayCtrl::ResetRings() {
    m_rings.ResetRings();
}

void PlayCtrl::FlushRings() {
    m_rings.FlushRings();
}

int32_t PlayCtrl::GetVideoCount() const noexcept {
    return m_rings.GetVideoCount();
}

int32_t PlayCtrl::GetAudioCount() const noexcept {
    return m_rings.GetAudioCount();
}

}  // namespace qlx
