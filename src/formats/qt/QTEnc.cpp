/*
 * Writes a QuickTime movie through libquicktime and then patches the finished file with what the
 * library did not write. Open creates the movie and its tracks in a Context, the write methods
 * hand samples to the library, and Close destroys the Context before FinishFile reopens the file
 * by its path. H.264 arrives either ready to store, through WriteVideoFrame, or in start-code
 * form, through WriteH264Frame and ConvertAnnexB. Both routes can fill m_avcC, which outlives the
 * Context because it goes into the file only after the movie is closed.
 */
#include "formats/qt/QTEnc.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "formats/qt/QTBox.h"
#include "formats/qt/QTFilePatch.h"
#include "formats/qt/QTFileAccess.h"
#include "formats/qt/QTLog.h"
#include "platform/PathConv.h"

namespace qlx {

namespace {

constexpr int kTrack = 0;
constexpr double kRateScale = 1000.0;
constexpr size_t kNalLengthSize = 4;
constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kNalRefIdcMask = 0x60;
constexpr int kNalSlice = 1;
constexpr int kNalIdr = 5;
constexpr int kNalSei = 6;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
// "avcC": version 1, 4-byte NAL lengths (0xFC | 3), 0xE0 | SPS count.
constexpr uint8_t kAvcConfigVersion = 1;
constexpr uint8_t kAvcLengthSizeByte = 0xFF;
constexpr uint8_t kAvcSpsCountBits = 0xE0;
constexpr size_t kAvcMaxSps = 31;
constexpr size_t kAvcMaxPps = 255;
constexpr size_t kAvcMaxSetBytes = 0xFFFF;
constexpr size_t kSpsProfileBytes = 4;  // NAL head, profile, constraints, level
// Channels and bits per audio format code 0 to 6.
constexpr std::array<int, 7> kChannelsByCode = {0, 1, 2, 1, 2, 1, 2};
constexpr std::array<int, 7> kBitsByCode = {0, 8, 8, 16, 16, 16, 16};
// As a little-endian word this touches bytes 1 and 3 of every four: chroma 0x10 becomes 0x90, and
// 0x80 becomes 0x00.
constexpr uint32_t kChromaSignBits = 0x80008000;
constexpr size_t kPlaceholderBytes = 16;

bool IsH264(const char* compressor) { return std::memcmp(compressor, "avc1", 4) == 0; }

// NAL units of an access unit in start-code form, without start codes and without
// the zero bytes that pad a unit or begin a 4-byte start code.
std::vector<std::span<const uint8_t>> SplitAnnexB(std::span<const uint8_t> unit) {
    std::vector<std::span<const uint8_t>> units;
    size_t start = 0;
    bool inUnit = false;
    // Ends the current unit at end. The zero of a 4-byte start code lands at the tail of the unit
    // before it and is trimmed here, which loses nothing because a NAL unit never ends in a zero
    // byte. Empty units are dropped, so callers may read the first byte of each unit.
    const auto finish = [&](size_t end) {
        while (end > start && unit[end - 1] == 0) {
            --end;
        }
        // Bytes ahead of the first start code belong to no unit.
        if (inUnit && end > start) {
            units.push_back(unit.subspan(start, end - start));
        }
    };
    // For 00 00 00 01 67 64 00 00 01 68 the code is found at 1 and at 6, giving the units 67 64
    // and 68.
    for (size_t i = 0; i + 3 <= unit.size();) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            finish(i);
            start = i + 3;
            inUnit = true;
            i += 3;
        } else {
            ++i;
        }
    }
    // The last unit has no start code behind it, so the end of the data closes it.
    finish(unit.size());
    return units;
}

// Big-endian, highest byte first: length 300 in 2 bytes gives 01 2C.
void AppendLength(std::vector<uint8_t>& out, size_t length, size_t bytes) {
    for (size_t i = bytes; i-- > 0;) {
        out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    }
}

