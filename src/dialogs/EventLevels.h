#pragma once
// The text of a G-sensor event threshold: what its edit lets through, how a
// level is shown and which texts are a level. Needs nothing but Qt's core.

#include <QString>

#include <optional>

namespace qlx::ui {

// The threshold edits hold at most this many characters, of this pattern: one
// digit and up to two decimals (an empty text and "." are partial entries).
inline constexpr int kThresholdMaxLength = 4;
inline constexpr const char* kThresholdPattern = R"(^\d?(\.\d{0,2})?$)";

// The accepted levels in G, both ends included.
inline constexpr double kThresholdLow = 0.01;
inline constexpr double kThresholdHigh = 2.00;

// The level as its edit shows it: two decimals, a point in every locale.
QString FormatThreshold(double level);

// The level a threshold text stands for, read in the C locale; none for a text
// that is not of the pattern, has no digit or lies outside [0.01, 2.00].
std::optional<double> ParseThreshold(const QString& text);

}  // namespace qlx::ui
