#pragma once
// MediaPlayCtrl: the engine's one concrete player. It completes the player core
// PlayCtrl: it owns the nine container objects the core switches between (a
// current and a spare playback decoder and a GPS reader for each container
// kind), turns a file, a folder or a list of files into the loaded file list
// (RMFileInfo, read by the main window through the flat interface) and the
// core's play list, reads the side data of the current file, and answers the
// core's three virtual calls: each due frame is copied into channel 0's queue
// area, described by a _frame_t and handed to the video output or the audio
// output; each state change becomes the main window's messages.
//
// Threads: the loads, the list reads and the side-data requests run on one
// caller thread at a time (the user-interface thread or a wait-dialog worker;
// the clip worker reads the list and uses the GPS reader). OnVideoFrame and
// OnAudioFrame run on the core's main thread; OnEvent on the thread that raises
// the event. The GPS reader is used under its own lock (see GpsReaderLease).
//
// Messages carry owned data, read with PayloadOf and freed with the message
// (the receiver frees nothing by hand; a post that is never delivered frees it):
//   WM_KV_GSENSOR_INFO  payload GSensorInfo (a copy), lParam its byte size;
//   WM_KV_GSENSOR_DATA  payload GSensorTablePtr (shared, never changed once
//                       posted: the player makes a new table for the next file);
//   WM_KV_EVENT_MARK    payload std::vector<uint8_t>, a copy of the user record
//                       (12-byte head and data), lParam its audio chunk number.

#include <array>
#include <climits>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/media/EventMarkQueue.h"
#include "engine/media/GpsTrack.h"
#include "engine/media/MediaPlayerOwner.h"
#include "engine/media/RMFileInfo.h"
#include "engine/media/SideDataRecords.h"
#include "engine/output/GpsValEntry.h"
#include "engine/player/FrameDescriptor.h"
#include "engine/player/PlayCtrl.h"
#include "formats/core/RMCodecInstance.h"
#include "formats/core/RecorderData.h"

struct AVCodecContext;

namespace qlx {

class CABuffer2;
class CVBuffer2;
class CVideoCtx;
class MediaEncoderInstance;
class MyAudio;
class RMAVICodec;
class RMCardAVICodec;
class RMTCodec;

// Container kinds.
inline constexpr int32_t CONTAINER_AVI = 1;
inline constexpr int32_t CONTAINER_CARD = 2;
inline constexpr int32_t CONTAINER_QUICKTIME = 4;

// The staging areas of channel 0's queues: a frame's bytes go to the write
// cursor, which returns to the area's start once it reaches these marks.
inline constexpr uint32_t kVideoStagingWrap = 786432;
inline constexpr uint32_t kAudioStagingWrap = 248808;
// The areas' sizes, as the engine owner makes the queues.
inline constexpr uint32_t kVideoQueueAreaBytes = 3145728;
inline constexpr uint32_t kAudioQueueAreaBytes = 441000;

// The GPS reader of the current kind opened on one list entry. The reader's
// lock is held for the lease's life, and the reader is closed when it ends, so
// the main window's GPS requests and the clip worker's jobs never share it.
class GpsReaderLease {
public:
    GpsReaderLease() = default;
    GpsReaderLease(GpsReaderLease&&) noexcept = default;
    GpsReaderLease& operator=(GpsReaderLease&& other) noexcept;
    ~GpsReaderLease();

    explicit operator bool() const noexcept { return m_sideData != nullptr; }
    MediaDecoderInstance* Decoder() const noexcept { return m_decoder; }
    MediaEncoderInstance* Encoder() const noexcept { return m_encoder; }
    RMCodecInstance* SideData() const noexcept { return m_sideData; }
    // Closes the reader and releases the lock.
    void Close();

private:
    friend class MediaPlayCtrl;
    GpsReaderLease(std::unique_lock<std::mutex> lock, MediaDecoderInstance* decoder, MediaEncoderInstance* encoder,
                   RMCodecInstance* sideData) noexcept;

