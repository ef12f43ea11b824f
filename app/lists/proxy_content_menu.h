// The right-click menu of the proxy tables: its entries' payload and the
// menu built from the port range and a snapshot of the port-state table.
#pragma once

#include "kit/context_menu/content_menu_item_model.h"

#include "service/models/port_state.h"

#include <QVariant>

#include <cstdint>
#include <map>
#include <optional>

namespace zantaro::lists {

// What a menu entry stands for. Travels in an entry's `data` as
// {"kind": <Kind as integer>, "index": <port>}.
struct ProxyContentMenu {
    enum class Kind { forwardToPortIndex, forwardAll, forwardToPort };

    Kind kind = Kind::forwardToPort;
    int64_t index = 0;  // the local port of forwardToPortIndex

    QVariant toVariant() const;
    static std::optional<ProxyContentMenu> fromVariant(const QVariant& data);
    friend bool operator==(const ProxyContentMenu&, const ProxyContentMenu&) = default;
};

struct PortMenu {
    kit::ContentMenuItemList entries;
    // Some port of the table is held by another program.
    bool isPortUnavaiable = false;
};

// "Forward port to proxy" with one child per port of the table that lies in
// the range, ascending, each titled like "60000(Free)"; then "Forward all
// port" with one child naming the range ("60000-60019").
PortMenu buildPortMenu(int64_t startPort, int64_t portCount, const std::map<int64_t, models::PortState>& portStates);

}  // namespace zantaro::lists
