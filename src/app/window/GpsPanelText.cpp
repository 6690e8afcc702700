/*
 * Turns the values of a GPS record into the panel's texts and picture index. The functions share
 * only constants and keep no state. An empty result means the value has nothing to show.
 */
#include "app/window/GpsPanelText.h"

#include <cmath>

namespace qlx::ui {
namespace {

constexpr double kMilesPerKilometre = 0.6214;
constexpr double kSpeedLimit = 1000.0;
constexpr double kHeadingShownSpeed = 10.0;
constexpr double kSectorDegrees = 22.5;
constexpr double kFullTurn = 360.0;

}  // namespace

QString LongitudeText(double longitude) {
    return longitude > 0 ? QString::asprintf("%.4f E      ", longitude)
                         : QString::asprintf("%.4f W      ", std::fabs(longitude));
}

QString LatitudeText(double latitude) {
    return latitude > 0 ? QString::asprintf("%.4f N        ", latitude)
                        : QString::asprintf("%.4f S        ", std::fabs(latitude));
}

std::optional<QString> SpeedText(double kmh, bool mph) {
    const double v = mph ? kmh * kMilesPerKilometre : kmh;
    // The negated test also catches NaN, which a plain comparison with the limit would let
    // through.
    if (!(v < kSpeedLimit)) {
        return std::nullopt;
    }
    return QString::asprintf("%3.1f      ", v);
}

std::optional<int> HeadingPicture(double heading) {
    if (!(heading >= 0)) {
        return std::nullopt;
    }
    // A heading above 360 becomes unit 16, which falls to north. For example 45 degrees is unit 2
    // and gives picture 1, while 337.5 is unit 15 and gives 0.
    const double d = heading > kFullTurn ? 16.0 : heading / kSectorDegrees;
    if (d < 1 || d >= 15) {
        return 0;
    }
    // Sectors of two units: [1, 3) is picture 1, ..., [13, 15) picture 7.
    return static_cast<int>((d + 1) / 2);
}

bool HeadingShown(bool panelShown, double speed) {
    return panelShown && speed >= kHeadingShownSpeed;
}

}  // namespace qlx::ui
