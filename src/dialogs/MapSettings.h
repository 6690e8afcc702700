#pragma once
// The map's settings of the settings file, read only: where the page's map
// library comes from and its key ([Map] ScriptUrl, ApiKey), and the server the
// internet check tries ([Map] CheckUrl). No key is built in.

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace qlx::ui {

inline constexpr const char* kSectionMap = "Map";
inline constexpr const char* kKeyScriptUrl = "ScriptUrl";
inline constexpr const char* kKeyApiKey = "ApiKey";
inline constexpr const char* kKeyCheckUrl = "CheckUrl";
inline constexpr const char* kDefaultScriptUrl = "https://maps.googleapis.com/maps/api/js?v=3";
inline constexpr const char* kDefaultCheckUrl = "https://maps.googleapis.com/";

struct MapSettings {
    QString scriptUrl = QString::fromLatin1(kDefaultScriptUrl);
    QString apiKey;
    QString checkUrl = QString::fromLatin1(kDefaultCheckUrl);
};

// The settings of the settings file (defaults for missing keys).
MapSettings ReadMapSettings();

// The library's address: ScriptUrl with callback=loadLibs and, when set, the key.
QUrl LibraryUrl(const MapSettings& settings);

// Host and port that the internet check connects to: CheckUrl's host and its
// port (443 for https, 80 for http); none for an address without a host.
struct CheckTarget {
    QString host;
    std::uint16_t port = 0;
};
std::optional<CheckTarget> CheckTargetOf(const QString& checkUrl);

}  // namespace qlx::ui
