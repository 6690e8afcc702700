#pragma once
// The page of the map window behind an interface, so that the window can run
// without a browser (the main window's tests) and with one (the program).
//
// The page calls the program through window.external: its nine methods go to
// the client's OnPageCall as a method name and a JSON array of arguments, and
// the JSON value returned is the call's result. Only the built-in page
// (kMapPageUrl) may make these calls.

#include "dialogs/MapPageCall.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

class QWidget;

namespace qlx::ui {

struct MapSettings;

inline constexpr const char* kMapPageUrl = "qrc:/map/map.html";

// True for the built-in page's address.
bool IsMapPageUrl(const QUrl& url);

class MapPageClient {
public:
    virtual ~MapPageClient() = default;
    // The page finished loading (false: it failed, or a navigation was refused).
    virtual void OnPageLoaded(bool ok) = 0;
    virtual QJsonValue OnPageCall(const QString& method, const QJsonArray& args) = 0;
};

class MapPage {
public:
    virtual ~MapPage() = default;
    virtual void SetClient(MapPageClient* client) = 0;
    // The view to put into the window; null for a page without a view.
    virtual QWidget* View() = 0;
    // Loads the built-in page with the library address of the settings.
    virtual void LoadMapPage(const QUrl& libraryUrl) = 0;
    // The address shown now (empty before the first load).
    virtual QUrl Url() const = 0;
    // Runs script text in the page; errors go to the log.
    virtual void RunScript(const QString& script) = 0;
};

// A page that loads nothing: it keeps the addresses it was asked to load and the
// scripts it was asked to run (the main window's tests read them).
class RecordingMapPage : public MapPage {
public:
    void SetClient(MapPageClient* client) override { m_client = client; }
    QWidget* View() override { return nullptr; }
    void LoadMapPage(const QUrl& libraryUrl) override;
    QUrl Url() const override { return m_url; }
    void RunScript(const QString& script) override { m_scripts.push_back(script); }

    const QStringList& Scripts() const { return m_scripts; }
    void ClearScripts() { m_scripts.clear(); }
    int Loads() const { return m_loads; }
    QUrl LibraryUrl() const { return m_libraryUrl; }
    MapPageClient* Client() const { return m_client; }
    // Makes the page show another address (as a page that navigated away).
    void SetUrl(const QUrl& url) { m_url = url; }

private:
    MapPageClient* m_client = nullptr;
    QUrl m_url;
    QUrl m_libraryUrl;
    QStringList m_scripts;
    int m_loads = 0;
};

}  // namespace qlx::ui
