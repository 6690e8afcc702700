#pragma once
// Whether the computer is connected: the system's network information
// ("networkmanager", else "glib"). Only a reported disconnection counts as
// offline; no backend or an unknown state is Unknown.

#include <memory>

namespace qlx::ui {

class NetworkState {
public:
    enum class Reach { Unknown, Offline, Online };

    virtual ~NetworkState() = default;
    virtual Reach Reachability() = 0;
};

// The system's state; the backend loads on the first question.
std::unique_ptr<NetworkState> MakeSystemNetworkState();

}  // namespace qlx::ui