// Needs at least one SPS, the first with 4 bytes or more, since its bytes 1 to 3 become the
// profile, constraints and level. The limits checked in ConvertAnnexB make the counts and 16-bit
// lengths fit. One SPS of 10 bytes and one PPS of 4 give 6 + 12 + 1 + 6 = 25 bytes.
std::vector<uint8_t> BuildAvcConfig(const std::vector<std::span<const uint8_t>>& sps,
                                    const std::vector<std::span<const uint8_t>>& pps) {
    std::vector<uint8_t> record = {kAvcConfigVersion, sps[0][1], sps[0][2], sps[0][3], kAvcLengthSizeByte,
                                   static_cast<uint8_t>(kAvcSpsCountBits | sps.size())};
    for (const auto& set : sps) {
        AppendLength(record, set.size(), 2);
        record.insert(record.end(), set.begin(), set.end());
    }
    record.push_back(static_cast<uint8_t>(pps.size()));
    for (const auto& set : pps) {
        AppendLength(record, set.size(), 2);
        record.insert(record.end(), set.begin(), set.end());
    }
    return record;
}

// Walks the length-prefixed units. The head is tested before the length, so an IDR slice counts
// even if its length runs past the frame.
bool HasIdrSlice(std::span<const uint8_t> frame) {
    size_t at = 0;
    while (frame.size() - at > kNalLengthSize) {
        const uint32_t length = LoadBE32(frame.data() + at);
        const uint8_t head = frame[at + kNalLengthSize];
        if ((head & kNalTypeMask) == kNalIdr && (head & kNalRefIdcMask) != 0) {
            return true;
        }
        // Keeps at within the frame, so the unsigned subtraction in the loop condition cannot
        // wrap.
        if (length > frame.size() - at - kNalLengthSize) {
            return false;
        }
        at += kNalLengthSize + length;
    }
    return false;
}

}  // namespace

// State of one open movie. Open builds a new one each time, so no track setting or frame count
// carries over, and destroying it closes the movie.
struct QTEnc::Context {
    QuicktimePtr movie;
    MediaVideoFormat video;
    MediaAudioFormat audio;
    QTVideoCodecDesc videoCodec;
    QTAudioCodecDesc audioCodec;
    bool hasVideo = false;
    bool hasAudio = false;
    int channels = 0;
    int bytesPerSampleFrame = 0;
    int rowBytes = 0;
    int64_t framesWritten = 0;
    std::vector<uint8_t*> rows;       // colour-model path
    std::vector<uint8_t> conversion;  // chroma-conversion path
    std::vector<std::vector<int16_t>> channelBuffers;
};

QTEnc::QTEnc(FileIOInstance& stream) : m_stream(stream) { RouteQuicktimeLog(); }

// Finishes a movie that is still open; a failure to patch it goes unreported here, so callers who
// need the result call Close themselves.
QTEnc::~QTEnc() { Close(); }

int QTEnc::Open(const std::filesystem::path& path, uint32_t, const MediaVideoFormat* video, const void* videoCodec,
                uint32_t rate, const MediaAudioFormat* audio, const void* audioCodec, const void*) {
    // Finishes a movie still open, which also uses up the recorder data; set the records for the
    // new movie after the old one is closed.
    Close();
    // Must follow Close, which still writes this configuration into the previous movie.
    m_avcC.clear();
    const std::optional<std::u16string> widePath = PathToUtf16(path);
    auto context = std::make_unique<Context>();
    if (widePath) {
        context->movie.reset(quicktime_open(*widePath, 0, 1, &m_stream, kQtProbeOn));
    }
    if (!context->movie) {
        std::fprintf(stderr, "quicktime_open failed (%s)\n", path.c_str());
        return 1;
    }
    // Kept because FinishFile opens the same file again after the library has closed it.
    m_path = *widePath;
    m_context = std::move(context);
    if (!m_recorderData.empty()) {
        // Held inside the library's media data until Close rewrites its head.
        std::vector<uint8_t> space(m_recorderData);
        // The records come first and the zero bytes last: 100 bytes of records reserve 116. This
        // is written before any sample, so that the space lies at the start of the media data.
        space.resize(space.size() + kPlaceholderBytes, 0);
        if (space.size() > INT32_MAX ||
            quicktime_write_data(m_context->movie.get(), space.data(), static_cast<int>(space.size())) == 0) {
            Abandon();
            return 1;
        }
    }
    // A missing format or descriptor means no such track and counts as success.
    const bool audioOk = audio == nullptr || audioCodec == nullptr ||
                         OpenAudioTrack(*audio, *static_cast<const QTAudioCodecDesc*>(audioCodec));
    const bool videoOk = video == nullptr || videoCodec == nullptr ||
                         OpenVideoTrack(*video, *static_cast<const QTVideoCodecDesc*>(videoCodec), rate);
    if (!audioOk || !videoOk) {
        Abandon();
        return 1;
    }
    return 0;
}

