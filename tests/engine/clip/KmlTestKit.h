#pragma once
// Reading KML files back for the tests: gpsbabel's points and xmllint's
// well-formedness check.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/Command.h"
#include "fixtures/TempDir.h"

namespace qlx::cliptest {

struct KmlPoint {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
};

// The points of the file's tracks as gpsbabel reads them; nothing when
// gpsbabel refuses the file.
inline std::optional<std::vector<KmlPoint>> GpsbabelPoints(const std::filesystem::path& kml) {
    const auto result = fixtures::RunCommand({"gpsbabel", "-t", "-i", "kml", "-f", kml.string(), "-o", "unicsv", "-F", "-"});
    if (!result.ok()) {
        return std::nullopt;
    }
    std::vector<KmlPoint> points;
    std::istringstream lines(result.text());
    std::string line;
    std::getline(lines, line);  // "No,Latitude,Longitude,Altitude"
    while (std::getline(lines, line)) {
        KmlPoint p;
        int number = 0;
        if (std::sscanf(line.c_str(), "%d,%lf,%lf,%lf", &number, &p.latitude, &p.longitude, &p.altitude) == 4) {
            points.push_back(p);
        }
    }
    return points;
}

inline bool XmllintAccepts(const std::filesystem::path& file) {
    return fixtures::RunCommand({"xmllint", "--noout", file.string()}).ok();
}

}  // namespace qlx::cliptest
