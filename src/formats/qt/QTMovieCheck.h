#pragma once
// The check a movie passes before libquicktime reads it. The library trusts the
// file: it loops for ever on boxes smaller than their heads and reads through
// null or short tables when a track's sample tables are missing or disagree. So a
// file whose movie box fails these rules is refused instead:
//   - inside "moov", every box of the containers the library descends into
//     (tracks, media, tables, sample descriptions and their entries) holds its
//     head and fits its parent; fewer than 8 bytes of padding may end a container
//     other than the movie box itself, whose children fill it; the movie box,
//     tracks, media, media information, sample tables, data information, edits
//     and a sound entry's "wave" hold a box (the library reads a head in them
//     before it looks for their end);
//     a table's entry count (sample descriptions, data references, edits, the
//     sample tables, channel descriptions, colour tables) and a user-data text's
//     length stay within their box; the movie, track and media headers are as long
//     as their version's fields;
//   - every track has media with a media header of a time scale other than 0,
//     media information with a data reference, and sample tables with a sample
//     description, time-to-sample, sample-to-chunk, sample-size and chunk-offset
//     table, each as long as its count says, and the three agree on the number
//     of samples; every chunk begins inside the file; sample-to-chunk runs start
//     at chunk 1, rise, stay within the
//     chunks and name a sample description that exists (a track without samples
//     may keep a run); key frames name samples;
//   - the handlers of media, media information and user data and the movie's
//     user data pass CheckQtHandler and CheckQtUserData (QTUserDataCheck.h);
//   - the first frame of a JPEG track (which the library decodes while it opens
//     the movie) begins with a start of frame no larger than the track's picture.
// The top level is walked as the library walks it: it steps over a head of size
// 0 by one byte and over one of size 2 to 7 by its size, and reads every box
// such a step lands on (its type of three zero bytes and a fourth that is not
// ends the walk). Before the movie box no head may be smaller than itself; after
// it, no movie box or file type head may be (the library would size their room
// "negatively"); no top-level box with a 64-bit size may run past the end of the
// file; those with a 32-bit size past the end (a cut recording) end the walk and
// are left to the library. Every movie box and file type box the walk meets
// passes these rules. A file type box holds its major brand, minor version and
// whole brands. A walk of more than 2^21 heads (a second's work for the library)
// is refused.

#include <cstdint>

#include "formats/core/FileIOInstance.h"

namespace qlx {

bool CheckQtMovie(FileIOInstance& stream, int64_t fileLength);

// The library's sound decoders take a chunk to run up to the next chunk of any
// track (or the end of its media data) and decode all of it into the room that
// the chunk's samples need. True when the chunks of every sound track (a track
// with a sound media header) lie in file order and each runs that way over
// exactly the bytes its samples take, and (for the library's own PCM and IMA4
// codecs) every sample lasts one frame, or one packet of a version 1
// description; an IMA4 chunk also holds exactly the blocks of the library's own
// count of its sound (its decoder runs on past the count otherwise). A movie
// that passes CheckQtMovie but not this plays without sound.
bool CheckQtSoundChunks(FileIOInstance& stream, int64_t fileLength);

}  // namespace qlx
