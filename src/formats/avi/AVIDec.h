#pragma once
// The AVI reader: opens one recorder AVI file (plain, with the "QIFF" container
// tag, or password-enciphered) through a byte stream, walks its first RIFF
// segment once, keeps the headers, the movie lists and the legacy index, and
// delivers video frames, audio frames and raw chunks in file order, by index and
// after a seek.
//
// Every size, count and offset read from the file is bounded by what the file and
// the caller's buffers hold before anything is allocated, copied or sought.
// Payloads above kMediaMaxChunkBytes are never read. One thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "formats/avi/AviFormat.h"
#include "formats/core/FileIOInstance.h"
#include "formats/core/MediaDecoderInstance.h"
#include "formats/core/RMCodecInstance.h"

namespace qlx {

struct AviContext;

class AVIDec : public MediaDecoderInstance {
public:
    // The stream is not owned and must outlive the reader.
    explicit AVIDec(FileIOInstance& stream);
    ~AVIDec() override;
    AVIDec(const AVIDec&) = delete;
    AVIDec& operator=(const AVIDec&) = delete;

    int Open(const std::filesystem::path& path, int parse) override;
    bool IsOpen() const override;
    int Close() override;
    const MediaVideoFormat* GetVideoFormat() const override;
    const MediaAudioFormat* GetAudioFormat() const override;
    const MediaWaveFormat* GetExtraInfo() const override;
    AviChunkData* ReadNextChunkData(AviChunkPtr& chunk) override;
    AviChunkData* ReadChunkDataByIndex(AviChunkPtr& chunk, uint32_t n) override;
    void FreeChunkData(AviChunkPtr chunk) override;
    MediaVideoFrame* ReadVideoFrameInto(MediaVideoFrame* frame, int32_t skip) override;
    MediaVideoFrame* ReadVideoFrame(MediaVideoFrame** frame, int32_t skip) override;
    MediaVideoFrame* SkipVideoFrames(int32_t n) override;
    MediaVideoFrame* ReadNextVideoFrame(MediaVideoFrame** frame) override;
    MediaAudioFrame* ReadAudioFrameInto(MediaAudioFrame* frame) override;
    MediaAudioFrame* ReadAudioFrame(MediaAudioFrame** frame) override;
    MediaAudioFrame* SkipAudioFrame() override;
    void ReleaseVideoFrame(MediaVideoFrame* frame) override;
    void ReleaseAudioFrame(MediaAudioFrame* frame) override;
    int64_t GetFrameDuration() const override;
    int32_t GetFrameRate() const override;
    int32_t GetFrameCount() const override;
    int32_t SeekVideo(int32_t frame) override;
    int32_t Rewind(int32_t frame) override;
    int64_t GetPositionNs() const override;
    int32_t GetCurrentFrameIndex() const override;

    // The payload of the first chunk with this code behind the RIFF chunk (the
    // walk from 8 + RIFF size to the end of the file), through the reader's
    // stream; null when there is none or a chunk size overruns the file.
    RMDataPtr FindChunk(uint32_t fourcc, uint32_t& size);

    // The user-data table of the open file from the "USR1" records behind its
    // indexed audio chunks: the table of entries and one payload buffer. A file
    // without records (or without index) gives null outputs (sizes untouched) and
    // 0; -1 when the file is closed or a record head cannot be read.
    int LoadUserDataTable(std::unique_ptr<UserDataEntry[]>& table, uint32_t& tableBytes, RMDataPtr& payload,
                          uint32_t& payloadBytes);

    // The first four bytes of the file as read ("RIFF" or "QIFF"; "RIFF" for an
    // enciphered file read through its window); 0 while closed.
    uint32_t GetContainerTag() const;
    // The legacy index as read (empty without one or while closed).
    std::span<const AviIndexEntry> GetIndex() const;
    // Data start of the first movie list (just behind "movi"); 0 while closed.
    int64_t GetMovieDataStart() const;
    // Added to the frame counter in video time stamps after a seek.
    int32_t GetFrameBase() const;
    // Audio chunks delivered (or passed by a seek).
    int32_t GetAudioChunkCount() const;

protected:
    FileIOInstance& ReaderStream() { return m_stream; }

private:
    int OpenRead(const std::filesystem::path& path, int parse);
    int OpenEnciphered(const std::u16string& path, const uint8_t (&head)[12]);
    int64_t ParseChunk(int64_t offset, int depth);
    int64_t ParseList(int64_t offset, uint32_t size, int depth);
    void TakeFormats();
    bool ReadAt(int64_t offset, void* buffer, uint32_t count);
    int64_t FindMovieChunk(uint32_t first, uint32_t second, int64_t& position, uint32_t* cursor,
                           const AviIndexEntry** used);
    // first 0: any media chunk.
    int64_t FindSequentialChunk(uint32_t first, uint32_t second, int64_t& position);
    bool EntryInFirstList(const AviIndexEntry& entry) const;
    uint32_t RecordRoom(uint32_t payload) const;
    int64_t FindIndexedAudio();
    MediaVideoFrame* ReadVideo(MediaVideoFrame* frame, MediaVideoFrame** slot, int32_t skip);
    MediaAudioFrame* ReadAudio(MediaAudioFrame* frame, MediaAudioFrame** slot);
    void ReadAudioUserRecord(MediaAudioFrame& frame, int64_t recordAt);
    AviChunkData* FillChunk(AviChunkPtr& chunk, int64_t headerAt, bool indexed, bool withUserRecord);
    void ResetReading();
    int32_t FramesPerSecond() const;
    bool PasswordMatches(const std::string& password, const uint8_t (&block)[8]);
    std::optional<std::u16string> FindHint();

    FileIOInstance& m_stream;
    std::unique_ptr<AviContext> m_ctx;
};

}  // namespace qlx
