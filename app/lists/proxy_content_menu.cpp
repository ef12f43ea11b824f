/*
 * Converts a menu entry's payload to and from the map that rides in the entry's data, and builds
 * the port-forwarding context menu. Every entry gets a new random UUID as its id, so no two builds
 * share ids. buildPortMenu only reads the port-state map it is given and keeps nothing of it.
 */
#include "lists/proxy_content_menu.h"

#include <QUuid>

namespace zantaro::lists {

namespace {

const QString kindKey = QStringLiteral("kind");
const QString indexKey = QStringLiteral("index");

kit::ContentMenuItemModel entry(const QString& title, const ProxyContentMenu& data,
                                kit::ContentMenuItemList child = {}) {
    // The id is a fresh UUID without braces each call; the payload goes in as its variant map.
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), title, data.toVariant(), std::move(child)};
}

QString capitalised(models::PortState state) {
    // The state's text is copied as Latin-1 and its first letter raised, so a text such as "free"
    // shows as "Free".
    QString text = QString::fromLatin1(models::portStateText(state).data(),
                                       static_cast<qsizetype>(models::portStateText(state).size()));
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

}  // namespace

QVariant ProxyContentMenu::toVariant() const {
    // The index is always stored, as a 64-bit integer, even for kinds that leave it at 0.
    return QVariantMap{{kindKey, static_cast<int>(kind)}, {indexKey, QVariant::fromValue<qint64>(index)}};
}

std::optional<ProxyContentMenu> ProxyContentMenu::fromVariant(const QVariant& data) {
    const QVariantMap map = data.toMap();
    bool kindOk = false;
    const int kind = map.value(kindKey).toInt(&kindOk);
    // The kind must convert to an integer between 0 and forwardToPort, the enum's last value; a
    // missing key, a non-number or any other value gives no payload.
    if (!kindOk || kind < 0 || kind > static_cast<int>(Kind::forwardToPort)) return std::nullopt;
    ProxyContentMenu menu{static_cast<Kind>(kind), 0};
    // Only forwardToPortIndex reads its index; the other kinds keep 0, so they compare equal to
    // payloads built with 0.
    if (menu.kind == Kind::forwardToPortIndex) {
        bool indexOk = false;
        menu.index = map.value(indexKey).toLongLong(&indexOk);
        if (!indexOk) return std::nullopt;
    }
    return menu;
}

PortMenu buildPortMenu(int64_t startPort, int64_t portCount, const std::map<int64_t, models::PortState>& portStates) {
    PortMenu menu;
    kit::ContentMenuItemList ports;
    // The table also holds ports a range change left forwarded: only the
    // range is offered.
    for (auto at = portStates.lower_bound(startPort); at != portStates.end() && at->first < startPort + portCount;
         ++at) {
        const auto& [port, state] = *at;
        // A single unavailable port inside the range sets the flag; one outside the range does
        // not.
        if (state == models::PortState::unavailable) menu.isPortUnavaiable = true;
        ports.append(entry(QStringLiteral("%1(%2)").arg(port).arg(capitalised(state)),
                           {ProxyContentMenu::Kind::forwardToPortIndex, port}));
    }
    const ProxyContentMenu all{ProxyContentMenu::Kind::forwardAll, 0};
    // The parent entry appears even when no port of the table lies in the range, then with no
    // children.
    menu.entries.append(entry(QStringLiteral("Forward port to proxy"), {ProxyContentMenu::Kind::forwardToPort, 0},
                              std::move(ports)));
    // The parent and its one child carry the same forwardAll payload, so picking either gives the
    // same payload.
    menu.entries.append(entry(QStringLiteral("Forward all port"), all,
                              {entry(QStringLiteral("%1-%2").arg(startPort).arg(startPort + portCount - 1), all)}));
    return menu;
}

}  // namespace zantaro::lists
