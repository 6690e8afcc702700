/*
 * Reads the user's sensor settings from a fixed text layout: three tagged axis numbers, then a
 * tagged flag. Each group is checked for length and tags before its bytes are read, and a group
 * that fails leaves its default values.
 */
#include "app/window/GSensorUserValues.h"

namespace qlx::ui {
namespace {

constexpr std::size_t kNumbersSize = 20;
constexpr std::size_t kPolaritySize = 24;
constexpr std::size_t kFieldWidth = 4;
constexpr double kCountsPerG = 512.0;

// Does no bounds check; callers test the size first.
bool TagAt(std::span<const uint8_t> r, std::size_t at, char second) {
    return r[at] == 'G' && r[at + 1] == static_cast<uint8_t>(second);
}

// atoi over one 4-byte field: leading blanks, a sign, then digits, all inside it.
int FieldValue(std::span<const uint8_t> field) {
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) {
        negative = field[i] == '-';
        ++i;
    }
    int value = 0;
    // Four characters at most, so the value cannot overflow; a field without digits gives 0.
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + (field[i] - '0');
    }
    return negative ? -value : value;
}

// "0256" gives 256 / 512 = 0.5, and "-512" gives -1.0.
double Axis(std::span<const uint8_t> r, std::size_t at) {
    return FieldValue(r.subspan(at, kFieldWidth)) / kCountsPerG;
}

}  // namespace

GSensorUserValues ParseGSensorUserValues(std::span<const uint8_t> r) {
    GSensorUserValues values;
    // One wrong tag rejects all three axes.
    if (r.size() >= kNumbersSize && TagAt(r, 0, 'X') && TagAt(r, 7, 'Y') && TagAt(r, 14, 'Z')) {
        values.x = Axis(r, 2);
        values.y = Axis(r, 9);
        values.z = Axis(r, 16);
    }
    if (r.size() >= kPolaritySize && TagAt(r, 21, 'P')) {
        values.gpsFlag = r[23] == '2' ? 1 : 0;
    }
    return values;
}

}  // namespace qlx::ui