bool QTEnc::OpenAudioTrack(const MediaAudioFormat& audio, const QTAudioCodecDesc& codec) {
    Context& context = *m_context;
    const int code = audio.formatCode;
    if (code <= 0 || code >= static_cast<int>(kChannelsByCode.size()) || audio.sampleRate <= 0) {
        // MEDIA_AUDIO_NONE gives a movie without sound, and WriteAudioFrame then returns -1; other
        // codes refused here make Open fail.
        return code == MEDIA_AUDIO_NONE;
    }
    context.audio = audio;
    context.audioCodec = codec;
    // The descriptor comes from the caller, and the library takes the code as a zero-terminated
    // string.
    context.audioCodec.compressor[4] = '\0';
    context.channels = kChannelsByCode[static_cast<size_t>(code)];
    const int bits = kBitsByCode[static_cast<size_t>(code)];
    // Code 4 is stereo with 16 bits: 16 * 2 / 8 = 4 bytes.
    context.bytesPerSampleFrame = bits * context.channels / 8;
    if (quicktime_set_audio(context.movie.get(), context.channels, audio.sampleRate, bits,
                            context.audioCodec.compressor) <= 0) {
        std::fprintf(stderr, "libquicktime: audio codec not supported\n");
        return false;
    }
    context.hasAudio = true;
    return true;
}

bool QTEnc::OpenVideoTrack(const MediaVideoFormat& video, const QTVideoCodecDesc& codec, uint32_t rate) {
    Context& context = *m_context;
    if (video.width <= 0 || video.height <= 0 || video.width > kMediaMaxDimension ||
        video.height > kMediaMaxDimension || rate == 0) {
        return false;
    }
    context.video = video;
    context.videoCodec = codec;
    context.videoCodec.compressor[4] = '\0';
    quicktime_t* movie = context.movie.get();
    // Dividing by a double keeps the fraction: rate 29970 gives 29.97 frames per second.
    quicktime_set_video(movie, 1, video.width, video.height, rate / kRateScale, context.videoCodec.compressor);
    if (codec.useColorModel != 0) {
        const int model = static_cast<int>(codec.colorModel);
        quicktime_set_cmodel(movie, model);
        // Rows are laid out from the frame's bytes, so only packed models fit.
        if (cmodel_is_planar(model) != 0 || cmodel_calculate_pixelsize(model) <= 0 ||
            quicktime_writes_cmodel(movie, model, kTrack) == 0) {
            std::fprintf(stderr, "libquicktime: video codec not supported\n");
            return false;
        }
        context.rowBytes = video.width * cmodel_calculate_pixelsize(model);
        // A non-empty rows vector is what sends WriteVideoFrame to EncodeRows; the pointers are
        // set anew for each frame.
        context.rows.resize(static_cast<size_t>(video.height));
    }
    if (codec.chromaConversion != 0) {
        // Two bytes per pixel, so 720 x 576 takes 829440 bytes. A non-empty buffer also switches
        // the conversion on.
        context.conversion.resize(static_cast<size_t>(video.width) * static_cast<size_t>(video.height) * 2);
    }
    context.hasVideo = true;
    return true;
}

