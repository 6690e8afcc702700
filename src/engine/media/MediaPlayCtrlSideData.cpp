// The side data: the current file's GPS list, G-sensor table, recorder header
// and image-quality list; the GPS tracks and user data of any list entry.

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <new>
#include <span>

#include "engine/media/MediaPlayCtrl.h"
#include "engine/media/SideDataConversion.h"
#include "formats/avi/RMAVICodec.h"
#include "formats/card/RMCardAVICodec.h"
#include "formats/qt/RMTCodec.h"
#include "platform/DebugLog.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

// A null buffer gives an empty span whatever size says, so the converters return no entries. The
// span only borrows the bytes, so data must outlive it.
std::span<const uint8_t> Bytes(const RMDataPtr& data, uint32_t size) {
    return data ? std::span<const uint8_t>(data.get(), size) : std::span<const uint8_t>();
}

// Reads through a codec of its own rather than the player's readers. When that codec can't be made
// or opened, the four outputs keep what the caller put in them.
template <class C>
void LoadUserDataWith(const std::filesystem::path& path, std::unique_ptr<UserDataEntry[]>& table,
                      uint32_t& tableBytes, RMDataPtr& payload, uint32_t& payloadBytes) {
    const std::unique_ptr<C> codec(new (std::nothrow) C());
    MediaDecoderInstance* decoder = codec.get();
    if (!codec || decoder->Open(path, 1) != 0) {
        return;
    }
    codec->LoadUserDataTable(table, tableBytes, payload, payloadBytes);
    decoder->Close();
}

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen doesn't reach
// fclose.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

}  // namespace

int MediaPlayCtrl::LoadGpsList() {
    if (m_pOwner == nullptr) {
        return -1;
    }
    std::vector<_GpsValEntry> entries;
    int result = 0;
    // Without a side-data reader the list becomes empty and the result is still 0; -1 means no
    // owner or no memory.
    if (m_pSideData != nullptr) {
        uint32_t size = 0;
        const RMDataPtr samples = m_pSideData->ReadGpsData(size);
        try {
            AppendGpsSamples(Bytes(samples, size), entries);
        } catch (const std::bad_alloc&) {
            // Assign below runs after a failure too, so the track of an earlier file doesn't stay
            // in m_gps.
            entries.clear();
            result = -1;
        }
    }
    m_gps.Assign(std::move(entries));
    return result;
}

int MediaPlayCtrl::LoadGSensorData() {
    if (m_pOwner == nullptr) {
        return -1;
    }
    // Cleared before the read, so a file without samples posts a zero info and leaves no table
    // from an earlier file.
    m_pGSensorTable.reset();
    m_gsensorInfo = GSensorInfo{};
    GSensorHeader header{};
    uint32_t size = 0;
    const RMDataPtr samples = m_pSideData != nullptr ? m_pSideData->ReadGSensorData(size, &header) : nullptr;
    if (!samples || size == 0) {
        Post(WM_KV_GSENSOR_INFO, 0, m_gsensorInfo);
        return 0;
    }
    try {
        // Shared and const: whoever holds another reference keeps the table when the next load
        // resets this member.
        m_pGSensorTable = std::make_shared<const GSensorTable>(ConvertGSensorSamples(Bytes(samples, size), header));
    } catch (const std::bad_alloc&) {
        Post(WM_KV_GSENSOR_INFO, 0, m_gsensorInfo);
        return -1;
    }
    // byteSize counts the raw sample bytes, not the converted table. The info message is posted
    // before the table.
    m_gsensorInfo = GSensorInfo{size, header.gainX, header.gainY, header.gainZ};
    Post(WM_KV_GSENSOR_INFO, static_cast<intptr_t>(m_gsensorInfo.byteSize), m_gsensorInfo);
    Post(WM_KV_GSENSOR_DATA, 0, m_pGSensorTable);
    return 0;
}

int MediaPlayCtrl::LoadRecorderHeader() {
    m_pHeader.reset();
    m_nHeaderSize = 0;
    m_tStartTime = 0;
    uint32_t size = 0;
    RMDataPtr header = m_pSideData != nullptr ? m_pSideData->ReadRecorderHeader(size) : nullptr;
    // The exact length matters because GetRecorderHeader views the buffer as an RMAviHeader. After
    // a failure there is no header and the start time is 0.
    if (!header || size != kRMAviHeaderSize) {
        return -1;
    }
    m_pHeader = std::move(header);
    m_nHeaderSize = size;
    // m_pHeader must be set by now, since GetRecorderHeader returns null without it.
    m_tStartTime = StampToTime(GetRecorderHeader()->startTime);
    return 0;
}

// The pointer is borrowed from m_pHeader and is invalid once LoadRecorderHeader runs again.
const RMAviHeader* MediaPlayCtrl::GetRecorderHeader() const noexcept {
    return m_pHeader ? reinterpret_cast<const RMAviHeader*>(m_pHeader.get()) : nullptr;
}

int MediaPlayCtrl::LoadIqData() {
    if (m_pOwner == nullptr) {
        return -1;
    }
    uint32_t size = 0;
    const RMDataPtr samples = m_pSideData != nullptr ? m_pSideData->ReadIqData(size, nullptr) : nullptr;
    // Reset together with the list, so the cursor can't point past the end of a shorter new one.
    m_iqCursor = 0;
    try {
        m_iqList = ConvertIqSamples(Bytes(samples, size));
    } catch (const std::bad_alloc&) {
        m_iqList.clear();
        return -1;
    }
    return 0;
}

