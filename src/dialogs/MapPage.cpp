/*
 * Recognises the built-in page by scheme, path and empty host, ignoring query and fragment, and
 * records loads without performing them.
 */
#include "dialogs/MapPage.h"

namespace qlx::ui {

bool IsMapPageUrl(const QUrl& url) {
    return url.scheme() == QLatin1String("qrc") && url.path() == QLatin1String("/map/map.html") && url.host().isEmpty();
}

void RecordingMapPage::LoadMapPage(const QUrl& libraryUrl) {
    m_libraryUrl = libraryUrl;
    m_url = QUrl(QString::fromLatin1(kMapPageUrl));
    ++m_loads;
}

}  // namespace qlx::ui
