/*
 * Converts between PCM and mono IMA ADPCM, one block at a time or a whole buffer through
 * ConvertImaAdpcm. Encoding first widens the source to signed 16-bit, then codes each sample as a
 * difference from a running predictor, scaled by a step that adapts. The encoder applies the
 * decoder's own step after each code, so both sides hold the same state. When encoding a buffer
 * that state runs on from block to block, while decoding restarts from each block's header.
 */
#include "formats/core/ImaAdpcm.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "formats/core/PcmSamples.h"
#include "formats/core/WavHead.h"

namespace qlx {
namespace {

// Step size by index, growing by roughly a tenth per entry. Encoder and decoder must share these
// values, or the decoded predictor drifts away from the encoded one.
constexpr std::array<int, kImaMaxStepIndex + 1> kStepTable = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Index change by 4-bit code: small magnitudes (0 to 3) shrink the step slowly, large ones (4 to
// 7) raise it fast. The second half repeats the first because the sign bit has no influence.
constexpr std::array<int, 16> kIndexTable = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr unsigned kSignBit = 8;
constexpr unsigned kMagnitudeMask = 7;
constexpr int kDiffShift = 3;
// The result is an int: a conversion stops at the last whole block below this.
constexpr size_t kMaxResult = INT32_MAX;
constexpr int kNibbleMask = 0x0F;

bool ValidBlockAlign(int blockAlign) {
    return blockAlign >= kImaMinBlockAlign && blockAlign <= kImaMaxBlockAlign;
}

int16_t ReadLe16(const uint8_t* p) {
    // Built from single bytes, so p needs no alignment and the host's byte order does not matter;
    // FF FF gives -1.
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

void WriteLe16(uint8_t* p, int16_t value) {
    const auto u = static_cast<uint16_t>(value);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}

// Samples of a block of this many bytes, 0 for a size no block has.
size_t BlockSamples(size_t blockBytes) {
    // The size is capped before the cast to int, so a huge size_t stays too large and cannot wrap
    // into a valid block size.
    return ValidBlockAlign(static_cast<int>(std::min<size_t>(blockBytes, kImaMaxBlockAlign + 1)))
               ? static_cast<size_t>(ImaSamplesPerBlock(static_cast<int>(blockBytes)))
               : 0;
}

// Bytes of each PCM sample on the PCM side of a conversion.
size_t PcmWidth(int sampleWidth) { return sampleWidth == kImaSample16 ? 2 : 1; }

// The PCM source as signed 16-bit samples: one channel kept when asked,
// unsigned forms shifted, 8-bit forms widened.
std::vector<int16_t> EncoderInput(std::span<const uint8_t> source, bool firstOfTwo, int sampleWidth, bool unsignedPcm) {
    const size_t width = PcmWidth(sampleWidth);
    const size_t total = source.size() / width;
    const size_t step = firstOfTwo ? 2 : 1;
    std::vector<int16_t> samples(total / step);
    for (size_t i = 0; i < samples.size(); ++i) {
        // With 16-bit pairs, sample i starts at byte 4 * i, which passes over the second channel.
        const uint8_t* p = source.data() + i * step * width;
        if (width == 2) {
            samples[i] = ReadLe16(p);
        } else {
            // Unsigned 0, 128 and 255 become -32768, 0 and 32512; signed -128 becomes -32768.
            samples[i] = unsignedPcm ? static_cast<int16_t>((p[0] - 128) * 256)
                                     : static_cast<int16_t>(static_cast<int8_t>(p[0]) * 256);
        }
    }
    // Only the 16-bit form is still unshifted here; the loop has already centred unsigned 8-bit
    // samples.
    if (width == 2 && unsignedPcm) AddSampleOffset16(samples);
    return samples;
}

int Encode(std::span<const uint8_t> source, std::span<uint8_t> destination, bool firstOfTwo, int blockAlign,
           int sampleWidth, bool unsignedPcm, bool wav, int rate) {
    const std::vector<int16_t> samples = EncoderInput(source, firstOfTwo, sampleWidth, unsignedPcm);
    const size_t spb = static_cast<size_t>(ImaSamplesPerBlock(blockAlign));
    const size_t headRoom = wav ? kImaWavHeadSize : 0;
    // Without this check the subtraction below would wrap to a huge room.
    if (destination.size() < headRoom) return 0;
    // The scarcest of input, room and result range decides. With blockAlign 256 a block takes 505
    // samples, so 1200 samples give 2 blocks (512 bytes) and the last 190 are dropped.
    const size_t blocks = std::min({samples.size() / spb, (destination.size() - headRoom) / blockAlign,
                                    kMaxResult / static_cast<size_t>(blockAlign)});
    const std::span<uint8_t> out = destination.subspan(headRoom, blocks * blockAlign);
    // One state for all blocks: the step index carries over, while each block resets the predictor
    // to its own first sample.
    ImaAdpcmState state;
    for (size_t b = 0; b < blocks; ++b) {
        // Both slices have exactly the size of one block, so the call has no size to refuse.
        ImaAdpcmEncodeBlock16(std::span(samples).subspan(b * spb, spb), out.subspan(b * blockAlign, blockAlign),
                              state);
    }
    // The blocks already lie behind the space kept for the head. If the head fails the result is
    // 0, although destination has been written to.
    if (wav && !WriteImaWavHeader(out, destination, blockAlign, rate)) return 0;
    return static_cast<int>(out.size());
}

// The first channel of two-channel blocks: the first 4 of every 8 bytes.
std::vector<uint8_t> FirstChannel(std::span<const uint8_t> source) {
    std::vector<uint8_t> channel(source.size() / 2);
    // Byte 5 of the channel comes from (5 / 4) * 8 + 1 = 9. The index is at most 2 * j, so it
    // stays inside source. The block headers, 4 bytes per channel, follow the same pattern, which
    // leaves valid mono blocks of half the size.
    for (size_t j = 0; j < channel.size(); ++j) channel[j] = source[(j / 4) * 8 + j % 4];
    return channel;
}

int Decode(std::span<const uint8_t> source, std::span<uint8_t> destination, int blockAlign, int sampleWidth,
           bool unsignedPcm, bool wav) {
    // For 8-bit output the source is taken as blocks from its first byte, even with wav set.
    if (wav && sampleWidth == kImaSample16) {
        const std::ptrdiff_t offset = WavDataOffset(source);
        if (offset < 0) return 0;
        source = source.subspan(static_cast<size_t>(offset));
    }
    const size_t spb = static_cast<size_t>(ImaSamplesPerBlock(blockAlign));
    const size_t width = PcmWidth(sampleWidth);
    // Counted in output bytes: at blockAlign 256 a 16-bit block needs 1010, so a destination of
    // 4096 takes 4 blocks.
    const size_t blocks = std::min({source.size() / blockAlign, destination.size() / (spb * width),
                                    kMaxResult / (spb * width)});
    std::vector<int16_t> samples(spb);
    for (size_t b = 0; b < blocks; ++b) {
        ImaAdpcmDecodeBlock16(source.subspan(b * blockAlign, blockAlign), samples);
        uint8_t* out = destination.data() + b * spb * width;
        if (width == 2) {
            // Shifting in place is fine, as the next block overwrites the whole work buffer.
            if (unsignedPcm) AddSampleOffset16(samples);
            for (size_t i = 0; i < spb; ++i) WriteLe16(out + 2 * i, samples[i]);
        } else if (unsignedPcm) {
            Signed16ToUnsigned8(samples, std::span(out, spb));
        } else {
            Signed16ToSigned8(samples, std::span(reinterpret_cast<int8_t*>(out), spb));
        }
    }
    return static_cast<int>(blocks * spb * width);
}

}  // namespace

// Expects state.index within 0..88, since the table is read before any clamping, and leaves it
// there. From predictor 0 and index 0 (step 7), code 7 gives (15 * 7) >> 3 = 13, so the predictor
// becomes 13 and the index 8.
int16_t ImaAdpcmExpandNibble(ImaAdpcmState& state, unsigned nibble) {
    nibble &= kNibbleMask;
    const int step = kStepTable[static_cast<size_t>(state.index)];
    // (magnitude + 1/2) * step / 4 in one product. The reference's sum of shifted
    // steps rounds each term down and lands up to 3 lower; WAVE decoders in use
    // (ffmpeg's adpcm_ima_wav among them) take the product, and so do we, so the
    // same blocks give the same samples everywhere.
    const int diff = ((2 * static_cast<int>(nibble & kMagnitudeMask) + 1) * step) >> kDiffShift;
    const int predictor = (nibble & kSignBit) ? state.predictor - diff : state.predictor + diff;
    state.predictor = std::clamp(predictor, -32768, 32767);
    state.index = std::clamp(state.index + kIndexTable[nibble], 0, kImaMaxStepIndex);
    return static_cast<int16_t>(state.predictor);
}

// Finds the magnitude bit by bit against step, step / 2 and step / 4. From a zero state (step 7),
// sample 10 sets bit 4 (3 left), then bit 2 against 3 (0 left), giving code 6.
unsigned ImaAdpcmCompressSample(ImaAdpcmState& state, int sample) {
    int diff = sample - state.predictor;
    unsigned code = 0;
    if (diff < 0) {
        code = kSignBit;
        diff = -diff;
    }
    int step = kStepTable[static_cast<size_t>(state.index)];
    for (unsigned bit = 4; bit != 0; bit >>= 1) {
        if (diff >= step) {
            code |= bit;
            diff -= step;
        }
        step >>= 1;
    }
    // Moves the state to what a decoder will hold, not to the true sample: 11 for the 10 above.
    // The next difference then includes this error, so errors do not pile up.
    ImaAdpcmExpandNibble(state, code);
    return code;
}

bool ImaAdpcmEncodeBlock16(std::span<const int16_t> samples, std::span<uint8_t> block, ImaAdpcmState& state) {
    const int blockAlign = static_cast<int>(std::min<size_t>(block.size(), kImaMaxBlockAlign + 1));
    if (!ValidBlockAlign(blockAlign) || samples.size() < static_cast<size_t>(ImaSamplesPerBlock(blockAlign))) {
        return false;
    }
    // The state comes from the caller, and the index is both a table position and a header byte.
    state.index = std::clamp(state.index, 0, kImaMaxStepIndex);
    // The first sample is stored exactly, so coding starts at samples[1] with no error.
    state.predictor = samples[0];
    WriteLe16(block.data(), samples[0]);
    block[2] = static_cast<uint8_t>(state.index);
    block[3] = 0;
    size_t next = 1;
    for (size_t i = kImaBlockHeaderSize; i < static_cast<size_t>(blockAlign); ++i) {
        // Two separate statements keep the order fixed: each call advances the state, and the
        // earlier sample must go into the low nibble.
        const unsigned low = ImaAdpcmCompressSample(state, samples[next++]);
        const unsigned high = ImaAdpcmCompressSample(state, samples[next++]);
        block[i] = static_cast<uint8_t>(low | (high << 4));
    }
    return true;
}

bool ImaAdpcmDecodeBlock16(std::span<const uint8_t> block, std::span<int16_t> samples) {
    const int blockAlign = static_cast<int>(std::min<size_t>(block.size(), kImaMaxBlockAlign + 1));
    if (!ValidBlockAlign(blockAlign) || samples.size() < static_cast<size_t>(ImaSamplesPerBlock(blockAlign))) {
        return false;
    }
    // A crafted index above 88 would read past the step table.
    ImaAdpcmState state{ReadLe16(block.data()), std::min<int>(block[2], kImaMaxStepIndex)};
    // The header's predictor is itself the first output sample; the codes supply the rest, 504 of
    // them for a 256-byte block.
    samples[0] = static_cast<int16_t>(state.predictor);
    size_t next = 1;
    for (size_t i = kImaBlockHeaderSize; i < static_cast<size_t>(blockAlign); ++i) {
        samples[next++] = ImaAdpcmExpandNibble(state, block[i] & kNibbleMask);
        samples[next++] = ImaAdpcmExpandNibble(state, block[i] >> 4);
    }
    return true;
}

bool ImaAdpcmEncodeBlock8(std::span<const uint8_t> samples, std::span<uint8_t> block, bool unsignedSamples,
                          ImaAdpcmState& state) {
    // Too few samples or an invalid block size leave wide too short, and the 16-bit encoder then
    // returns false.
    std::vector<int16_t> wide(std::min(samples.size(), BlockSamples(block.size())));
    if (unsignedSamples) {
        Unsigned8ToSigned16(samples, wide);
    } else {
        Signed8ToSigned16(std::span(reinterpret_cast<const int8_t*>(samples.data()), samples.size()), wide);
    }
    return ImaAdpcmEncodeBlock16(wide, block, state);
}

bool ImaAdpcmDecodeBlock8(std::span<const uint8_t> block, std::span<uint8_t> samples, bool unsignedSamples) {
    // Sized to one block at most; if samples has less room than that, the decoder refuses and
    // nothing is written.
    std::vector<int16_t> wide(std::min(samples.size(), BlockSamples(block.size())));
    if (!ImaAdpcmDecodeBlock16(block, wide)) return false;
    if (unsignedSamples) {
        Signed16ToUnsigned8(wide, samples);
    } else {
        Signed16ToSigned8(wide, std::span(reinterpret_cast<int8_t*>(samples.data()), samples.size()));
    }
    return true;
}

int ConvertImaAdpcm(std::span<const uint8_t> source, std::span<uint8_t> destination, int mode, int blockAlign,
                    int sampleWidth, int signFlag, int wavFlag, int rate) {
    const bool unsignedPcm = signFlag != 0;
    const bool wav = wavFlag != 0;
    try {
        switch (mode) {
        case kImaEncode:
        case kImaEncodeFirstOfTwo:
            // Must precede Encode: a blockAlign of 3 would give -1 samples per block, a huge count
            // once cast to size_t, and 0 would be a divisor.
            if (!ValidBlockAlign(blockAlign)) return 0;
            return Encode(source, destination, mode == kImaEncodeFirstOfTwo, blockAlign, sampleWidth, unsignedPcm,
                          wav, rate);
        case kImaDecode:
            if (!ValidBlockAlign(blockAlign)) return 0;
            return Decode(source, destination, blockAlign, sampleWidth, unsignedPcm, wav);
        case kImaDecodeFirstOfTwo: {
            // The caller gives the size of the two-channel block. Half is checked, so 512 decodes
            // as 256, while 8 becomes 4 and is refused.
            blockAlign /= 2;
            if (!ValidBlockAlign(blockAlign)) return 0;
            const std::vector<uint8_t> channel = FirstChannel(source);
            return Decode(channel, destination, blockAlign, sampleWidth, unsignedPcm, wav);
        }
        default:
            return 0;
        }
    } catch (const std::bad_alloc&) {
        // Work buffers as large as the source: no room means nothing converted.
        return 0;
    }
}

}  // namespace qlx
