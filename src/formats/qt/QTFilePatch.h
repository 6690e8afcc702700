#pragma once
// Edits of a finished movie that libquicktime cannot make itself, through an open
// ("rb+") stream. Both check everything before they write a byte.

#include <cstdint>
#include <span>

#include "formats/core/FileIOInstance.h"

namespace qlx {

// Appends a box {type, payload} to the first sample entry of entryType and grows
// the entry and every box around it. The movie box must end the file, so that no
// chunk offset moves. False (file unchanged) otherwise.
bool InsertQtEntryChild(FileIOInstance& stream, uint32_t entryType, uint32_t childType,
                        std::span<const uint8_t> payload);

// Bytes a writer puts behind the 64-bit "mdat" head, before the first sample, for
// RMD1 records of recordsSize bytes.
constexpr uint64_t QtRecorderSpace(uint64_t recordsSize) { return recordsSize + 16; }

// The file is "ftyp", then an "mdat" with a 64-bit head whose data begin with
// QtRecorderSpace(recordsSize) bytes: the records and 16 placeholder bytes. Turns
// that head and the placeholder into "free"{"RMD1"{records}} followed by the head
// of the media data that remain (32-bit when it fits). False (file unchanged) when
// the file is not laid out so.
bool WriteQtRecorderHeads(FileIOInstance& stream, uint64_t recordsSize);

}  // namespace qlx
