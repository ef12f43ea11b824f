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

// Whether the core's list of ended forwards names `port` as one that ended.
bool namesPort(const QString& ended, int64_t port) {
    const QString entry = QString::number(port) + QStringLiteral(" (");
    return ended.startsWith(entry) || ended.contains(QStringLiteral(", ") + entry);
}

}  // namespace

void ListForwardTally::takeEnd(const std::vector<models::ProxyForwardModel>& forwards, const QString& key) {
    carrying.clear();
    const std::string own = key.toStdString();
    for (const auto& forward : forwards) {
        if (forward.index && inWindow(*forward.index) && forward.proxyId == own) carrying.insert(*forward.index);
    }
}

bool forwardedEveryPort(const ListForwardTally& tally) {
    return static_cast<int64_t>(tally.carrying.size()) >= tally.count;
}

QString listForwardSummary(const ListForwardTally& tally) {
    const auto done = static_cast<int64_t>(tally.carrying.size());
    if (forwardedEveryPort(tally) && tally.ended.isEmpty()) return {};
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

    const QString ended = tally.ended.join(QStringLiteral(", "));
    if (!ended.isEmpty()) text += QStringLiteral("; ended: ") + ended;

    QStringList moved;
    QStringList movedUnnamed;  // the core's notice names the others, with where their proxy went
    for (int64_t port : tally.reported) {
        if (tally.carrying.contains(port) || tally.refused.contains(port)) continue;
        moved << QString::number(port);
        if (!namesPort(ended, port)) movedUnnamed << QString::number(port);
    }
    if (!movedUnnamed.isEmpty()) text += QStringLiteral("; its proxy went to a later port: ") + firstFew(movedUnnamed);

    // What the service gave: every port bound, refused or moved had a proxy.
    // At its most for one request it may have had more.
    const auto given = done + static_cast<int64_t>(refused.size() + moved.size());
    const int64_t sought = tally.count - static_cast<int64_t>(notFree.size());
    // In the words of the core's line for the same request.
    if (const std::string note = shortfallNote(given, sought); !note.empty()) {
        text += QStringLiteral("; ") + QString::fromStdString(note);
    }
    return text;
}

}  // namespace zantaro::lists
