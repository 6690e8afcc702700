/*
 * Hosts the map page in a web view and carries its calls to the MapPageClient. LoadMapPage
 * installs the bridge script and then loads the page. A call on window.external becomes a
 * window.prompt, which Page::javaScriptPrompt passes to Answer; Answer asks the client and returns
 * its result as JSON, which the script unpacks. The other direction is RunScript. Page also
 * filters navigation and hands new windows to ExternalLinkPage.
 */
#include "dialogs/WebMapPage.h"

#include "platform/DebugLog.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace qlx::ui {

namespace {

constexpr const char* kBridgeScriptName = "qlx-bridge";

bool IsWebLink(const QUrl& url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// A window the page asked for (a link with a target): its first address goes
// to the system's browser, then it goes.
class ExternalLinkPage : public QWebEnginePage {
public:
    explicit ExternalLinkPage(QObject* parent) : QWebEnginePage(parent) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (IsWebLink(url)) {
            QDesktopServices::openUrl(url);
        }
        // The page is still inside its own callback, so it is deleted later from the event loop.
        // Returning false keeps it from loading anything itself.
        deleteLater();
        return false;
    }
};

}  // namespace

class WebMapPage::Page : public QWebEnginePage {
public:
    Page(WebMapPage& owner, QObject* parent) : QWebEnginePage(parent), m_owner(owner) {
        connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            // The client is null until SetClient is called and again while the owner is being
            // destroyed.
            if (m_owner.m_client != nullptr) {
                // A load that succeeded at some other address is reported as failed.
                m_owner.m_client->OnPageLoaded(ok && IsMapPageUrl(url()));
            }
        });
    }

protected:
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                          QString* result) override {
        const std::optional<QString> answer = Answer(m_owner.m_client, origin, url(), message, defaultValue);
        if (!answer) {
            // False counts as a cancelled prompt: the script gets null and the bridge method
            // returns undefined.
            return false;
        }
        *result = *answer;
        return true;
    }

    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (!isMainFrame) {
            return true;
        }
        // Loading the map page from code is let through, but a clicked link to it is refused like
        // other links.
        if (IsMapPageUrl(url) && type != NavigationTypeLinkClicked) {
            return true;
        }
        if (type == NavigationTypeLinkClicked && IsWebLink(url)) {
            QDesktopServices::openUrl(url);
        } else {
            DebugPrint("map page: navigation to %s refused\n", url.toDisplayString().toUtf8().constData());
        }
        return false;
    }

    // The new page belongs to this one until its first navigation request, after which it deletes
    // itself.
    QWebEnginePage* createWindow(WebWindowType) override { return new ExternalLinkPage(this); }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        DebugPrint("map page (%d): %s [%s:%d]\n", static_cast<int>(level), message.toUtf8().constData(),
                   source.toUtf8().constData(), line);
    }

private:
    WebMapPage& m_owner;
};

WebMapPage::WebMapPage() : m_view(new QWebEngineView) {
    // The view is the page's parent, so the page goes with it. The page keeps a reference to this
    // object and must not outlive it.
    m_view->setPage(new Page(*this, m_view));
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
}

WebMapPage::~WebMapPage() {
    // Cleared first, so nothing the page sends while the view is deleted reaches the client. If
    // the window has already deleted the view, the QPointer is null and the delete does nothing.
    m_client = nullptr;
    delete m_view.data();
}

QWidget* WebMapPage::View() { return m_view.data(); }

void WebMapPage::LoadMapPage(const QUrl& libraryUrl) {
    if (m_view == nullptr) {
        return;
    }
    QWebEngineScriptCollection& scripts = m_view->page()->scripts();
    // A second load must not leave two bridges: the older script would run too, and since it
    // defines __qlxConfig as not configurable, the new library address could not replace the old
    // one.
    for (const QWebEngineScript& old : scripts.find(QString::fromLatin1(kBridgeScriptName))) {
        scripts.remove(old);
    }
    QWebEngineScript bridge;
    bridge.setName(QString::fromLatin1(kBridgeScriptName));
    // At document creation the bridge runs before the page's own scripts, which therefore find
    // window.external in place. It must be in the main world, because objects defined in another
    // world are not visible to them.
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    bridge.setSourceCode(BridgeScript(libraryUrl));
    scripts.insert(bridge);
    m_view->load(QUrl(QString::fromLatin1(kMapPageUrl)));
}

QUrl WebMapPage::Url() const { return m_view != nullptr ? m_view->page()->url() : QUrl(); }

void WebMapPage::RunScript(const QString& script) {
    if (m_view == nullptr) {
        return;
    }
    // A script that throws reports its error through the console (logged).
    const QString guarded = QStringLiteral("try{%1}catch(e){console.error('script: '+e);}").arg(script);
    m_view->page()->runJavaScript(guarded, QWebEngineScript::MainWorld);
}

std::optional<QString> WebMapPage::Answer(MapPageClient* client, const QUrl& origin, const QUrl& pageUrl,
                                          const QString& message, const QString& argsJson) {
    if (client == nullptr || origin.scheme() != QLatin1String("qrc") || !IsMapPageUrl(pageUrl)) {
        return std::nullopt;
    }
    const std::optional<MapPageCall> call = DecodeMapPageCall(message, argsJson);
    if (!call) {
        return std::nullopt;
    }
    // Reached only for a known client, a qrc origin, the map page's address and a message that
    // decodes to a call.
    const QJsonValue result = client->OnPageCall(call->method, call->args);
    // A bare value is no JSON document: the answer is a one-item array.
    return QString::fromUtf8(QJsonDocument(QJsonArray{result}).toJson(QJsonDocument::Compact));
}

QString BridgeScript(const QUrl& libraryUrl) {
    QJsonArray names;
    for (const char* name : kMapPageMethods) {
        names.append(QString::fromLatin1(name));
    }
    // The address is passed as a JSON object, so quotes and backslashes are escaped for the
    // script.
    const QString config =
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("libraryUrl"), libraryUrl.toString(QUrl::FullyEncoded)}})
                              .toJson(QJsonDocument::Compact));
    // A method n called with (3,"a") prompts with the prefix plus n and the text [3,"a"]; an
    // answer of ["x"] makes it return "x". prompt is bound at the start, so the page replacing
    // window.prompt later does not cut the bridge. The three texts go into one arg() call, which
    // replaces in a single pass: with chained calls, a "%20" in the address could be taken for a
    // placeholder.
    return QStringLiteral(
               "(function(){"
               "var p=window.prompt.bind(window);"
               "var ext={};"
               "%1.forEach(function(n){ext[n]=function(){"
               "var r=p('%2'+n,JSON.stringify(Array.prototype.slice.call(arguments)));"
               "return r===null?undefined:JSON.parse(r)[0];};});"
               "try{Object.defineProperty(window,'external',{value:ext,configurable:false,writable:false});}"
               "catch(e){window.external=ext;}"
               "Object.defineProperty(window,'__qlxConfig',{value:Object.freeze(%3),configurable:false,writable:false});"
               "})();")
        .arg(QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)), QString::fromLatin1(kMapPromptPrefix),
             config);
}

}  // namespace qlx::ui
