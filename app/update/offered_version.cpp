/*
 * Turns the service's optional version record into the fields the update dialogs read, keeping the
 * struct's defaults for any value the record lacks.
 */
#include "update/offered_version.h"

namespace zantaro::update {

OfferedVersion offeredVersion(const std::optional<models::AppVersionResult>& record) {
    OfferedVersion offered;
    // A missing record, a missing list or an empty list all return the defaults: name 1.0.0 and
    // every other field empty.
    if (!record || !record->latestVersions || record->latestVersions->empty()) return offered;
    const models::VersionModel& first = record->latestVersions->front();
    if (first.name) offered.name = QString::fromStdString(*first.name);
    if (first.urlUpdate) offered.urlUpdate = QString::fromStdString(*first.urlUpdate);
    if (first.urlDownload) offered.urlDownload = QString::fromStdString(*first.urlDownload);
    if (first.versionCode) offered.versionCode = QString::fromStdString(*first.versionCode);
    if (first.contents && !first.contents->empty() && first.contents->front().changeLog) {
        offered.changeLog = QString::fromStdString(*first.contents->front().changeLog);
    }
    return offered;
}

QStringList splitLinesTrimmed(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = line.trimmed();
    return lines;
}

std::optional<qint64> versionCodeNumber(const QString& code) {
    bool ok = false;
    // Blanks around the code are dropped before parsing, e.g. " 42 " gives 42, while "4.2" or ""
    // give nothing.
    const qint64 value = code.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace zantaro::update
