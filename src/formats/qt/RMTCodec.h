#pragma once
// The container object of a QuickTime/MP4 recording: the reader, the writer and
// the recorder's data in one object, owning the reader's and the writer's file
// streams.
//
// The recorder's data sit in a box "RMD1" inside the first top-level "free" atom
// of a file that begins with "ftyp": records {32-bit size with this 8-byte head,
// type, payload}, all big-endian: "GPS1" GPS samples, "GSRH" the G-sensor header,
// "GSR1" G-sensor samples, "IQV1" image-quality samples, "RMH1" the recorder
// header, "EXTR" user data ({16-bit length with this 4-byte head, 16-bit audio
// chunk ordinal, payload} one after another). They are read through the reader's
// stream, so the reader must be open.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "formats/core/DiskFileIO.h"
#include "formats/core/RMCodecInstance.h"
#include "formats/core/RecorderData.h"
#include "formats/qt/QTBox.h"
#include "formats/qt/QTDec.h"
#include "formats/qt/QTEnc.h"

namespace qlx {

inline constexpr uint32_t kQtRecordGps = QtBoxType("GPS1");
inline constexpr uint32_t kQtRecordGSensorHeader = QtBoxType("GSRH");
inline constexpr uint32_t kQtRecordGSensor = QtBoxType("GSR1");
inline constexpr uint32_t kQtRecordIq = QtBoxType("IQV1");
inline constexpr uint32_t kQtRecordHeader = QtBoxType("RMH1");
inline constexpr uint32_t kQtRecordUserData = QtBoxType("EXTR");
inline constexpr uint32_t kQtRecorderBox = QtBoxType("RMD1");
// Head of an "EXTR" entry: 16-bit length (head included), 16-bit audio chunk ordinal.
inline constexpr uint32_t kQtUserEntryHeadSize = 4;
// Largest record handed out; recorder data of an hour-long clip are far smaller.
inline constexpr uint32_t kQtMaxRecordBytes = 64u << 20;

// Built before the reader and writer bases and destroyed after them, so both
// streams outlive every use.
struct RMTStreams {
    DiskFileIO m_readStream;
    DiskFileIO m_writeStream;
};

class RMTCodec : private RMTStreams, public QTDec, public QTEnc, public RMCodecInstance {
public:
    RMTCodec();
    ~RMTCodec() override;
    RMTCodec(const RMTCodec&) = delete;
    RMTCodec& operator=(const RMTCodec&) = delete;

    RMDataPtr ReadGpsData(uint32_t& size) override;
    // "GSR1"; the header is zeroed, then filled with up to 7 bytes of "GSRH".
    RMDataPtr ReadGSensorData(uint32_t& size, GSensorHeader* header) override;
    // "IQV1"; a header is left as it is.
    RMDataPtr ReadIqData(uint32_t& size, IqHeader* header) override;
    void FreeData(RMDataPtr buffer) override;
    // QuickTime files have no card blocks: length.
    uint32_t ReadRecorderBlock(RMDataPtr& buffer, uint32_t length, uint16_t kind, int16_t base) override;

    // The record "RMH1" (the interface's ReadRecorderHeader gives null for
    // QuickTime files; called on an RMTCodec, only this form compiles).
    RMDataPtr ReadRecorderHeader(uint32_t* size);
    // The user-data table of "EXTR": the entries and one buffer of their payloads.
    // Without an entry that carries bytes, table and payload become null (sizes
    // untouched). 0.
    int LoadUserDataTable(std::unique_ptr<UserDataEntry[]>& table, uint32_t& tableBytes, RMDataPtr& payload,
                          uint32_t& payloadBytes);
    // The table of LoadUserDataTable from the payload of an "EXTR" record.
    static int BuildUserDataTable(std::span<const uint8_t> record, std::unique_ptr<UserDataEntry[]>& table,
                                  uint32_t& tableBytes, RMDataPtr& payload, uint32_t& payloadBytes);
    // The payload of a record of "RMD1", or null (size untouched).
    RMDataPtr FindRecord(uint32_t type, uint32_t& size);
    // The same one level up, straight inside "free".
    RMDataPtr FindRecordInFree(uint32_t type, uint32_t& size);
    // The first box of the type among those that fill [start, start + length) of the
    // reader's stream.
    std::optional<QtBox> FindBox(uint32_t type, int64_t start, int64_t length);

    // Appends a record to the records of QTEnc::SetRecorderData.
    static void AppendRecord(std::vector<uint8_t>& records, uint32_t type, std::span<const uint8_t> payload);

private:
    RMDataPtr ReadRecorderHeader(uint32_t& size) override;
    std::optional<QtBox> FindFreeAtom();
    RMDataPtr ReadRecord(const QtBox& record, uint32_t& size);
};

}  // namespace qlx
