#pragma once
// A test-only writer of AVI files in the recorder's form, independent of the
// AVI writer under test, so that the reader meets files whose every byte the test
// chose: the 48-byte stream headers, unpadded odd chunks, "USR1" records behind
// audio payloads, idx1 offsets counted from the "movi" type, trailing chunks
// behind the RIFF chunk, and the damaged forms (wrong sizes, stray index entries).
//
//   AviBuild build;                        // H.264, 640x480, 30 fps, IMA ADPCM audio
//   build.chunks = RecorderLayout(video, audio, 30);
//   build.trailing.push_back({"gps1", samples});
//   std::vector<uint8_t> file = build.Build();

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qlx::test {

inline uint32_t Code(const char (&text)[5])
{
    return uint32_t{static_cast<uint8_t>(text[0])} | uint32_t{static_cast<uint8_t>(text[1])} << 8 |
           uint32_t{static_cast<uint8_t>(text[2])} << 16 | uint32_t{static_cast<uint8_t>(text[3])} << 24;
}

// One chunk of the movie list.
struct AviChunkSpec {
    uint32_t fourcc = 0;
    std::vector<uint8_t> payload;
    bool key = false;                       // idx1 flag 0x10
    std::vector<uint8_t> behind = {};       // bytes written right behind the payload (a "USR1" record)
    bool indexed = true;                    // gets an idx1 entry
    std::optional<uint32_t> sizeField = std::nullopt;      // a size field other than the payload's
    std::optional<uint32_t> indexSize = std::nullopt;     // an idx1 size other than the payload's
};

struct AviTrailingSpec {
    std::string fourcc;
    std::vector<uint8_t> payload;
    std::optional<uint32_t> sizeField = std::nullopt;
};

struct AviIndexSpec {
    uint32_t fourcc = 0;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct AviBuild {
    uint32_t tag = Code("RIFF");
    uint32_t handler = Code("H264");
    uint32_t compression = Code("H264");
    uint32_t microSecPerFrame = 33333;
    uint32_t scale = 1;
    uint32_t rate = 30;
    std::optional<uint32_t> totalFrames = std::nullopt; // default: the video chunks of the first RIFF
    int32_t width = 640;
    int32_t height = 480;
    uint16_t bitCount = 24;
    bool audio = true;
    uint16_t audioTag = 0x11;
    uint16_t channels = 1;
    uint16_t bitsPerSample = 4;
    uint32_t sampleRate = 8080;
    uint16_t blockAlign = 256;
    bool imaStrf = true;  // strf of 20 bytes (cbSize 2, 505 samples per block)
    std::vector<std::vector<uint8_t>> strd;  // "strd" chunks in the video stream list
    bool index = true;
    std::vector<AviIndexSpec> extraIndex;  // appended to idx1 as they stand
    std::vector<AviChunkSpec> chunks;
    std::vector<AviChunkSpec> avixChunks;  // a second RIFF "AVIX" segment
    std::vector<AviTrailingSpec> trailing;

    std::vector<uint8_t> Build() const
    {
        Bytes out;
        const size_t riff = out.Head(tag, Code("AVI "));
        const size_t hdrl = out.Head(Code("LIST"), Code("hdrl"));
        const uint32_t videoFrames = CountVideo(chunks);
        out.ChunkHead(Code("avih"), 56);
        out.U32(microSecPerFrame);
        out.U32(0);
        out.U32(0);
        out.U32(index ? 0x10 : 0);
        out.U32(totalFrames.value_or(videoFrames));
        out.U32(0);
        out.U32(audio ? 2 : 1);
        out.U32(0);
        out.U32(static_cast<uint32_t>(width));
        out.U32(static_cast<uint32_t>(height));
        out.Zeros(16);
        const size_t vstrl = out.Head(Code("LIST"), Code("strl"));
        out.ChunkHead(Code("strh"), 48);
        for (uint32_t v : {Code("vids"), handler, 0u, 0u, 0u, scale, rate, 0u, videoFrames, 0u, 0u, 0u}) {
            out.U32(v);
        }
        out.ChunkHead(Code("strf"), 40);
        for (uint32_t v : {40u, static_cast<uint32_t>(width), static_cast<uint32_t>(height)}) {
            out.U32(v);
        }
        out.U16(1);
        out.U16(bitCount);
        out.U32(compression);
        out.U32(static_cast<uint32_t>(width * height * 3));
        out.Zeros(16);
        for (const auto& block : strd) {
            out.ChunkHead(Code("strd"), static_cast<uint32_t>(block.size()));
            out.Append(block);
        }
        out.CloseList(vstrl);
        if (audio) {
            const size_t astrl = out.Head(Code("LIST"), Code("strl"));
            const uint32_t samplesPerBlock = 2u * blockAlign - 7;
            const uint32_t bytesPerSecond =
                audioTag == 0x11 ? blockAlign * sampleRate / samplesPerBlock : channels * bitsPerSample * sampleRate / 8;
            out.ChunkHead(Code("strh"), 48);
            for (uint32_t v : {Code("auds"), 0u, 0u, 0u, 0u, uint32_t{blockAlign}, bytesPerSecond, 0u,
                               AudioBytes(chunks) / std::max<uint32_t>(blockAlign, 1), 0u, 0u, uint32_t{blockAlign}}) {
                out.U32(v);
            }
            out.ChunkHead(Code("strf"), imaStrf ? 20 : 16);
            out.U16(audioTag);
            out.U16(channels);
            out.U32(sampleRate);
            out.U32(bytesPerSecond);
            out.U16(blockAlign);
            out.U16(bitsPerSample);
            if (imaStrf) {
                out.U16(2);
                out.U16(static_cast<uint16_t>(samplesPerBlock));
            }
            out.CloseList(astrl);
        }
        const size_t odml = out.Head(Code("LIST"), Code("odml"));
        out.ChunkHead(Code("dmlh"), 4);
        out.U32(videoFrames + CountVideo(avixChunks));
        out.CloseList(odml);
        out.CloseList(hdrl);
        const size_t movi = out.Head(Code("LIST"), Code("movi"));
        const size_t moviType = movi + 8;
        std::vector<AviIndexSpec> entries;
        for (const AviChunkSpec& chunk : chunks) {
            const size_t at = out.WriteChunk(chunk);
            if (chunk.indexed) {
                entries.push_back({chunk.fourcc, chunk.key ? 0x10u : 0u, static_cast<uint32_t>(at - moviType),
                                   chunk.indexSize.value_or(static_cast<uint32_t>(chunk.payload.size()))});
            }
        }
        out.CloseList(movi);
        if (index) {
            entries.insert(entries.end(), extraIndex.begin(), extraIndex.end());
            out.ChunkHead(Code("idx1"), static_cast<uint32_t>(entries.size() * 16));
            for (const AviIndexSpec& e : entries) {
                for (uint32_t v : {e.fourcc, e.flags, e.offset, e.size}) {
                    out.U32(v);
                }
            }
        }
        out.CloseList(riff);
        if (!avixChunks.empty()) {
            const size_t avix = out.Head(Code("RIFF"), Code("AVIX"));
            const size_t list = out.Head(Code("LIST"), Code("movi"));
            for (const AviChunkSpec& chunk : avixChunks) {
                out.WriteChunk(chunk);
            }
            out.CloseList(list);
            out.CloseList(avix);
        }
        for (const AviTrailingSpec& chunk : trailing) {
            char code[5] = {};
            std::memcpy(code, chunk.fourcc.data(), std::min<size_t>(chunk.fourcc.size(), 4));
            out.U32(uint32_t{static_cast<uint8_t>(code[0])} | uint32_t{static_cast<uint8_t>(code[1])} << 8 |
                    uint32_t{static_cast<uint8_t>(code[2])} << 16 | uint32_t{static_cast<uint8_t>(code[3])} << 24);
            out.U32(chunk.sizeField.value_or(static_cast<uint32_t>(chunk.payload.size())));
            out.Append(chunk.payload);
        }
        return std::move(out.bytes);
    }

private:
    struct Bytes {
        std::vector<uint8_t> bytes;
        void U32(uint32_t v)
        {
            for (int i = 0; i < 4; ++i) {
                bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
            }
        }
        void U16(uint16_t v)
        {
            bytes.push_back(static_cast<uint8_t>(v));
            bytes.push_back(static_cast<uint8_t>(v >> 8));
        }
        void Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
        void Append(const std::vector<uint8_t>& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
        void ChunkHead(uint32_t fourcc, uint32_t size)
        {
            U32(fourcc);
            U32(size);
        }
        // A list head whose size CloseList fills in; returns its offset.
        size_t Head(uint32_t fourcc, uint32_t type)
        {
            const size_t at = bytes.size();
            ChunkHead(fourcc, 0);
            U32(type);
            return at;
        }
        void CloseList(size_t at)
        {
            const auto size = static_cast<uint32_t>(bytes.size() - at - 8);
            for (int i = 0; i < 4; ++i) {
                bytes[at + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
            }
        }
        size_t WriteChunk(const AviChunkSpec& chunk)
        {
            const size_t at = bytes.size();
            ChunkHead(chunk.fourcc, chunk.sizeField.value_or(static_cast<uint32_t>(chunk.payload.size())));
            Append(chunk.payload);
            Append(chunk.behind);
            return at;
        }
    };

    static uint32_t CountVideo(const std::vector<AviChunkSpec>& list)
    {
        uint32_t n = 0;
        for (const auto& c : list) {
            n += c.fourcc == Code("00db") || c.fourcc == Code("00dc") ? 1 : 0;
        }
        return n;
    }
    static uint32_t AudioBytes(const std::vector<AviChunkSpec>& list)
    {
        uint32_t n = 0;
        for (const auto& c : list) {
            n += c.fourcc == Code("01wb") ? static_cast<uint32_t>(c.payload.size()) : 0;
        }
        return n;
    }
};

// Offset of the first occurrence of a four-character code in a built file.
inline size_t FindCode(const std::vector<uint8_t>& bytes, const char (&text)[5], size_t from = 0)
{
    for (size_t i = from; i + 4 <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, text, 4) == 0) {
            return i;
        }
    }
    return std::string::npos;
}

inline void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A "USR1" record in its file form: the code, the 16-bit length and the data.
inline std::vector<uint8_t> UserRecord(uint16_t length, uint8_t seed = 1)
{
    std::vector<uint8_t> record = {'U', 'S', 'R', '1', static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    for (uint16_t i = 0; i < length; ++i) {
        record.push_back(static_cast<uint8_t>(seed + i));
    }
    return record;
}

// The recorder's layout: fps video chunks, then one audio chunk, per second; the
// video chunks flagged key as given, the audio chunks followed by behind[k].
inline std::vector<AviChunkSpec> RecorderLayout(const std::vector<std::vector<uint8_t>>& video,
                                                const std::vector<bool>& keys,
                                                const std::vector<std::vector<uint8_t>>& audio, size_t fps,
                                                const std::vector<std::vector<uint8_t>>& behind = {})
{
    std::vector<AviChunkSpec> chunks;
    size_t a = 0;
    for (size_t i = 0; i < video.size(); ++i) {
        AviChunkSpec chunk;
        chunk.fourcc = Code("00db");
        chunk.payload = video[i];
        chunk.key = i < keys.size() && keys[i];
        chunks.push_back(std::move(chunk));
        if ((i + 1) % fps == 0 && a < audio.size()) {
            AviChunkSpec sound;
            sound.fourcc = Code("01wb");
            sound.payload = audio[a];
            if (a < behind.size()) {
                sound.behind = behind[a];
            }
            chunks.push_back(std::move(sound));
            ++a;
        }
    }
    return chunks;
}

}  // namespace qlx::test
