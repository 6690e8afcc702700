// The export of card clips to AVI files (job AVI_EVENT_RECORD_BY_GROUP): up
// to 14 recordings of a job entry per file "<name>-<n>.avi", MJPEG pictures
// with the recording time burnt in, one second of 16-bit PCM per audio chunk,
// and the recordings' GPS, G-sensor and image-quality samples (their time
// indexes counted on from the frames already in the file) with the first
// recording's header as trailing chunks.

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/clip/ExportPicture.h"
#include "engine/clip/SourceBoxCtx.h"
#include "engine/media/MediaPlayCtrl.h"
#include "engine/media/SideDataConversion.h"
#include "formats/avi/AVIDec.h"
#include "formats/card/RMCardAVICodec.h"
#include "formats/core/ImaAdpcm.h"
#include "platform/DebugLog.h"
#include "platform/LangString.h"
#include "platform/MessageBox.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

constexpr uint32_t kExportBytesPerPixel = 3;
constexpr uint32_t kPcmBytesPerSample = 2;

bool IsVideoChunk(uint32_t fourcc) {
    return fourcc == kAviVideoChunk || fourcc == kAviVideoChunkCompressed;
}

// The side data of one output file, gathered recording by recording.
struct SideCollection {
    // Grows with the recordings of a file; a size of 0 makes FinishFile leave the chunk out.
    RMDataPtr data;
    uint32_t size = 0;
};

}  // namespace

// One export run. The recordings of an entry go one after another into the file in m_file, which
// is null between files; that null is what makes ExportRecording open the next one. OpenOutput
// sets up the per-file state, WriteChunks copies a recording's pictures and sound, and FinishFile
// adds the gathered side data and closes.
class CSourceBoxCtx::ExportJob {
public:
    // The player can be dereferenced because RunJob turns a null one away before it calls
    // FATSaveByGroup.
    explicit ExportJob(CSourceBoxCtx& worker)
        : m_worker(worker), m_player(*worker.m_run.player), m_picture(worker.m_run.captionRenderer) {}

    bool Run();

private:
    // kOk also covers a recording that was skipped. kStopped still finishes the file properly,
    // kFailed closes it without trailing chunks and fails the job, and kWriteFailed leads to the
    // message for the user.
    enum class Step { kOk, kStopped, kFailed, kWriteFailed };

    bool Running() const { return m_worker.IsRunning(); }
    Step ExportRecording(const JobEntry& job, int32_t index);
    bool OpenOutput(const JobEntry& job, MediaDecoderInstance& decoder, RMCodecInstance& sideData);
    void SetUpAudio(const MediaDecoderInstance& decoder);
    void CollectSideData(RMCodecInstance& sideData, bool firstOfFile);
    Step WriteChunks(AVIDec& reader, time_t start, int fps);
    Step WriteVideo(AVIDec& reader, uint32_t n, int64_t captionSeconds);
    Step WriteAudio(AVIDec& reader, uint32_t n);
    Step WriteSilence(uint32_t n, uint32_t chunkSize);
    Step FinishFile();
    bool WriteFailed();

    CSourceBoxCtx& m_worker;
    MediaPlayCtrl& m_player;
    ExportPicture m_picture;
    std::unique_ptr<ExportAviFile> m_file;
    // Counts on across job entries, so a second entry does not begin at 0 again.
    int m_fileNumber = 0;
    int m_recordingsInFile = 0;
    uint32_t m_framesInFile = 0;  // video frames written to the file, dummies included
    bool m_videoWritten = false;  // of the current recording
    MediaVideoFormat m_video;
    MediaAudioFormat m_audio;
    // Bytes in one second of the output's sound; 0 means the file has none.
    uint32_t m_pcmSecond = 0;
    uint16_t m_blockAlign = 0;
    int m_imaMode = kImaDecode;
    SideCollection m_gps;
    SideCollection m_gsensor;
    SideCollection m_iq;
    GSensorHeader m_gsensorHeader{};
    IqHeader m_iqHeader{};
    RMAviHeader m_header;
    AviChunkPtr m_chunk;
    // Buffers kept from chunk to chunk; the frames handed to the file point into them.
    std::vector<uint8_t> m_jpeg;
    std::vector<uint8_t> m_pcm;
};

