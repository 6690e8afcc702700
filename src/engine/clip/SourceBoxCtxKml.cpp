// The KML jobs: a track per job entry from the GPS samples of its recordings
// (AVI_EVENT_KML_BY_GROUP) and a track per day from the card's GPS log
// (AVI_EVENT_KML_BY_GPSLOG).

#include <array>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "engine/clip/KmlWriter.h"
#include "engine/clip/SourceBoxCtx.h"
#include "engine/media/MediaPlayCtrl.h"
#include "engine/media/SideDataConversion.h"
#include "formats/card/CardGpsLog.h"
#include "formats/card/QDiskFileIO.h"
#include "formats/card/QDiskSystem.h"
#include "platform/DebugLog.h"
#include "platform/LocalTime.h"
#include "platform/PathConv.h"
#include "platform/WindowMessages.h"

namespace qlx {
namespace {

// The four characters carry no terminating zero, so they are compared by size with memcmp, not as
// a string.
constexpr char kGpsLogMagic[4] = {'G', 'P', 'S', 'L'};
// Status values that let a point into a track: recorder samples pass with either one, records of
// the card's log only with kFixMinutes.
constexpr char kFixMinutes = 'A';
constexpr char kFixDecimal = 'B';

// A record of the card's GPS log: the same fields as a recorder GPS sample, but
// its 16-bit fields little-endian.
struct GpsLogPoint {
    double latitude;
    double longitude;
};

// Latitude comes from bytes 3 to 8 and longitude from bytes 9 to 14, each as two 16-bit values, a
// byte and a character. The caller must pass at least 15 bytes and check the status itself.
GpsLogPoint DecodeGpsLogRecord(const uint8_t* r) {
    return {NmeaToDegrees(LoadLe16(r + 3), LoadLe16(r + 5), r[7], static_cast<char>(r[8])),
            NmeaToDegrees(LoadLe16(r + 9), LoadLe16(r + 11), r[13], static_cast<char>(r[14]))};
}

// Gives nullopt for a time before 1970 or one that has no local calendar fields, which lets the
// caller skip the record instead of naming a file after it.
std::optional<std::string> FormatDay(int64_t seconds, const char* format) {
    const std::optional<std::tm> fields = LocalFields(static_cast<std::time_t>(seconds));
    if (seconds < 0 || !fields) {
        return std::nullopt;
    }
    char text[32];
    // strftime returns 0 when the text does not fit, which would give an empty string. The two
    // formats in use need 10 and 8 characters for a four-digit year, well below 32.
    const size_t length = std::strftime(text, sizeof text, format, &*fields);
    return std::string(text, length);
}

std::string BaseName(const DirFileEntry& entry) {
    std::string name(entry.name, sizeof entry.name);
    // A name of spaces alone gives npos, and npos + 1 wraps to 0, so the whole name is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

// The first directory file that starts with "GPSL", opened.
bool OpenGpsLog(QDiskSystem& disk, QDiskFileIO& log) {
    // On success the log stays open for the caller. A name that cannot be converted or opened is
    // passed over, and so is a file shorter than one record, because the read must be complete
    // before the magic is compared.
    for (const DirFileEntry& entry : disk.GetFileEntries()) {
        const std::optional<std::u16string> name = Utf8ToUtf16(BaseName(entry));
        if (!name || log.Open(*name, u"r") == 0) {
            continue;
        }
        char magic[GPS_RECORD_BYTES] = {};
        if (log.Read(magic, GPS_RECORD_BYTES) == GPS_RECORD_BYTES &&
            std::memcmp(magic, kGpsLogMagic, sizeof kGpsLogMagic) == 0) {
            return true;
        }
        log.Close();
    }
    return false;
}

}  // namespace

// Walks the job's log entries in order and starts a new file whenever the local day differs from
// that of the entry before. The entries therefore have to be in day order to give one file per
// day.
bool CSourceBoxCtx::KMLByGpsLog() {
    // The first job entry's output name serves as the folder; without entries the files get a
    // relative path.
    const std::filesystem::path folder =
        m_run.job.entries.empty() ? std::filesystem::path() : m_run.job.entries.front().outputName;
    QDiskFileIO log(&m_disk);
    // A card without a log is no failure: the job ends as done with nothing written.
    if (m_disk.GetFileEntries().empty() || !OpenGpsLog(m_disk, log)) {
        DebugPrint("CSourceBoxCtx::KMLByGpsLog - the card has no GPS log \n");
        PostEnd(WM_KV_JOB_DONE);
        return true;
    }
    // The log's records lie where its table says, also past the size its
    // directory entry gives (the log reader reads them there too); only the
    // card's end bounds them.
    const uint64_t start = log.WindowStart();
    const uint64_t cardSize = m_disk.CardSize();
    KmlWriter kml;
    std::filesystem::path file;
    std::string previousDay;
    // Succeeds when no file is open, so it can run before the first day's file as well as after
    // the last.
    const auto closeFile = [&] {
        if (kml.IsOpen() && !kml.Close()) {
            DebugPrint("CSourceBoxCtx::KMLByGpsLog - %s cannot be written \n", file.c_str());
            return false;
        }
        return true;
    };
    for (const GPSLOG_LIST& entry : m_run.job.gpsLog) {
        if (!IsRunning()) {
            break;
        }
        const int64_t seconds = UnpackTime6(entry.time);
        const std::optional<std::string> day = FormatDay(seconds, "%Y/%m/%d");
        const std::optional<std::string> stamp = FormatDay(seconds, "%Y%m%d");
        if (!day || !stamp) {
            DebugPrint("CSourceBoxCtx::KMLByGpsLog - a record of an impossible time passed over \n");
            continue;
        }
        // Two entries of 2024/03/05 and one of 2024/03/06 give Gps_Log20240305.kml with the points
        // of both, then Gps_Log20240306.kml.
        if (*day != previousDay) {
            previousDay = *day;
            if (!closeFile()) {
                return false;
            }
            file = folder / ("Gps_Log" + *stamp + ".kml");
            if (!kml.Create(file, *day)) {
                DebugPrint("CSourceBoxCtx::KMLByGpsLog - %s cannot be created \n", file.c_str());
                return false;
            }
        }
        // The division drops an incomplete record at the end of an entry.
        for (uint32_t k = 0; k < entry.length / GPS_RECORD_BYTES; ++k) {
            // Widened before multiplying and adding, since the sum can exceed 32 bits.
            const uint64_t at = uint64_t{entry.offset} + uint64_t{k} * GPS_RECORD_BYTES;
            // A card size of 0 turns this check off. The break gives up only the rest of this
            // entry; the next entries are still read.
            if (cardSize != 0 && start + at + GPS_RECORD_BYTES > cardSize) {
                DebugPrint("CSourceBoxCtx::KMLByGpsLog - a record at %llu lies past the card's end \n",
                           static_cast<unsigned long long>(at));
                break;
            }
            // The window's start stays and its end moves to the end of this record, so that
            // records beyond the directory's size can be reached. This has to come before the
            // seek.
            log.SetWindow(start, at + GPS_RECORD_BYTES);
            std::array<uint8_t, GPS_RECORD_BYTES> record{};
            if (log.Seek(static_cast<int64_t>(at), FILEIO_SEEK_SET) < 0 ||
                log.Read(record.data(), GPS_RECORD_BYTES) != GPS_RECORD_BYTES) {
                DebugPrint("CSourceBoxCtx::KMLByGpsLog - the log cannot be read at %llu \n",
                           static_cast<unsigned long long>(at));
                return false;
            }
            if (record[GPS_RECORD_STATUS] == kFixMinutes) {
                const GpsLogPoint point = DecodeGpsLogRecord(record.data());
                kml.WritePoint(point.longitude, point.latitude);
            }
        }
    }
    // Reached after a stop too, so the day in progress is still closed properly.
    if (!closeFile()) {
        return false;
    }
    log.Close();
    PostEnd(WM_KV_JOB_DONE);
    return true;
}

bool CSourceBoxCtx::KMLByGroup() {
    MediaPlayCtrl& player = *m_run.player;
    Post(WM_KV_JOB_PROGRESS);
    for (const JobEntry& job : m_run.job.entries) {
        std::filesystem::path file = job.outputName;
        // Appends to the name and replaces no extension: "trip.1" becomes "trip.1.kml".
        file += ".kml";
        KmlWriter kml;
        if (!kml.Create(file, job.title)) {
            DebugPrint("CSourceBoxCtx::KMLByGroup - %s cannot be created \n", file.c_str());
            return false;
        }
        for (int32_t i = 0; i < job.count; ++i) {
            GpsReaderLease reader = player.OpenGpsReader(job.first + i);
            // A recording without a reader adds no points, and the track goes on with the next
            // one.
            if (!reader) {
                DebugPrint("CSourceBoxCtx::KMLByGroup - codec==NULL , index = %d \n", i);
                continue;
            }
            uint32_t size = 0;
            const RMDataPtr samples = reader.SideData()->ReadGpsData(size);
            // A null buffer ends the loop at once, and a partial sample at the end is left out:
            // two samples and 5 spare bytes give two passes.
            for (uint32_t at = 0; samples && at + kGpsSampleSize <= size; at += kGpsSampleSize) {
                GpsSample sample;
                // Copied out because the byte buffer promises no alignment for a GpsSample.
                std::memcpy(&sample, samples.get() + at, sizeof sample);
                if (sample.status == kFixMinutes || sample.status == kFixDecimal) {
                    const _GpsValEntry point = ConvertGpsSample(sample, nullptr);
                    kml.WritePoint(point.longitude, point.latitude);
                }
            }
            // The lease goes back before the stop check, so the break cannot leave the reader
            // open.
            player.CloseGpsReader(reader);
            if (!IsRunning()) {
                DebugPrint("CSourceBoxCtx::KMLByGroup - !m_running 4\n");
                break;
            }
        }
        // A stop leaves only the inner loop, so the file is closed with the points gathered so far
        // before the check below ends the job.
        if (!kml.Close()) {
            DebugPrint("CSourceBoxCtx::KMLByGroup - %s cannot be written \n", file.c_str());
            return false;
        }
        Post(WM_KV_JOB_PROGRESS);
        if (!IsRunning()) {
            DebugPrint("FATSaveByGroup - !m_running 5\n");
            break;
        }
    }
    PostEnd(WM_KV_JOB_DONE);
    return true;
}

}  // namespace qlx
