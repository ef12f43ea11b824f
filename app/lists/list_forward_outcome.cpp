#include "lists/list_forward_outcome.h"

#include <QStringList>

namespace zantaro::lists {
namespace {

// The first few items of a list, and how many more there are.
QString firstFew(const QStringList& items) {
    constexpr qsizetype Shown = 10;
    QString text = items.mid(0, Shown).join(QStringLiteral(", "));
    if (items.size() > Shown) text += QStringLiteral(" and %1 more").arg(items.size() - Shown);
    return text;
}

}  // namespace

void ListForwardTally::takeEnd(const std::vector<models::ProxyForwardModel>& forwards, const QString& key) {
    carrying.clear();
    const std::string own = key.toStdString();
    for (const auto& forward : forwards) {
        if (forward.index && inWindow(*forward.index) && forward.proxyId == own) carrying.insert(*forward.index);
    }
}

QString listForwardSummary(const ListForwardTally& tally) {
    const auto done = static_cast<int64_t>(tally.carrying.size());
    if (done >= tally.count) return {};
    QString text = QStringLiteral("Forwarded %1 of %2 ports").arg(done).arg(tally.count);

    QStringList notFree;
    for (int64_t port : tally.notFree) {
        if (tally.inWindow(port) && !tally.carrying.contains(port)) notFree << QString::number(port);
    }
    if (!notFree.isEmpty()) text += QStringLiteral("; in use by other programs: ") + firstFew(notFree);

    QStringList refused;
    for (const auto& [port, why] : tally.refused) {
        if (!tally.carrying.contains(port)) refused << QStringLiteral("%1 (%2)").arg(port).arg(why);
    }
    if (!refused.isEmpty()) text += QStringLiteral("; refused: ") + firstFew(refused);

    QStringList moved;
    for (int64_t port : tally.reported) {
        if (!tally.carrying.contains(port) && !tally.refused.contains(port)) moved << QString::number(port);
    }
    if (!moved.isEmpty()) text += QStringLiteral("; its proxy went to a later port: ") + firstFew(moved);

    // What the service gave: every port bound, refused or moved had a proxy.
    const auto given = done + static_cast<int64_t>(refused.size() + moved.size());
    const int64_t sought = tally.count - static_cast<int64_t>(notFree.size());
    if (given < sought) {
        text += given == 0 ? QStringLiteral("; the service had no proxy for the request")
                           : QStringLiteral("; the service had only %1 %2 for the request")
                                 .arg(given)
                                 .arg(given == 1 ? QStringLiteral("proxy") : QStringLiteral("proxies"));
    }
    return text;
}

}  // namespace zantaro::lists
