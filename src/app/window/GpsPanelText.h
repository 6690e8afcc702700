#pragma once
// The GPS panel's texts and heading picture for one GPS record: pure functions
// of the values, formatted with the point as the decimal mark whatever the
// process's C locale.

#include <QString>

#include <optional>

namespace qlx::ui {

// "139.6917 E      " / "139.5000 W      ": the distance from the meridian with
// its side; a negative value shows as its absolute value with W.
QString LongitudeText(double longitude);
// "35.6895 N        " / "35.6895 S        ".
QString LatitudeText(double latitude);
// "%3.1f" of the speed (km/h, or mph when mph is set) and six spaces; none at
// 1000 and above, where the panel keeps its text.
std::optional<QString> SpeedText(double kmh, bool mph);
// The direction picture (0: north, counted clockwise in 45-degree steps) of a
// heading in degrees; none for a negative heading.
std::optional<int> HeadingPicture(double heading);
// The heading picture shows while the panel shows and the speed is at least 10 km/h.
bool HeadingShown(bool panelShown, double speed);

}  // namespace qlx::ui