bool MediaPlayCtrl::DumpIqCsv(const std::filesystem::path& path) {
    if (m_iqList.empty()) {
        return false;
    }
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "w"));
    if (!file) {
        return false;
    }
    std::fputs("video_idx,IQEvRank,IQGlobeGain,IQRealRawY,IQNightVisionRealRawY,IQgB,IQgG,IQgR,Reserve1,Reserve2\n",
               file.get());
    // The member cursor drives the loop, so its earlier position is lost and it ends at the list
    // size.
    for (m_iqCursor = 0; m_iqCursor < m_iqList.size(); ++m_iqCursor) {
        const pack_iq_info2& r = m_iqList[m_iqCursor];
        std::fprintf(file.get(), "%d,%d,%d,%" PRId32 ",%" PRId32 ",%d,%d,%d,%d,%d\n", r.video_idx, r.IQEvRank,
                     r.IQGlobeGain, static_cast<int32_t>(r.IQRealRawY), static_cast<int32_t>(r.IQNightVisionRealRawY),
                     r.IQgB, r.IQgG, r.IQgR, r.Reserve1, r.Reserve2);
    }
    // The stream's error flag stays set once a write fails, so one test covers the rows above.
    return std::ferror(file.get()) == 0;
}

std::vector<_GpsValEntry> MediaPlayCtrl::GetGPSData(int32_t first, int32_t count) {
    std::vector<_GpsValEntry> track;
    if (m_pOwner == nullptr) {
        return track;
    }
    for (int32_t i = 0; i < count; ++i) {
        // The lease holds the reader's lock and lives for one pass, so the lock is free again when
        // the next pass asks for it. A file that can't be opened is skipped.
        GpsReaderLease reader = OpenGpsReader(first + i);
        if (!reader) {
            DebugPrint("MediaPlayCtrl::GetGPSData - codec==NULL , index = %d \n", i);
            continue;
        }
        uint32_t size = 0;
        const RMDataPtr samples = reader.SideData()->ReadGpsData(size);
        try {
            // The files share one track, so an unknown status at the start of a file repeats the
            // last entry of the file before. When memory runs out, the track gathered so far is
            // returned.
            AppendGpsSamples(Bytes(samples, size), track);
        } catch (const std::bad_alloc&) {
            DebugPrint("MediaPlayCtrl::GetGPSData - out of memory , index = %d \n", i);
            break;
        }
    }
    return track;
}

GpsReaderLease MediaPlayCtrl::OpenGpsReader(int32_t index) {
    std::unique_lock lock(m_gpsReaderLock);
    const Container reader = ContainerOf(m_nContainerType, kGpsReader);
    if (reader.decoder == nullptr) {
        return {};
    }
    // Closes the file of the previous lease, under the lock. This precedes the index test, so a
    // bad index also leaves the reader closed.
    reader.decoder->Close();
    if (index < 0 || static_cast<size_t>(index) >= m_fileList.size() ||
        reader.decoder->Open(m_fileList[static_cast<size_t>(index)].file.path, 1) != 0) {
        return {};
    }
    // The lock moves into the lease, so other callers wait until the lease gives it up.
    return GpsReaderLease(std::move(lock), reader.decoder, reader.encoder, reader.sideData);
}

GpsReaderLease MediaPlayCtrl::OpenReaderByIndex(int32_t index, MediaDecoderInstance** decoder,
                                                MediaEncoderInstance** encoder, RMCodecInstance** sideData) {
    GpsReaderLease lease = OpenGpsReader(index);
    if (lease) {
        // Each out pointer may be null and is written only on success; use the objects only while
        // the lease is held.
        if (decoder != nullptr) {
            *decoder = lease.Decoder();
        }
        if (encoder != nullptr) {
            *encoder = lease.Encoder();
        }
        if (sideData != nullptr) {
            *sideData = lease.SideData();
        }
    }
    return lease;
}

void MediaPlayCtrl::CloseGpsReader(GpsReaderLease& lease) {
    lease.Close();
}

void MediaPlayCtrl::LoadUserDataTable(int32_t index, std::unique_ptr<UserDataEntry[]>& table, uint32_t& tableBytes,
                                      RMDataPtr& payload, uint32_t& payloadBytes) {
    // An index outside the list leaves the four outputs as they were.
    if (index < 0 || static_cast<size_t>(index) >= m_fileList.size()) {
        return;
    }
    const std::filesystem::path& path = m_fileList[static_cast<size_t>(index)].file.path;
    switch (m_nContainerType) {
    case CONTAINER_CARD:
        LoadUserDataWith<RMCardAVICodec>(path, table, tableBytes, payload, payloadBytes);
        break;
    case CONTAINER_QUICKTIME:
        LoadUserDataWith<RMTCodec>(path, table, tableBytes, payload, payloadBytes);
        break;
    default:
        LoadUserDataWith<RMAVICodec>(path, table, tableBytes, payload, payloadBytes);
        break;
    }
}

}  // namespace qlx
