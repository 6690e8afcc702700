/*
 * Builds the map and G-sensor windows behind their link interfaces. The page and the connector of
 * a map window come from two stored makers: the default constructor picks RecordingMapPage and
 * MakeOfflineConnector, while ForProgram picks WebMapPage and MakeSettingsConnector.
 */
#include "dialogs/DialogSideWindowFactory.h"

#include "dialogs/GSensorDlg.h"
#include "dialogs/GoogleMapDlg.h"
#include "dialogs/MapSettings.h"
#include "dialogs/TcpInetConnector.h"
#include "dialogs/WebMapPage.h"

namespace qlx::ui {

DialogSideWindowFactory::DialogSideWindowFactory()
    : DialogSideWindowFactory([] { return std::make_unique<RecordingMapPage>(); }, &MakeOfflineConnector) {}

DialogSideWindowFactory::DialogSideWindowFactory(PageMaker page, ConnectorMaker connector)
    : m_page(std::move(page)), m_connector(std::move(connector)) {}

std::unique_ptr<DialogSideWindowFactory> DialogSideWindowFactory::ForProgram() {
    return std::make_unique<DialogSideWindowFactory>([] { return std::make_unique<WebMapPage>(); },
                                                     &MakeSettingsConnector);
}

std::unique_ptr<MapWindowLink> DialogSideWindowFactory::MakeMapWindow(MapHost& host, QWidget* parent) {
    // The makers and ReadMapSettings run for each map window made, so it gets its own page and the
    // settings as they are at that moment.
    return std::make_unique<CGoogleMapDlg>(host, m_page(), m_connector(), ReadMapSettings(), parent);
}

std::unique_ptr<GSensorWindowLink> DialogSideWindowFactory::MakeGSensorWindow(GSensorHost& host, QWidget* parent) {
    return std::make_unique<CGSensor>(host, parent);
}

}  // namespace qlx::ui
