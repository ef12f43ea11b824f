/*
 * Compares the running build number with the first listed latest version code, decides whether to
 * offer an update and makes a log line.
 */
#include "home/account_version_check.h"

namespace zantaro::home {
namespace {

std::optional<int64_t> asInteger(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<int64_t>(value) : std::nullopt;
}

}  // namespace

UpdateCheckResult checkForUpdate(const std::optional<models::AppVersionResult>& record, const QString& build) {
    UpdateCheckResult result;
    // A build text that is not a number counts as 0.
    result.current = asInteger(build).value_or(0);
    const bool hasNewest = record && record->latestVersions && !record->latestVersions->empty() &&
                           record->latestVersions->front().versionCode;
    if (hasNewest) {
        const QString code = QString::fromStdString(*record->latestVersions->front().versionCode);
        if (const auto newest = asInteger(code)) {
            result.newest = *newest;
            // Example: build "120" and code "125" offer an update, while "125" and "125" do not.
            result.offerUpdate = result.current < *newest;
        } else {
            // A version code that is not a number but is not blank always offers the update, and
            // `newest` is not set here.
            result.offerUpdate = !code.trimmed().isEmpty();
        }
    }
    result.logLine = QStringLiteral("VERSION: %1  %2").arg(build.isEmpty() ? QStringLiteral("0") : build).arg(result.newest);
    return result;
}

}  // namespace zantaro::home