    std::unique_lock<std::mutex> m_lock;
    MediaDecoderInstance* m_decoder = nullptr;
    MediaEncoderInstance* m_encoder = nullptr;
    RMCodecInstance* m_sideData = nullptr;
};

class MediaPlayCtrl : public PlayCtrl {
public:
    // owner must not be null and must outlive the player. audio: the audio output
    // (null: the process's one).
    explicit MediaPlayCtrl(MediaPlayerOwner* owner, ClockSource& clock = SystemClock(), MyAudio* audio = nullptr);
    ~MediaPlayCtrl() override;
    MediaPlayCtrl(const MediaPlayCtrl&) = delete;
    MediaPlayCtrl& operator=(const MediaPlayCtrl&) = delete;

    // Closes the current file and empties the list; another kind than 1, 2 or 4
    // is taken as 1. The core's SetDecoders result.
    int SetContainerType(int32_t kind);
    int32_t GetContainerType() const noexcept { return m_nContainerType; }

    // Each returns the number of entries in the loaded file list.
    int32_t LoadFile(const std::filesystem::path& path);
    int32_t LoadFileList(const std::filesystem::path& folder);
    int32_t LoadFileList(std::vector<std::filesystem::path> paths);
    // The files of the folder with the current kind's extension (".avi" for 1 and
    // 2, ".mov" for 4), appended; the number of entries of out.
    int32_t ScanFolder(const std::filesystem::path& folder, std::vector<ListFileInfo>& out) const;

    // The loaded list's entries stay valid until the next load, SetContainerType
    // or the player's deletion.
    const RMFileInfo* GetFirstFileInfo(int32_t& index);
    const RMFileInfo* GetNextFileInfo(const RMFileInfo* entry);
    std::vector<std::filesystem::path> GetFilePathList();
    const std::vector<RMFileInfo>& GetFileList() const noexcept { return m_fileList; }

    // Side data of the current file.
    int LoadGpsList();
    int LoadGSensorData();
    int LoadRecorderHeader();
    int LoadIqData();
    bool DumpIqCsv(const std::filesystem::path& path);
    std::time_t GetStartTime() const noexcept { return m_tStartTime; }
    const RMAviHeader* GetRecorderHeader() const noexcept;
    const GpsTrack& GetGpsTrack() const noexcept { return m_gps; }
    const std::vector<pack_iq_info2>& GetIqList() const noexcept { return m_iqList; }

    // The GPS records of count files of the list from first on, in list order;
    // files that do not open are passed over (and logged).
    std::vector<_GpsValEntry> GetGPSData(int32_t first, int32_t count);
    // The GPS reader opened on a list entry; empty past the list or when the file
    // does not open. OpenReaderByIndex fills each given out argument too.
    GpsReaderLease OpenGpsReader(int32_t index);
    GpsReaderLease OpenReaderByIndex(int32_t index, MediaDecoderInstance** decoder, MediaEncoderInstance** encoder,
                                     RMCodecInstance** sideData);
    void CloseGpsReader(GpsReaderLease& lease);
    // The user-data table of a list entry, through a temporary container object;
    // the outputs are untouched for an index outside the list or a file that
    // does not open.
    void LoadUserDataTable(int32_t index, std::unique_ptr<UserDataEntry[]>& table, uint32_t& tableBytes,
                           RMDataPtr& payload, uint32_t& payloadBytes);
    // The first picture of a list entry as width x height BGRA, through a
    // container object and decoder of its own (DecodeFirstFrame): 0, or -1
    // outside the list, for a file that does not open or a picture that does
    // not decode. Calls may run on several threads at once while no load runs.
    int GetFirstFrame(int32_t index, int width, int height, std::vector<uint8_t>& bgra) const;

