#pragma once
// Checks of the boxes that libquicktime reads by their fields rather than by
// their sizes, for CheckQtMovie. A read past the end of the file leaves the
// library's reader failing every read after it, and its box walks then go back
// to the start of the file for ever; a length field it takes as signed moves it
// backwards or sizes an allocation "negatively".

#include <cstdint>

#include "formats/core/FileIOInstance.h"
#include "formats/qt/QTBox.h"

namespace qlx {

// A handler box ("hdlr" of media, media information or user data) holds its 24
// bytes of fields; when its component type is not 0 and bytes follow them, they
// begin with a name length below 128 and the name fits the box.
bool CheckQtHandler(FileIOInstance& stream, const QtBox& hdlr);

// The movie's user data, walked as the library walks it: it steps into "meta"
// behind its version and flags and into "ilst", reads the handler, the texts
// ("\xa9nam" and the like: a 16-bit length, language and text, or in an item
// list a "data" box of text), "trkn", "NAVG" and "ctyp" by their fields and
// goes on behind what it read, and skips the other boxes (one of size 0 by a
// byte). Every read ends inside the file, no text's length is "negative", and
// a track number holds its "data" box (the library stops in the middle of the
// user data otherwise); the walk reads at most kQtMaxLibraryHeads heads.
bool CheckQtUserData(FileIOInstance& stream, const QtBox& udta, int64_t fileLength);

}  // namespace qlx
