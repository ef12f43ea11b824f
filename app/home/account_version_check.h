// The account menu's "Update": whether the service offers a build newer than
// this one. The user asked, so a version skipped earlier is offered again.
#pragma once

#include "service/models/app_info_models.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace zantaro::home {

struct UpdateCheckResult {
    bool offerUpdate = false;
    int64_t current = 0;  // this build's number, 0 when it is not one
    int64_t newest = 0;   // the newest offered code, 0 when none is offered
    QString logLine;      // "VERSION: <build>  <newest>"
};

// A build number or version code reads as a decimal integer, with an
// optional sign. A newest code that does not read as one (a dotted "1.2.3")
// is never taken for "up to date": it is offered, and the update dialog shows
// its name. A missing record, list or code means nothing is offered.
UpdateCheckResult checkForUpdate(const std::optional<models::AppVersionResult>& record, const QString& build);

}  // namespace zantaro::home