// Goes through the entries and their recordings. An entry of 30 usable recordings gives files of
// 14, 14 and 2: the first two are finished inside the loop, the last one after it. A stop is not
// an error here, so it finishes the current file and still posts WM_KV_JOB_DONE.
bool CSourceBoxCtx::ExportJob::Run() {
    m_worker.Post(WM_KV_EXPORT_CLIP);
    bool stopped = false;
    for (const JobEntry& job : m_worker.m_run.job.entries) {
        for (int32_t i = 0; i < job.count && !stopped; ++i) {
            if (!Running()) {
                DebugPrint("FATSaveByGroup - !m_running 1\n");
                stopped = true;
                break;
            }
            const Step step = ExportRecording(job, job.first + i);
            if (step == Step::kWriteFailed) {
                return WriteFailed();
            }
            if (step == Step::kFailed) {
                if (m_file) {
                    m_file->Close();
                }
                return false;
            }
            stopped = step == Step::kStopped;
            // A stopped file is finished as well, so the pictures already written get their
            // trailing chunks.
            if (m_file && (stopped || m_recordingsInFile == kExportRecordingsPerFile)) {
                if (FinishFile() != Step::kOk) {
                    return WriteFailed();
                }
            }
        }
        // The entry's last file is closed here, because the next entry has an output name of its
        // own and must not add to it.
        if (m_file && FinishFile() != Step::kOk) {
            return WriteFailed();
        }
        if (stopped || !Running()) {
            DebugPrint("FATSaveByGroup - !m_running 5\n");
            break;
        }
    }
    m_worker.PostEnd(WM_KV_JOB_DONE);
    return true;
}

CSourceBoxCtx::ExportJob::Step CSourceBoxCtx::ExportJob::ExportRecording(const JobEntry& job, int32_t index) {
    MediaDecoderInstance* decoder = nullptr;
    RMCodecInstance* sideData = nullptr;
    // The lease stays in scope until WriteChunks has returned, as the decoder and the side data
    // used below come with it.
    GpsReaderLease reader = m_player.OpenReaderByIndex(index, &decoder, nullptr, &sideData);
    auto* avi = dynamic_cast<AVIDec*>(decoder);
    const MediaVideoFormat* video = decoder != nullptr ? decoder->GetVideoFormat() : nullptr;
    // A recording that cannot be opened, or whose decoder is not an AVIDec with its chunk index,
    // is passed over. It opens no file and does not count towards the 14.
    if (!reader || avi == nullptr || sideData == nullptr || video == nullptr) {
        DebugPrint("CSourceBoxCtx:: media_codec %d == NULL\n", index);
        return Step::kOk;
    }
    const bool firstOfFile = !m_file;
    if (firstOfFile && !OpenOutput(job, *decoder, *sideData)) {
        return Step::kFailed;
    }
    // Recordings in one file may differ in codec, so the decoder is chosen per recording, while
    // the output format stays as the file's first recording set it.
    if (!m_picture.UseDecoder(video->codecId)) {
        return Step::kFailed;
    }
    // This must come before WriteChunks: the time base is m_framesInFile, which at this point
    // counts just the recordings before this one.
    CollectSideData(*sideData, firstOfFile);
    uint32_t headerSize = 0;
    const RMDataPtr header = sideData->ReadRecorderHeader(headerSize);
    // The size is checked before the bytes are read as a header. Without a valid one the start is
    // 0 and the caption time counts from there.
    const time_t start =
        header && headerSize == kRMAviHeaderSize ? StampToTime(reinterpret_cast<const RMAviHeader*>(header.get())->startTime)
                                                 : 0;
    ++m_recordingsInFile;
    DebugPrint("FATSaveByGroup - Check AVI %d \n", index);
    // A frame rate of at least 1 keeps the caption's division in WriteChunks from dividing by
    // zero.
    return WriteChunks(*avi, start, std::max(decoder->GetFrameRate(), 1));
}

