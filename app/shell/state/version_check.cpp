/*
 * Reads the service's version reply against this build's number. Version codes are parsed as whole
 * numbers, and entries that are newer than the build or cannot be parsed are counted. The forced
 * version decides the offer first; after it, the list's first entry decides, unless its name is
 * the skipped one.
 */
#include "shell/state/version_check.h"

namespace zantaro::shell {

int64_t versionNumber(const std::optional<std::string>& code) {
    if (!code) return 0;
    bool ok = false;
    const qint64 value = QString::fromStdString(*code).toLongLong(&ok);
    return ok ? value : 0;
}

// A code that is there but is not a whole number cannot be compared; it is
// never taken for "up to date", so its version counts as newer.
static bool unreadable(const std::optional<std::string>& code) {
    if (!code) return false;
    bool ok = false;
    QString::fromStdString(*code).toLongLong(&ok);
    return !ok;
}

// Example: build "105" with codes "110", "abc", "100" gives latest 110 and totalVersion 2. With no
// forced version, 105 < 110 leads to an update offer.
VersionCheck checkVersion(const models::AppVersionResult& reply, const QString& build, const QString& skipVersion) {
    const int64_t current = versionNumber(build.toStdString());
    VersionCheck check;
    const auto& versions = reply.latestVersions;
    if (versions && !versions->empty()) check.latest = versionNumber(versions->front().versionCode);
    if (reply.forceUpdateVersionLatest) check.forced = versionNumber(reply.forceUpdateVersionLatest->versionCode);
    if (versions) {
        for (const auto& version : *versions) {
            if (unreadable(version.versionCode) || versionNumber(version.versionCode) > current) ++check.totalVersion;
        }
    }
    // A forced version outranks the skip choice, so a skipped name never silences it.
    if (current < check.forced) {
        check.offer = VersionCheck::Offer::forceUpdate;
    } else if (current < check.latest || (versions && !versions->empty() && unreadable(versions->front().versionCode))) {
        const auto& name = versions->front().name;
        const bool skipped = name && QString::fromStdString(*name) == skipVersion;
        if (!skipped) check.offer = VersionCheck::Offer::update;
    }
    return check;
}

}  // namespace zantaro::shell
