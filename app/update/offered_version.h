// The version the service offers, as the update dialogs read it: the first
// entry of the record's latestVersions, with the defaults the dialogs show
// when something is missing.
#pragma once

#include "service/models/app_info_models.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zantaro::update {

struct OfferedVersion {
    QString name = QStringLiteral("1.0.0");
    QString urlUpdate;    // the update archive (not "url_download")
    QString urlDownload;  // the package a user installs by hand
    QString versionCode;  // as the service wrote it
    QString changeLog;    // of the first contents entry, whatever its language
};

OfferedVersion offeredVersion(const std::optional<models::AppVersionResult>& record);

// Cuts at every line feed and trims blanks (a carriage return included) from
// both ends of each part; empty parts stay, so "" gives one empty line.
QStringList splitLinesTrimmed(const QString& text);

// A version code read as a whole number; nothing when it is not one.
std::optional<qint64> versionCodeNumber(const QString& code);

}  // namespace zantaro::update
