// The columns of the proxy tables. A column travels to QML and back as
// its integer value, so header taps compare the same way whatever side made
// the value.
#pragma once

#include <QObject>
#include <QVariant>

#include <optional>

namespace zantaro::lists {

namespace ProxyListEnums {
Q_NAMESPACE

enum class ProxyListEnum { proxyIp, ping, country, state, city, zip, isp, online, favorite, localPort, note };
Q_ENUM_NS(ProxyListEnum)
}  // namespace ProxyListEnums

using ProxyListEnum = ProxyListEnums::ProxyListEnum;

inline QVariant columnVariant(ProxyListEnum column) {
    return static_cast<int>(column);
}

// A column from QML or from a column model; nothing for any other value.
inline std::optional<ProxyListEnum> columnFromVariant(const QVariant& value) {
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!value.isValid() || !ok || number < 0 || number > static_cast<int>(ProxyListEnum::note)) return std::nullopt;
    return static_cast<ProxyListEnum>(number);
}

}  // namespace zantaro::lists
