/*
 * Decides whether a proxy still gets a refund offer: never while its id matches one of the proxies
 * of the saved refund error, otherwise only while its age in seconds is under RefundWindowSeconds.
 */
#include "lists/refund_window.h"

#include "lists/forward_merge.h"
#include "shell/state/app_data_manager.h"

#include <QDateTime>

#include <algorithm>

namespace zantaro::lists {

double systemRefundClock() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

bool refundWindowOpen(const std::optional<std::string>& id, std::optional<int64_t> createdAt,
                      const std::vector<models::ProxyModel>& pending, double now) {
    const bool isPending =
        std::any_of(pending.begin(), pending.end(), [&](const models::ProxyModel& entry) { return sameId(entry.id, id); });
    if (isPending) return false;
    // A missing createdAt counts as 0, so the age is the clock's whole value; with createdAt 1000
    // and now 1300 the age is 300.
    return now - static_cast<double>(createdAt.value_or(0)) < RefundWindowSeconds;
}

bool refundWindowOpen(const QVariantMap& row, const RefundClock& clock) {
    std::optional<std::string> id;
    if (const QVariant value = row.value(QStringLiteral("id")); value.typeId() == QMetaType::QString)
        id = value.toString().toStdString();
    std::optional<int64_t> createdAt;
    if (const QVariant value = row.value(QStringLiteral("createdAt")); value.isValid()) {
        bool ok = false;
        const qlonglong seconds = value.toLongLong(&ok);
        if (ok) createdAt = seconds;
    }
    // No saved error, or one without proxies, leaves the pending list empty.
    const auto saved = shell::AppDataManager::shared().proxyRefundError();
    static const std::vector<models::ProxyModel> none;
    const auto& pending = saved && saved->proxies ? *saved->proxies : none;
    return refundWindowOpen(id, createdAt, pending, clock());
}

}  // namespace zantaro::lists
