/*
 * Maps Qt's network information to three states; the backend is loaded once, at the first
 * question, and each question then asks Qt's shared instance.
 */
#include "app/services/NetworkState.h"

#include <QNetworkInformation>

namespace qlx::ui {
namespace {

class SystemNetworkState final : public NetworkState {
public:
    Reach Reachability() override {
        if (!m_tried) {
            // Set before the attempt, so a failed load is not repeated and later calls answer
            // Unknown.
            m_tried = true;
            m_loaded = QNetworkInformation::loadBackendByName(u"networkmanager") ||
                       QNetworkInformation::loadBackendByName(u"glib");
        }
        const QNetworkInformation* info = m_loaded ? QNetworkInformation::instance() : nullptr;
        if (info == nullptr) {
            return Reach::Unknown;
        }
        switch (info->reachability()) {
        case QNetworkInformation::Reachability::Disconnected: return Reach::Offline;
        case QNetworkInformation::Reachability::Unknown: return Reach::Unknown;
        // Local, Site and Online reachability all count as online.
        default: return Reach::Online;
        }
    }

private:
    bool m_tried = false;
    bool m_loaded = false;
};

}  // namespace

std::unique_ptr<NetworkState> MakeSystemNetworkState() {
    return std::make_unique<SystemNetworkState>();
}

}  // namespace qlx::ui
