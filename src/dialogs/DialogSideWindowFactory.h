#pragma once
// The side windows of the program: the G-sensor graph window, and the map window
// on the page and the check connector it is given. Without them the map page loads nothing and the check
// reaches no server (the main window's tests); the application gives the
// browser page and the connector of the settings.

#include "app/window/SideWindowLinks.h"
#include "dialogs/InetConnectionAsync.h"
#include "dialogs/MapPage.h"

#include <functional>
#include <memory>

namespace qlx::ui {

class DialogSideWindowFactory : public SideWindowFactory {
public:
    using PageMaker = std::function<std::unique_ptr<MapPage>()>;
    using ConnectorMaker = std::function<std::unique_ptr<InetConnector>()>;

    DialogSideWindowFactory();
    DialogSideWindowFactory(PageMaker page, ConnectorMaker connector);

    // The program's factory: the browser page and the connector of [Map] CheckUrl.
    static std::unique_ptr<DialogSideWindowFactory> ForProgram();

    std::unique_ptr<MapWindowLink> MakeMapWindow(MapHost& host, QWidget* parent) override;
    std::unique_ptr<GSensorWindowLink> MakeGSensorWindow(GSensorHost& host, QWidget* parent) override;

private:
    PageMaker m_page;
    ConnectorMaker m_connector;
};

}  // namespace qlx::ui
