#pragma once

namespace qlx {

// Compares two zero-terminated byte texts after lowering each character (ASCII):
// 0 when equal, else the difference of the first lowered characters that differ.
int StrCaseCompare(const char* a, const char* b) noexcept;

}  // namespace qlx
