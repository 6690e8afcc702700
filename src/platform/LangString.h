#pragma once
// Texts of the string tables for code below the user interface.
//
// The user interface registers a provider at start that answers in the chosen
// language. Without one (tests, tools) the few texts the format and engine layers
// show come back in English; any other id gives an empty text, as a missing
// string-table entry does.

#include <functional>
#include <string>

namespace qlx {

// Text of a string-table id, UTF-8; empty when the table has no such id.
using LangStringProvider = std::function<std::string(int id)>;

// Installs the provider (an empty function removes it). Safe from any thread.
void SetLangStringProvider(LangStringProvider provider);

// The text of id through the registered provider, or the built-in English text.
std::string LoadLangString(int id);

// The built-in English text of id (empty when there is none).
std::string DefaultLangString(int id);

// Ids the layers below the user interface use.
inline constexpr int IDS_READ_SPEED = 132;           // "Read speed :"
inline constexpr int IDS_WRITE_SPEED = 133;          // "Write speed :"
inline constexpr int IDS_CHECK_DISK_CAPACITY = 353;  // "Make sure the disk capacity is adequate !!"

}  // namespace qlx