    // The codec context of channel 0's video output, kept for snapshots.
    AVCodecContext* GetCodecContext() const noexcept { return m_pCodecContext; }
    // Event marks refused because 256 were pending.
    uint32_t GetMarkOverflows() const noexcept { return m_marks.Overflows(); }

protected:
    int OnVideoFrame(MediaVideoFrame* frame) override;
    void OnVideoAhead(const MediaVideoFrame& frame, bool here) override;
    void DropVideoAhead() override;
    int OnAudioFrame(MediaAudioFrame* frame, uint32_t* latencyMs) override;
    int OnEvent(int32_t code, void* data) override;

private:
    struct Container {
        MediaDecoderInstance* decoder = nullptr;
        MediaEncoderInstance* encoder = nullptr;
        RMCodecInstance* sideData = nullptr;
    };
    // Slots of each kind's container objects.
    static constexpr int kDecoderA = 0;
    static constexpr int kDecoderB = 1;
    static constexpr int kGpsReader = 2;

    Container ContainerOf(int32_t kind, int slot) const noexcept;
    void ResetFileList();

    // Loads (MediaPlayCtrlList.cpp).
    struct FoundFile;
    bool LoadAviFile(const std::filesystem::path& path);
    bool LoadCardFile(const std::filesystem::path& path);
    void AddAviEntry(const FoundFile& file, bool listForm);
    void AddQuickTimeEntry(const FoundFile& file);
    void LoadCardDirectory();
    void FinishFileList();
    void WatchRemovableDrive();

    // Frames and events (MediaPlayCtrlFrames.cpp, MediaPlayCtrlEvents.cpp).
    uint8_t* StageFrame(uint8_t*& cursor, uint8_t* base, uint32_t wrap, uint32_t areaBytes, const uint8_t* data,
                        uint32_t size);
    void PostDueMark(int64_t ptsNs);
    // A video frame's caption time: the file's start plus its whole seconds.
    int64_t VideoFrameTime(const MediaVideoFrame& frame) const noexcept;
    void OnDecoderReady(MediaDecoderInstance* decoder);
    void TakeQueues();
    void OnFileClosed();
    int OnEnd();
    void OnPosition(int32_t position);
    bool WaitQueuesEmpty();
    void ResetAudio();
    void ClearMarks() noexcept;
    bool Post(uint32_t message, intptr_t lParam, std::any payload = {});

    int32_t m_nContainerType = CONTAINER_AVI;
    RMCodecInstance* m_pSideData = nullptr;
    std::array<std::unique_ptr<RMAVICodec>, 3> m_pAvi;
    RMDataPtr m_pHeader;
    uint32_t m_nHeaderSize = 0;
    std::time_t m_tStartTime = 0;
    std::array<std::unique_ptr<RMCardAVICodec>, 3> m_pCard;
    std::array<std::unique_ptr<RMTCodec>, 3> m_pQt;
    int32_t m_nLastPosition = 0;
    GpsTrack m_gps;
    std::vector<RMFileInfo> m_fileList;
    size_t m_fileCursor = 0;
    std::vector<pack_iq_info2> m_iqList;
    size_t m_iqCursor = 0;
    _frame_t m_videoFrame;
    _frame_t m_audioFrame;
    MediaPlayerOwner* m_pOwner = nullptr;
    CVBuffer2* m_pVideoQueue = nullptr;
    CABuffer2* m_pAudioQueue = nullptr;
    CVideoCtx* m_pVideoOutput = nullptr;
    MyAudio* m_pAudio = nullptr;
    uint8_t* m_pAudioWrite = nullptr;
    uint8_t* m_pVideoWrite = nullptr;
    GSensorTablePtr m_pGSensorTable;
    GSensorInfo m_gsensorInfo;
    EventMarkQueue m_marks;
    // The audio record whose user record was queued last, so that a record the
    // core offers again is not queued twice.
    int64_t m_nLastMarkPts = INT64_MIN;
    const uint8_t* m_pLastMarkData = nullptr;
    bool m_bQueuesTaken = false;
    AVCodecContext* m_pCodecContext = nullptr;
    std::mutex m_gpsReaderLock;
};

}  // namespace qlx