bool CSourceBoxCtx::ExportJob::OpenOutput(const JobEntry& job, MediaDecoderInstance& decoder,
                                          RMCodecInstance& sideData) {
    const MediaVideoFormat& source = *decoder.GetVideoFormat();
    const int fps = std::max(decoder.GetFrameRate(), 1);
    // The file's first recording decides codec, size and frame rate for the whole output.
    if (!m_picture.Open(source.codecId, source.width, source.height, fps)) {
        return false;
    }
    SetUpAudio(decoder);
    // The last value is the width times 3 bytes, 3840 for a picture 1280 wide.
    m_video = MediaVideoFormat{MEDIA_VIDEO_MJPEG, m_picture.Width(), m_picture.Height(),
                               m_picture.Width() * static_cast<int32_t>(kExportBytesPerPixel)};
    uint32_t headerSize = 0;
    const RMDataPtr header = sideData.ReadRecorderHeader(headerSize);
    // Cleared first, so a header that cannot be read leaves zeros and not the values of the file
    // before. The version is then set in either case.
    m_header = RMAviHeader{};
    if (header && headerSize == kRMAviHeaderSize) {
        std::memcpy(&m_header, header.get(), sizeof m_header);
    }
    std::memcpy(m_header.version, kRMAviHeaderVersion, sizeof m_header.version);
    std::filesystem::path path = job.outputName;
    // Appended piece by piece: GCC 12 at -O3 takes "-" + string for an overlap.
    path += '-';
    path += std::to_string(m_fileNumber);
    path += ".avi";
    m_file = m_worker.m_run.exportFiles();
    const AviVideoCompression compression{kAviHandlerMjpg, kAviHandlerMjpg, kExportBytesPerPixel};
    const auto& password = m_worker.m_run.job.exportPassword;
    if (!m_file || m_file->Open(path, m_video, compression, static_cast<uint32_t>(fps), m_audio,
                                password ? &*password : nullptr) != 0) {
        DebugPrint("CSourceBoxCtx: AVIFileOpen %s Failed \n", path.c_str());
        // m_file must not stay set after a failed open: Run would close it, and non-null stands
        // for a file in use.
        m_file.reset();
        return false;
    }
    // The counters and side data start afresh for the new file; m_fileNumber is left for
    // FinishFile to raise.
    m_recordingsInFile = 0;
    m_framesInFile = 0;
    m_gps = {};
    m_gsensor = {};
    m_iq = {};
    return true;
}

void CSourceBoxCtx::ExportJob::SetUpAudio(const MediaDecoderInstance& decoder) {
    const MediaWaveFormat* wave = decoder.GetExtraInfo();
    const MediaAudioFormat* audio = decoder.GetAudioFormat();
    m_audio = MediaAudioFormat{};
    m_pcmSecond = 0;
    // Sound that is not usable IMA ADPCM leaves m_pcmSecond at 0, and WriteAudio then skips the
    // chunks. The zero tests also protect later steps, such as the division by m_blockAlign.
    if (wave == nullptr || audio == nullptr || wave->formatTag != WAVE_FORMAT_IMA_ADPCM || wave->channels == 0 ||
        wave->blockAlign < kImaMinBlockAlign || wave->samplesPerSec == 0) {
        return;
    }
    // Two-channel sound keeps its first channel: the file gets one 16-bit channel.
    m_imaMode = wave->channels == 1 ? kImaDecode : kImaDecodeFirstOfTwo;
    m_blockAlign = wave->blockAlign;
    m_audio = MediaAudioFormat{MEDIA_AUDIO_S16LE_MONO, static_cast<int32_t>(wave->samplesPerSec)};
    // One channel of 16-bit samples: 8000 samples per second make 16000 bytes.
    m_pcmSecond = wave->samplesPerSec * kPcmBytesPerSample;
}

void CSourceBoxCtx::ExportJob::CollectSideData(RMCodecInstance& sideData, bool firstOfFile) {
    // The G-sensor and image-quality headers are taken from the file's first recording; FinishFile
    // later puts the gathered size into the G-sensor one. The sizes returned here are not used.
    if (firstOfFile) {
        uint32_t size = 0;
        sideData.ReadGSensorData(size, &m_gsensorHeader);
        sideData.ReadIqData(size, &m_iqHeader);
    }
    // 16-bit time indexes: the base wraps with them.
    const auto base = static_cast<int16_t>(static_cast<uint16_t>(m_framesInFile));
    // The reader gets the block gathered so far with its size, and the size it returns replaces
    // the old one, so the blocks build up over the file's recordings.
    m_gps.size = sideData.ReadRecorderBlock(m_gps.data, m_gps.size, CARD_BLOCK_GPS, base);
    m_gsensor.size = sideData.ReadRecorderBlock(m_gsensor.data, m_gsensor.size, CARD_BLOCK_GSENSOR, base);
    m_iq.size = sideData.ReadRecorderBlock(m_iq.data, m_iq.size, CARD_BLOCK_IQ, base);
}