int QTEnc::WriteVideoFrame(const MediaVideoFrame* frame) {
    if (!m_context || !m_context->hasVideo || frame == nullptr || frame->data == nullptr) {
        return -1;
    }
    Context& context = *m_context;
    const uint8_t* data = frame->data;
    uint32_t size = frame->size;
    if (!context.conversion.empty()) {
        // Stays within both the frame and the buffer and works in whole groups of four: 10 bytes
        // become 8, and the reduced size is the one passed on.
        size = std::min<uint32_t>(size, static_cast<uint32_t>(context.conversion.size())) & ~3u;
        for (uint32_t i = 0; i < size; i += 4) {
            uint32_t word = 0;
            std::memcpy(&word, data + i, 4);
            word ^= kChromaSignBits;
            std::memcpy(context.conversion.data() + i, &word, 4);
        }
        data = context.conversion.data();
    }
    // Comes after the conversion, so the library's codec gets the converted bytes.
    if (!context.rows.empty()) {
        return EncodeRows(data, size);
    }
    const bool h264 = IsH264(context.videoCodec.compressor);
    // The first configuration seen stays for the whole movie; those of later frames are ignored.
    if (h264 && m_avcC.empty() && frame->config != nullptr && frame->configSize > 0) {
        m_avcC.assign(frame->config, frame->config + frame->configSize);
    }
    return WriteSample(data, size, !h264 || (frame->flags & MEDIA_FRAME_KEY) != 0);
}

int QTEnc::EncodeRows(const uint8_t* data, uint32_t size) {
    Context& context = *m_context;
    // The 64-bit product cannot wrap. A shorter frame is refused because the last rows would point
    // past its end.
    if (static_cast<uint64_t>(context.rowBytes) * context.rows.size() > size) {
        return -1;
    }
    for (size_t i = 0; i < context.rows.size(); ++i) {
        // The library reads the rows only.
        context.rows[i] = const_cast<uint8_t*>(data) + i * static_cast<size_t>(context.rowBytes);
    }
    if (quicktime_encode_video(context.movie.get(), context.rows.data(), kTrack) != 0) {
        return -1;
    }
    ++context.framesWritten;
    return 0;
}

int QTEnc::WriteSample(const uint8_t* data, uint32_t size, bool key) {
    Context& context = *m_context;
    // The library only reads the sample.
    if (quicktime_write_frame(context.movie.get(), const_cast<uint8_t*>(data), size, kTrack) != 0) {
        return -1;
    }
    // framesWritten is still the zero-based index of the sample just written, so the key-frame
    // entry must come before the increment.
    if (key) {
        quicktime_insert_keyframe(context.movie.get(), static_cast<long>(context.framesWritten), kTrack);
    }
    ++context.framesWritten;
    return 0;
}

// The key flag is taken from the slices themselves, not from the frame's flags. A unit with
// parameter sets alone returns 1 but may still have set m_avcC.
int QTEnc::WriteH264Frame(const MediaVideoFrame* frame, int configBuilt) {
    if (!m_context || !m_context->hasVideo || frame == nullptr || frame->data == nullptr) {
        return -1;
    }
    const std::span<const uint8_t> converted = ConvertAnnexB(std::span(frame->data, frame->size), configBuilt);
    if (converted.empty()) {
        return 1;
    }
    return WriteSample(converted.data(), static_cast<uint32_t>(converted.size()), HasIdrSlice(converted));
}

// The result points into m_frame and holds until the next conversion or Close. Parameter sets are
// collected apart and do not enter the converted frame.
std::span<const uint8_t> QTEnc::ConvertAnnexB(std::span<const uint8_t> unit, int configBuilt) {
    m_frame.clear();
    std::vector<std::span<const uint8_t>> sps;
    std::vector<std::span<const uint8_t>> pps;
    bool slice = false;
    for (const auto nal : SplitAnnexB(unit)) {
        const int type = nal[0] & kNalTypeMask;
        const bool vcl = type == kNalSlice || (type == kNalIdr && (nal[0] & kNalRefIdcMask) != 0);
        // BuildAvcConfig reads bytes 1 to 3 and stores 16-bit lengths and a 5-bit count, hence
        // these limits; a set outside them is dropped.
        if (type == kNalSps && nal.size() >= kSpsProfileBytes && nal.size() <= kAvcMaxSetBytes &&
            sps.size() < kAvcMaxSps) {
            sps.push_back(nal);
        } else if (type == kNalPps && nal.size() <= kAvcMaxSetBytes && pps.size() < kAvcMaxPps) {
            pps.push_back(nal);
        } else if (vcl || type == kNalSei) {
            // A 5-byte unit is stored as 00 00 00 05 and its bytes.
            AppendLength(m_frame, nal.size(), kNalLengthSize);
            m_frame.insert(m_frame.end(), nal.begin(), nal.end());
            slice = slice || vcl;
        }
    }
    // Both kinds are needed; otherwise the configuration already held stays.
    if (configBuilt == 0 && !sps.empty() && !pps.empty()) {
        m_avcC = BuildAvcConfig(sps, pps);
    }
    // SEI without a slice is no picture, so it is not written as a sample.
    if (!slice) {
        m_frame.clear();
    }
    return m_frame;
}

