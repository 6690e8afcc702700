#pragma once
// Little-endian helpers of the AVI reader and writer, and the layout sizes and
// encipherment constants both sides share.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qlx {

// Sizes of the header lists this system writes (LIST payload: type and chunks).
inline constexpr uint32_t kAviVideoStrlSize = 108;
inline constexpr uint32_t kAviAudioStrlSizePcm = 84;
inline constexpr uint32_t kAviAudioStrlSizeIma = 88;
inline constexpr uint32_t kAviOdmlSize = 16;
inline constexpr uint32_t kAviDmlhSize = 4;
inline constexpr uint32_t kAviPcmWaveSize = 16;
inline constexpr uint32_t kAviAvixHeadSize = 24;
// The enciphered form: 64 bytes per step of the marker shift, from offset 8,
// where the test block lies.
inline constexpr uint32_t kAviEncipheredUnit = 64;
inline constexpr uint32_t kAviTestBlockOffset = 8;

inline uint32_t AviLoadLe32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint32_t AviClamp32(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX)); }

// Bytes of a header or chunk as they go to the file.
class AviByteWriter {
public:
    void Code(uint32_t fourcc) { U32(fourcc); }
    void U32(uint32_t value) { Bytes(&value, sizeof value); }
    void Bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
    }
    void Chunk(uint32_t fourcc, const void* data, uint32_t size)
    {
        Code(fourcc);
        U32(size);
        Bytes(data, size);
    }
    void List(uint32_t kind, uint32_t size, uint32_t type)
    {
        Code(kind);
        U32(size);
        Code(type);
    }
    const std::vector<uint8_t>& Data() const { return m_bytes; }
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace qlx
