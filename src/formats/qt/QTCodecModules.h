#pragma once
// The library loads a track's codec module when it opens a movie and unloads it
// when it closes it: a folder of a thousand clips mapped, relocated and unmapped
// the same module a thousand times. Once a movie has loaded a module it stays
// loaded for the life of the process, so later opens and closes only count it.

#include "formats/qt/Lqt.h"

namespace qlx {

// Keeps the codec modules of the open movie's audio and video tracks loaded;
// from any thread.
void KeepCodecModules(quicktime_t* movie);

}  // namespace qlx
