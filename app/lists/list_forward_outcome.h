// What "Forward all port" did, as the window says it when it forwarded
// fewer ports than it asked for or ended older forwards: how many of how
// many, why the rest were not (held by another program, refused by the core
// with its reason, handed to a later port, no proxy from the service, or
// more ports than the service gives proxies to one request),
// and each older forward it ended with where its proxy went, the way the
// local API's reply says it.
#pragma once

#include "service/models/forward_models.h"

#include <QString>
#include <QStringList>

#include "zantaro/service_limits.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace zantaro::lists {

using zantaro::kServiceProxiesPerRequest;
using zantaro::shortfallNote;

struct ListForwardTally {
    int64_t start = 0;  // the window the request covered
    int64_t count = 0;
    std::set<int64_t> notFree;           // held by another program when asked
    std::map<int64_t, QString> refused;  // the core's reason per port
    std::set<int64_t> reported;          // ports the core reported bound
    std::set<int64_t> carrying;          // ports that carry the request's forward at its end
    // The core's word on forwards it ended while the request ran, as it
    // names them: "60003 (its proxy went to 60010)", a few to a notice.
    QStringList ended;

    bool inWindow(int64_t port) const { return port >= start && port < start + count; }
    // The ports whose forward carries `key` (the request's own) at its end.
    void takeEnd(const std::vector<models::ProxyForwardModel>& forwards, const QString& key);
};

// Empty when every port of the window carries a forward of the request and
// no older forward ended; otherwise "Forwarded 2 of 5 ports; ..." with the
// reasons and the forwards ended.
QString listForwardSummary(const ListForwardTally& tally);

// Whether every port of the window carries a forward of the request: its
// summary then only tells of older forwards that moved, and nothing failed.
bool forwardedEveryPort(const ListForwardTally& tally);

}  // namespace zantaro::lists
