/*
 * Orders the list through pointers, first by time and then by group, and moves the entries only
 * once their final order is known.
 */
#include "engine/media/FileListOrder.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "engine/media/SideDataConversion.h"

namespace qlx {

void SortAndGroupFileList(std::vector<RMFileInfo>& list) {
    // The pointers lead into list, which must keep its size and storage until the last entry is
    // moved out.
    std::vector<std::pair<std::time_t, RMFileInfo*>> byTime;
    byTime.reserve(list.size());
    for (RMFileInfo& entry : list) {
        byTime.emplace_back(StampToTime(entry.header.startTime), &entry);
    }
    std::stable_sort(byTime.begin(), byTime.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<RMFileInfo> result;
    result.reserve(list.size());
    std::vector<bool> taken(byTime.size(), false);
    for (size_t first = 0; first < byTime.size(); ++first) {
        if (taken[first]) {
            continue;
        }
        const uint16_t group = byTime[first].second->header.group;
        // Entries before first are already taken, so the search starts there. Groups 2, 1, 2, 3 in
        // time order come out as 2, 2, 1, 3.
        for (size_t i = first; i < byTime.size(); ++i) {
            if (!taken[i] && byTime[i].second->header.group == group) {
                taken[i] = true;
                result.push_back(std::move(*byTime[i].second));
            }
        }
    }
    list = std::move(result);
}

}  // namespace qlx
