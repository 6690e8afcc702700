#pragma once
// The built-in string tables, one per language (compiled from
// src/resources/strings/*.tsv). Entries are sorted by id; texts are UTF-8.

#include <cstddef>
#include <cstdint>
#include <span>

namespace qlx::ui {

struct StringEntry {
    unsigned id;
    const char* text;
};

struct StringTable {
    std::uint16_t language;  // Windows language ID
    std::span<const StringEntry> entries;
};

std::span<const StringTable> BuiltInStringTables();

}  // namespace qlx::ui
