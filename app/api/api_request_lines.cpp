/*
 * Builds the example request lines from an address format and a port, and appends the chosen
 * filters to the proxy line.
 */
#include "api/api_request_lines.h"

#include <QUrl>

namespace zantaro::api {

QString apiAddress(const QString& ipFormat, qint64 port) {
    QString address = ipFormat;
    // This replaces every "%d" in the copy, not only the first one.
    return address.replace(QStringLiteral("%d"), QString::number(port));
}

ApiRequestLines requestLines(const QString& ipFormat, qint64 port) {
    const QString base = QStringLiteral("http://") + apiAddress(ipFormat, port) + QStringLiteral("/api/");
    // The values follow the struct's field order: proxy, base, portRange, portStatus, portCheck,
    // portFree.
    return {base + QStringLiteral("proxy?num=5"),      base,
            base + QStringLiteral("set_port_range"),   base + QStringLiteral("port_status"),
            base + QStringLiteral("port_check"),       base + QStringLiteral("port_free")};
}

QString withFilters(const QString& proxyLine, const FilterParams& filters) {
    QString line = proxyLine;
    for (const auto& [key, text] : filters) {
        if (text.isEmpty()) continue;
        line += u'&' + key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(text));
    }
    return line;
}

}  // namespace zantaro::api