int QTEnc::WriteAudioFrame(const MediaAudioFrame* frame) {
    if (!m_context || !m_context->hasAudio || frame == nullptr || frame->data == nullptr) {
        return -1;
    }
    Context& context = *m_context;
    quicktime_t* movie = context.movie.get();
    if (context.audioCodec.encode == 0) {
        // Counts samples per channel. Bytes short of a whole sample frame are left out: 4410 bytes
        // at 4 each give 1102.
        const long samples = static_cast<long>(frame->size / static_cast<uint32_t>(context.bytesPerSampleFrame));
        return quicktime_write_audio(movie, frame->data, samples, kTrack) == 0 ? 0 : -1;
    }
    // The frame holds native 16-bit samples, interleaved.
    const auto samples = static_cast<size_t>(frame->size / (2u * static_cast<uint32_t>(context.channels)));
    // Samples here are 16-bit whatever the format code says, so the count above does not use
    // bytesPerSampleFrame.
    context.channelBuffers.resize(static_cast<size_t>(context.channels));
    std::vector<int16_t*> channels;
    for (size_t c = 0; c < context.channelBuffers.size(); ++c) {
        auto& buffer = context.channelBuffers[c];
        buffer.resize(samples);
        for (size_t i = 0; i < samples; ++i) {
            // In stereo, sample 3 of channel 1 lies at byte 2 * (3 * 2 + 1) = 14.
            std::memcpy(&buffer[i], frame->data + 2 * (i * context.channelBuffers.size() + c), 2);
        }
        channels.push_back(buffer.data());
    }
    return lqt_encode_audio_track(movie, channels.data(), nullptr, static_cast<long>(samples), kTrack) == 0 ? 0 : -1;
}

int QTEnc::Flush() { return 0; }

int QTEnc::Close() {
    if (!m_context) {
        return 0;
    }
    m_context.reset();  // closes the movie, and with it the stream
    m_frame.clear();
    // Runs after the movie has released the stream and before the records are cleared, since it
    // needs their size. m_avcC is kept, so GetCodecConfig still answers after Close.
    const bool finished = FinishFile();
    m_recorderData.clear();
    return finished ? 0 : -1;
}

// A movie that failed to open is closed as the library left it.
void QTEnc::Abandon() {
    m_context.reset();
    // The records are used up by a failed Open too and must be set again before another try.
    m_recorderData.clear();
}

bool QTEnc::FinishFile() {
    const bool recorderData = !m_recorderData.empty();
    if (m_avcC.empty() && !recorderData) {
        return true;
    }
    // This mode updates the existing file without emptying it.
    if (m_stream.Open(m_path, u"rb+") == 0) {
        return false;
    }
    bool ok = m_avcC.empty() || InsertQtEntryChild(m_stream, QtBoxType("avc1"), QtBoxType("avcC"), m_avcC);
    // The call stands before ok so that the recorder heads are written even when adding the "avcC"
    // failed.
    ok = (!recorderData || WriteQtRecorderHeads(m_stream, m_recorderData.size())) && ok;
    m_stream.Close();
    return ok;
}

bool QTEnc::IsOpen() const { return m_context != nullptr; }

}  // namespace qlx
