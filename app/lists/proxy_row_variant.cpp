/*
 * Turns a ProxyModel into the QVariantMap that QML reads. The uuid is always present, while put
 * adds each other field only when its optional holds a value, so an absent field is a missing key
 * rather than an empty one.
 */
#include "lists/proxy_row_variant.h"

#include <type_traits>

namespace zantaro::lists {

namespace {

template <class T>
void put(QVariantMap& map, const char* key, const std::optional<T>& value) {
    if (!value) return;
    // Strings become QString; every other type goes in through QVariant::fromValue unchanged.
    if constexpr (std::is_same_v<T, std::string>) {
        map.insert(QString::fromLatin1(key), QString::fromStdString(*value));
    } else {
        map.insert(QString::fromLatin1(key), QVariant::fromValue(*value));
    }
}

}  // namespace

QVariantMap proxyRowVariant(const models::ProxyModel& row) {
    QVariantMap map;
    map.insert(QStringLiteral("uuid"), QString::fromStdString(row.uuid.toString()));
    put(map, "id", row.id);
    put(map, "ip", row.ip);
    put(map, "countryCode", row.countryCode);
    put(map, "countryName", row.countryName);
    put(map, "state", row.state);
    put(map, "city", row.city);
    put(map, "zipCode", row.zipCode);
    put(map, "isp", row.isp);
    put(map, "isOnline", row.isOnline);
    put(map, "isFavorite", row.isFavorite);
    put(map, "ping", row.ping);
    put(map, "plan", row.plan);
    put(map, "port", row.port);
    put(map, "createdAt", row.createdAt);
    put(map, "note", row.note);
    return map;
}

}  // namespace zantaro::lists
