// Points the application's service requests at a server of the test: its
// API at `base`, the IP information at `base`/json. Set through the
// service's own switch, not the environment: a testbed learns its port once
// its threads run, when the environment may no longer change.
#pragma once

#include "service/service_urls.h"

#include <QString>
#include <QUrl>

namespace zantaro::test {

inline void useServiceAt(const QString& base) {
    service::useServiceUrlsForTesting(service::ServiceUrls{QUrl(base), QUrl(base + QStringLiteral("/json"))});
}

// A testbed's (or any server's with a restBaseUrl()).
template <class Server>
void useServiceAt(const Server& server) {
    useServiceAt(QString::fromStdString(server.restBaseUrl()));
}

}  // namespace zantaro::test
