/*
 * Reads the map section over the built-in defaults and derives from it the library address for the
 * page and the host and port for the internet check.
 */
#include "dialogs/MapSettings.h"

#include "app/services/ProfileFile.h"
#include "app/services/Settings.h"

#include <QUrlQuery>

namespace qlx::ui {

namespace {

constexpr int kHttpsPort = 443;
constexpr int kHttpPort = 80;

QString Read(const ProfileFile& file, const char* key, const QString& def) {
    return QString::fromStdString(file.GetString(kSectionMap, key, def.toStdString()));
}

}  // namespace

MapSettings ReadMapSettings() {
    const ProfileFile file(GetSettingsFilePath());
    MapSettings settings;
    settings.scriptUrl = Read(file, kKeyScriptUrl, settings.scriptUrl);
    settings.apiKey = Read(file, kKeyApiKey, settings.apiKey);
    settings.checkUrl = Read(file, kKeyCheckUrl, settings.checkUrl);
    return settings;
}

QUrl LibraryUrl(const MapSettings& settings) {
    QUrl url(settings.scriptUrl);
    QUrlQuery query(url);
    // Dropped first because addQueryItem appends: a callback already in ScriptUrl would otherwise
    // stay beside this one.
    query.removeAllQueryItems(QStringLiteral("callback"));
    query.addQueryItem(QStringLiteral("callback"), QStringLiteral("loadLibs"));
    // Without ApiKey, a key written into ScriptUrl itself stays.
    if (!settings.apiKey.isEmpty()) {
        query.removeAllQueryItems(QStringLiteral("key"));
        // QUrlQuery takes percent-encoded text, so a bare % in the key could be read as an escape.
        query.addQueryItem(QStringLiteral("key"), QString::fromLatin1(QUrl::toPercentEncoding(settings.apiKey)));
    }
    url.setQuery(query);
    return url;
}

std::optional<CheckTarget> CheckTargetOf(const QString& checkUrl) {
    const QUrl url(checkUrl);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const int fallback = url.scheme() == QLatin1String("http") ? kHttpPort : kHttpsPort;
    const int port = url.port(fallback);
    if (port <= 0 || port > 0xFFFF) {
        return std::nullopt;
    }
    return CheckTarget{url.host(), static_cast<std::uint16_t>(port)};
}

}  // namespace qlx::ui
