// The local API's example request lines, built from the address format (a
// text with "%d" where the port goes) and the API port, and the proxy line
// with the chosen filters, every value percent-encoded so that a pasted line
// works as it is ("New York", "AT&T").
#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace zantaro::api {

// The format with its "%d" replaced by the port (text replacement, never a
// printf format).
QString apiAddress(const QString& ipFormat, qint64 port);

struct ApiRequestLines {
    QString proxy;       // http://<address>/api/proxy?num=5
    QString base;        // http://<address>/api/
    QString portRange;   // .../api/set_port_range
    QString portStatus;  // .../api/port_status
    QString portCheck;   // .../api/port_check
    QString portFree;    // .../api/port_free

    bool operator==(const ApiRequestLines&) const = default;
};

ApiRequestLines requestLines(const QString& ipFormat, qint64 port);

// (query key, chosen text) in the order they are appended; an empty text
// adds nothing.
using FilterParams = QList<QPair<QString, QString>>;

// `proxyLine` with "&key=value" for every chosen filter.
QString withFilters(const QString& proxyLine, const FilterParams& filters);

}  // namespace zantaro::api