CSourceBoxCtx::ExportJob::Step CSourceBoxCtx::ExportJob::WriteChunks(AVIDec& reader, time_t start, int fps) {
    const std::span<const AviIndexEntry> index = reader.GetIndex();
    if (index.empty()) {
        DebugPrint("CSourceBoxCtx::FATSaveByGroup2 - Index Table Error \n");
        return Step::kOk;
    }
    // Reset per recording, so a repeat cannot show the last picture of the recording before.
    m_videoWritten = false;
    uint32_t videoFrame = 0;
    bool havePrevious = false;
    uint32_t previousOffset = 0;
    // Follows the index in its order, which keeps pictures and sound interleaved as in the source.
    // The running flag is tested per chunk, so a stop takes effect within a recording.
    for (uint32_t n = 0; n < index.size(); ++n) {
        if (!Running()) {
            DebugPrint("FATSaveByGroup - !m_running 2\n");
            return Step::kStopped;
        }
        const AviIndexEntry& entry = index[n];
        Step step = Step::kOk;
        if (IsVideoChunk(entry.fourcc)) {
            // Two video entries in a row with the same offset point at the same picture, so a
            // dummy frame replaces a second decode and encode. That needs a picture of this
            // recording in the file; without one the chunk is tried again.
            if (havePrevious && entry.offset == previousOffset && m_videoWritten) {
                DebugPrint("CSourceBoxCtx::FATSaveByGroup2 - WriteDummyVideo at frame index %u\n", n);
                step = m_file->WriteDummyVideo() == 0 ? Step::kOk : Step::kWriteFailed;
                m_framesInFile += step == Step::kOk ? 1 : 0;
            } else {
                // Whole seconds since the start: at 30 frames per second, frame 59 adds 1 and
                // frame 60 adds 2. videoFrame counts source frames, also those that produced no
                // output, so the caption keeps to the recording's own clock.
                step = WriteVideo(reader, n, static_cast<int64_t>(start) + videoFrame / static_cast<uint32_t>(fps));
            }
            havePrevious = true;
            previousOffset = entry.offset;
            ++videoFrame;
        } else if (entry.fourcc == kAviAudioChunk) {
            step = WriteAudio(reader, n);
        } else {
            // An unknown chunk is logged and passed over; step is still kOk.
            DebugPrint("FATSaveByGroup -data error index %u \n", n);
        }
        if (step != Step::kOk) {
            return step;
        }
    }
    return Step::kOk;
}

CSourceBoxCtx::ExportJob::Step CSourceBoxCtx::ExportJob::WriteVideo(AVIDec& reader, uint32_t n,
                                                                      int64_t captionSeconds) {
    const AviChunkData* chunk = reader.ReadChunkDataByIndex(m_chunk, n);
    // Starting from kDecodeFailed lets an unreadable chunk take the same path as a picture that
    // does not decode.
    ExportPicture::Result result = ExportPicture::Result::kDecodeFailed;
    if (chunk == nullptr) {
        DebugPrint("CSourceBoxCtx::FATSaveByGroup2 - ReadChunkDataByIndex == NULL \n");
    } else {
        result = m_picture.Convert(std::span(chunk->data(), chunk->size), captionSeconds, m_jpeg);
        if (result == ExportPicture::Result::kDecodeFailed) {
            DebugPrint("FATSaveByGroup - ffcodec.DecodeVideo failed \n");
        } else if (result == ExportPicture::Result::kEncodeFailed) {
            DebugPrint("FATSaveByGroup - ffcodec.EncodeVideo failed \n");
        }
    }
    int written = 0;
    if (result == ExportPicture::Result::kEncoded) {
        MediaVideoFrame frame;
        frame.format = m_video;
        frame.size = static_cast<uint32_t>(m_jpeg.size());
        frame.data = m_jpeg.data();
        frame.capacity = frame.size;
        // JPEG pictures do not depend on one another, so each encoded one is a key frame.
        frame.flags = MEDIA_FRAME_KEY;
        written = m_file->WriteVideoFrame(frame);
        m_videoWritten = m_videoWritten || written == 0;
    } else if (m_videoWritten) {
        // A picture that cannot be made repeats the one before, so the timing stays.
        written = m_file->WriteDummyVideo();
    } else {
        // With no picture of this recording to repeat, nothing is written and the frame is not
        // counted.
        return Step::kOk;
    }
    if (written != 0) {
        return Step::kWriteFailed;
    }
    // Counts real and repeated pictures alike; the next recording's side data and the header's
    // frame count build on it.
    ++m_framesInFile;
    return Step::kOk;
}

// Writes nothing to the file itself: it fills m_pcm with one second of zeros, which the end of
// WriteAudio then writes.
CSourceBoxCtx::ExportJob::Step CSourceBoxCtx::ExportJob::WriteSilence(uint32_t n, uint32_t chunkSize) {
    DebugPrint("CSourceBoxCtx::FATSaveByGroup2 -audio size != %u  at frame index %u (chunk of %u bytes) \n",
               m_pcmSecond, n, chunkSize);
    m_pcm.assign(m_pcmSecond, 0);
    return Step::kOk;
}

