#pragma once
// The map page in a browser view. The page's window.external calls reach the
// client synchronously: a script run at document creation defines the nine
// methods over window.prompt, and the page's prompt handler answers them, but
// only for the built-in page (qrc: origin and address) and the "qlx:" prefix.
// Navigation away from the page is refused; web links open in the system's
// browser. Console messages go to the log.

#include "dialogs/MapPage.h"

#include <QPointer>

#include <optional>

class QWebEngineView;

namespace qlx::ui {

class WebMapPage : public MapPage {
public:
    WebMapPage();
    ~WebMapPage() override;
    WebMapPage(const WebMapPage&) = delete;
    WebMapPage& operator=(const WebMapPage&) = delete;

    void SetClient(MapPageClient* client) override { m_client = client; }
    QWidget* View() override;
    void LoadMapPage(const QUrl& libraryUrl) override;
    QUrl Url() const override;
    void RunScript(const QString& script) override;

    // The prompt bridge's answer to one prompt (none: not a bridge call of the
    // built-in page). Public for the tests.
    static std::optional<QString> Answer(MapPageClient* client, const QUrl& origin, const QUrl& pageUrl,
                                         const QString& message, const QString& argsJson);

private:
    class Page;

    // The view is put into the map window's layout; when the window goes first,
    // it takes the view along, else this deletes it.
    QPointer<QWebEngineView> m_view;
    MapPageClient* m_client = nullptr;
};

// The script run at document creation: the library address and window.external.
QString BridgeScript(const QUrl& libraryUrl);

}  // namespace qlx::ui
