#pragma once
// The order of a loaded file list: by start time, then grouped by group number.

#include <vector>

#include "engine/media/RMFileInfo.h"

namespace qlx {

// Sorts by start time (the stamps read as local time; equal times keep their
// order), then groups: the group of the first remaining entry is moved, in its
// sorted order, to the end of the result, until none remains. Groups so follow
// each other in the order of their earliest recording, each in time order.
void SortAndGroupFileList(std::vector<RMFileInfo>& list);

}  // namespace qlx
