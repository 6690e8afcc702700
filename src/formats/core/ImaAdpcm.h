#pragma once
// IMA ADPCM (WAVE format 0x0011), mono blocks, and the one buffer conversion the
// audio outputs and the clip export call.
//
// A block of blockAlign bytes: 16-bit predictor (also the first sample), step
// index in byte 2, byte 3 zero, then 4-bit codes, low nibble first. Coder state
// lives in each call, so conversions on different threads never meet.

#include <cstddef>
#include <cstdint>
#include <span>

namespace qlx {

inline constexpr int kImaMaxStepIndex = 88;
inline constexpr int kImaBlockHeaderSize = 4;
inline constexpr int kImaMinBlockAlign = kImaBlockHeaderSize + 1;
inline constexpr int kImaMaxBlockAlign = 0xFFFF;  // a 16-bit field of the WAV head
inline constexpr int kRecorderBlockAlign = 256;
inline constexpr int kRecorderSampleRate = 8080;

// ConvertImaAdpcm modes.
inline constexpr int kImaEncode = 0;
inline constexpr int kImaEncodeFirstOfTwo = 1;  // keeps the first of two interleaved channels
inline constexpr int kImaDecode = 2;
inline constexpr int kImaDecodeFirstOfTwo = 3;  // channels interleaved in 4-byte groups
// sampleWidth value that means 16-bit PCM; any other value means 8-bit.
inline constexpr int kImaSample16 = 1;

// Samples per block: the header's sample plus two per code byte.
constexpr int ImaSamplesPerBlock(int blockAlign) { return 2 * blockAlign - 7; }

struct ImaAdpcmState {
    int predictor = 0;
    int index = 0;
};

// One IMA decoding step (the product form of the step sum, as WAVE decoders
// compute it); updates state and returns the new predictor.
int16_t ImaAdpcmExpandNibble(ImaAdpcmState& state, unsigned nibble);
// One standard IMA encoding step against state; updates state by decoding the code made.
unsigned ImaAdpcmCompressSample(ImaAdpcmState& state, int sample);

// Encodes ImaSamplesPerBlock(block.size()) samples into one block. The first
// sample becomes the predictor; state.index is written to the header and, like
// the predictor, carries on to the next block. False when the sizes do not fit.
bool ImaAdpcmEncodeBlock16(std::span<const int16_t> samples, std::span<uint8_t> block, ImaAdpcmState& state);
// Decodes one block (predictor and index from its header, the index clamped to
// 0..88) into ImaSamplesPerBlock(block.size()) samples. False when the sizes do not fit.
bool ImaAdpcmDecodeBlock16(std::span<const uint8_t> block, std::span<int16_t> samples);

// The same for 8-bit PCM, unsigned (offset 128) when unsignedSamples is set.
bool ImaAdpcmEncodeBlock8(std::span<const uint8_t> samples, std::span<uint8_t> block, bool unsignedSamples,
                          ImaAdpcmState& state);
bool ImaAdpcmDecodeBlock8(std::span<const uint8_t> block, std::span<uint8_t> samples, bool unsignedSamples);

// Converts the whole source between PCM and IMA ADPCM in blocks.
//   Encoding (modes 0, 1): source holds PCM samples (16-bit little-endian when
//   sampleWidth is kImaSample16, else 8-bit); the trailing part of a block is
//   dropped; with wavFlag the 48-byte WAV head (rate) goes in front, not counted
//   in the result. signFlag: 16-bit PCM is unsigned; 8-bit PCM is unsigned.
//   Decoding (modes 2, 3): source holds blocks; with wavFlag and 16-bit output a
//   WAV head is stripped first (no "data" gives 0). signFlag as above; 16-bit
//   output is little-endian.
// Returns the output bytes; only the whole blocks that fit in destination are
// written (with the head when asked for, which must fit too). Bad modes, block
// sizes or a destination without room for one block give 0.
int ConvertImaAdpcm(std::span<const uint8_t> source, std::span<uint8_t> destination, int mode, int blockAlign,
                    int sampleWidth, int signFlag, int wavFlag, int rate);

}  // namespace qlx
