// The threshold texts the event-level edits accept as a level.

#include "dialogs/EventLevels.h"

#include <gtest/gtest.h>

#include <optional>

namespace qlx::ui {
namespace {

// Pins the text form of a threshold: parsing gives a level only for plain decimals from 0.01 to
// 2.00 with at most two decimals, and formatting writes text that the parser takes back.
TEST(EventLevelText, OnlyLevelsFromAHundredthToTwoPass) {
    struct Case {
        const char* text;
        std::optional<double> level;
    };
    const Case cases[] = {
        {"0.01", 0.01}, {"2.00", 2.0}, {"1.5", 1.5},   {"2", 2.0},        {".5", 0.5},
        {"1.", 1.0},    {"2.5", {}},   {"2.01", {}},   {"0", {}},         {"0.00", {}},
        {"", {}},       {".", {}},     {"-1", {}},     {"abc", {}},       {"1.2.3", {}},
        {"1,5", {}},    {"12", {}},    {"1.234", {}},  {" 1.5", {}},      {"1e0", {}},
        {"\xef\xbc\x91.5", {}},  // a full-width digit one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseThreshold(QString::fromUtf8(c.text)), c.level) << c.text;
    }
}

TEST(EventLevelText, ShownWithTwoDecimalsAndAPoint) {
    EXPECT_EQ(FormatThreshold(0.6), QStringLiteral("0.60"));
    EXPECT_EQ(FormatThreshold(2.0), QStringLiteral("2.00"));
    // Exact equality works here because "0.01", the lowest accepted level, must parse to the same
    // double as the literal.
    EXPECT_EQ(ParseThreshold(FormatThreshold(0.01)), 0.01);
}

}  // namespace
}  // namespace qlx::ui
