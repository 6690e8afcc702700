#pragma once
// The clip worker's job: its code, the job entries that select recordings of
// the media player's loaded list, and what single jobs carry besides (the
// card's GPS log for the GPS-log KML, the export password, the time range of
// SetJobByTime). The worker keeps its own copy of everything here.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/avi/AVIEnc.h"
#include "formats/card/CardLayout.h"

namespace qlx {

// Job codes of CSourceBoxCtx::Run.
inline constexpr int32_t AVI_EVENT_RECORD_BY_GROUP = 4;  // export card clips to AVI files
inline constexpr int32_t AVI_EVENT_DELETE_BY_GROUP = 6;
inline constexpr int32_t AVI_EVENT_UNLOCK_BY_GROUP = 7;
inline constexpr int32_t AVI_EVENT_REPAIR_BY_GROUP = 8;  // card clips only
inline constexpr int32_t AVI_EVENT_KML_BY_GROUP = 9;
inline constexpr int32_t AVI_EVENT_KML_BY_GPSLOG = 10;

// One selection: count recordings of the loaded list from index first on
// (recording numbers are index + 1). Indexes outside the list are passed over.
struct JobEntry {
    uint32_t group = 0;     // the group value of the first recording
    uint32_t reserved = 0;  // 0
    int32_t first = 0;
    int32_t count = 0;
    // Export: the stem of "<name>-<n>.avi"; KML by group: the file without
    // ".kml"; the GPS-log KML's record: the folder the files go to.
    std::filesystem::path outputName;
    // KML by group: the document's title, an 8-bit text (UTF-8, or Latin-1 when
    // it is not UTF-8).
    std::string title;
};

struct ClipJob {
    int32_t code = 0;
    std::vector<JobEntry> entries;
    // AVI_EVENT_KML_BY_GPSLOG: the engine owner's GPS-log list, sorted by time.
    std::vector<GPSLOG_LIST> gpsLog;
    // AVI_EVENT_RECORD_BY_GROUP: the export password block, when its flag is set.
    std::optional<AviEncodeParams> exportPassword;
    // SetJobByTime: kept, read by no job.
    std::u16string timeText;
    std::array<int32_t, 5> timeValues{};
};

}  // namespace qlx