// Turns one source chunk into exactly one second of PCM. A chunk that is unreadable, too large or
// of another length becomes a second of silence, so the sound after it keeps its place against the
// pictures.
CSourceBoxCtx::ExportJob::Step CSourceBoxCtx::ExportJob::WriteAudio(AVIDec& reader, uint32_t n) {
    if (m_pcmSecond == 0) {
        return Step::kOk;  // the file has no sound
    }
    const AviChunkData* chunk = reader.ReadChunkDataByIndex(m_chunk, n);
    if (chunk == nullptr) {
        DebugPrint("CSourceBoxCtx::FATSaveByGroup2 - ReadChunkDataByIndex == NULL \n");
        WriteSilence(n, 0);
    } else if (chunk->size > kExportMaxAudioChunk) {
        WriteSilence(n, chunk->size);
    } else {
        // The extra block makes room for an incomplete one at the end: 2100 bytes in blocks of 256
        // give 8 + 1 = 9 blocks.
        const uint32_t blocks = chunk->size / m_blockAlign + 1;
        m_pcm.assign(size_t{blocks} * static_cast<size_t>(ImaSamplesPerBlock(m_blockAlign)) * kPcmBytesPerSample, 0);
        const int bytes = ConvertImaAdpcm(std::span(chunk->data(), chunk->size), m_pcm, m_imaMode, m_blockAlign,
                                          kImaSample16, 0, 0, m_audio.sampleRate);
        // The negative case is tested first, since the cast would turn an error into a large
        // number.
        if (bytes < 0 || static_cast<uint32_t>(bytes) != m_pcmSecond) {
            WriteSilence(n, chunk->size);
        } else {
            // Cuts off the unused room of the extra block; the samples before it stay.
            m_pcm.resize(m_pcmSecond);
        }
    }
    MediaAudioFrame frame;
    frame.format = m_audio;
    frame.size = m_pcmSecond;
    frame.data = m_pcm.data();
    frame.capacity = m_pcmSecond;
    if (m_file->WriteAudioFrame(frame) != 0) {
        return Step::kWriteFailed;
    }
    // Progress is counted in audio chunks, silent replacements included; a file without sound
    // posts no progress from here.
    m_worker.Post(WM_KV_JOB_PROGRESS);
    return Step::kOk;
}

CSourceBoxCtx::ExportJob::Step CSourceBoxCtx::ExportJob::FinishFile() {
    // Taking the file out of m_file first has two effects: the next recording opens a new file,
    // and after a failure here WriteFailed finds nothing left to close.
    std::unique_ptr<ExportAviFile> file = std::move(m_file);
    m_header.frameCount = m_framesInFile;
    m_header.noFrames = m_framesInFile == 0 ? 1 : 0;
    StoreLe32(m_gsensorHeader.bytes, m_gsensor.size);
    // The picture and sound data is flushed before the trailing chunks, and the recorder header
    // goes last. The chain ends at the first failure, and empty side data is skipped without
    // counting as one.
    const bool written =
        file->Flush() == 0 && (m_gps.size == 0 || file->WriteGpsData(m_gps.data.get(), m_gps.size) == 0) &&
        (m_gsensor.size == 0 || file->WriteGSensorData(m_gsensor.data.get(), m_gsensor.size, m_gsensorHeader) == 0) &&
        (m_iq.size == 0 || file->WriteIqData(m_iq.data.get(), m_iq.size, m_iqHeader) == 0) &&
        file->WriteRecorderHeader(m_header) == 0;
    // Closed even when a write has failed, and a failed close counts as a write failure too.
    const bool closed = file->Close() == 0;
    ++m_fileNumber;
    m_recordingsInFile = 0;
    return written && closed ? Step::kOk : Step::kWriteFailed;
}

bool CSourceBoxCtx::ExportJob::WriteFailed() {
    // Still set when a frame could not be written; already empty when FinishFile failed.
    if (m_file) {
        m_file->Close();
        m_file.reset();
    }
    // The window shows the box; the job never does.
    MessageBoxRequest box{LoadLangString(IDS_CHECK_DISK_CAPACITY), "", MB_OK | MB_ICONINFORMATION, nullptr};
    // Posting the end here and returning false go together: the worker's Run sees the end as
    // posted and adds no WM_KV_JOB_FAILED.
    m_worker.PostEnd(WM_KV_JOB_DONE, 0, std::move(box));
    DebugPrint("FATSaveByGroup - AVI Write file Fail, Please check your disk !! \n");
    return false;
}

bool CSourceBoxCtx::FATSaveByGroup() {
    ExportJob job(*this);
    return job.Run();
}

}  // namespace qlx
