#pragma once
// The map window (dialog 165): a container around the map page's view that
// follows the GPS track of the recordings. Values go to the page as a set of
// named texts (the page's hidden inputs), scripts run in the page, and the page
// calls back through window.external (OnPageCall). It owns the internet check;
// no track loads while the map server cannot be reached. It reaches the main
// window only through its MapHost.

#include "app/window/SideWindowHosts.h"
#include "app/window/SideWindowLinks.h"
#include "dialogs/InetConnectionAsync.h"
#include "dialogs/MapPage.h"
#include "dialogs/MapSettings.h"

#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>


namespace qlx::ui {

class CGoogleMapDlg : public QWidget, public MapWindowLink, private MapPageClient {
    Q_OBJECT

public:
    static constexpr int IDD = 165;
    // The event kinds the page names (JS2C_GetMarkName).
    static constexpr int kMarkKinds = 9;
    static constexpr std::uint32_t kRouteFromStart = 0xFFFFFFFF;

    // parent: the main window (the placeholder's parent too).
    CGoogleMapDlg(MapHost& host, std::unique_ptr<MapPage> page, std::unique_ptr<InetConnector> connector,
                  MapSettings settings, QWidget* parent);
    ~CGoogleMapDlg() override;
    CGoogleMapDlg(const CGoogleMapDlg&) = delete;
    CGoogleMapDlg& operator=(const CGoogleMapDlg&) = delete;

    // MapWindowLink
    QWidget* Widget() override { return this; }
    void SetReady() override;
    void SetPause() override;
    void SetStop() override;
    void SetMark(const _GpsValEntry& entry, bool showInfo) override;
    bool LoadGpsTrack(int number) override;
    std::optional<_GpsValEntry> GetGpsEntryAt(int frame) const override;
    bool HasGpsData() const override { return m_gpsTrack != nullptr && !m_gpsTrack->empty(); }
    void UpdateMapWindow() override;
    void DrawRoute(bool isStart, bool isFreePos) override;
    void RunPageScript(const QString& script) override;
    void CallPageFunction(const QString& name) override;
    bool ConnectTest() const override { return m_pInetCheck != nullptr && m_pInetCheck->Connected(); }
    bool CheckOnce() override { return m_pInetCheck->CheckOnce(m_mainWindow); }
    bool PageReady() const override { return m_pageReady; }
    bool IsShown() const override { return m_isShow; }
    void SetShown(bool shown) override { m_isShow = shown; }
    bool MapOn() const override { return m_mapOn; }
    void SetMapOn(bool on) override { m_mapOn = on; }
    bool HideMap() const override { return m_hideMap; }
    void SetHideMap(bool hide) override { m_hideMap = hide; }
    Range Recordings() const override;
    void SetRecordings(const Range& range) override;

    // The page values as they are pushed (name: text).
    QJsonObject PageValues() const;
    // The answer to one window.external call of the page.
    QJsonValue OnPageCall(const QString& method, const QJsonArray& args) override;
    CInetConnectionAsync* InetCheck() const { return m_pInetCheck.get(); }
    QLabel* Placeholder() const { return m_placeholder.data(); }
    MapPage& Page() const { return *m_page; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnPageLoaded(bool ok) override;
    void OnConnectedChanged(bool connected);
    void LoadPage();
    void PushValues();
    void ShowPlaceholder();
    void FixSizeWhileWindow();

    // window.external
    QJsonValue JS2C_GetrecMidindx();
    void JS2C_OnClickCrashPoint(const QJsonArray& args);
    QJsonArray JS2C_GetGridData(const QJsonArray& args);
    void JS2C_OnInitHtml();
    QJsonValue JS2C_GetRelJpgNum() const;
    void JS2C_OnInvalidPos(const QJsonArray& args);
    QJsonValue JS2C_GetMarkName(const QJsonArray& args) const;

    MapHost& m_host;
    std::unique_ptr<MapPage> m_page;
    MapSettings m_settings;
    QPointer<QWidget> m_mainWindow;
    QPointer<QLabel> m_placeholder;

    // The page values.
    int map_showInfo = 0;
    int map_valid = 1;
    double map_x = 0;
    double map_y = 0;
    double map_speed = 0;
    double map_direction = 0;
    std::uint32_t map_jpg_num = 0;
    std::uint32_t map_rel_jpg_num = 0;
    QString map_status = QStringLiteral("init");
    std::uint32_t m_language = 0;
    int m_map_number = 0;
    int flag_draw = 1;
    double start_lat = 35.581048;
    double start_lng = 139.409399;
    int m_recMidindx = 0;

    int m_rangeFirst = -1;
    int m_rangeCount = 0;
    std::unique_ptr<std::vector<_GpsValEntry>> m_gpsTrack;
    bool m_pageReady = false;
    bool m_pageLoaded = false;
    bool m_mapOn = false;
    bool m_isShow = false;
    bool m_hideMap = true;
    bool m_everConnected = false;
    bool m_lostConnection = false;
    std::unique_ptr<CInetConnectionAsync> m_pInetCheck;
};

}  // namespace qlx::ui
