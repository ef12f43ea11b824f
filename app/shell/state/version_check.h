// What the service's version reply means for this build: how many newer
// versions there are and whether to offer an update, force one, or do nothing.
#pragma once

#include "service/models/app_info_models.h"

#include <QString>

#include <cstdint>

namespace zantaro::shell {

struct VersionCheck {
    enum class Offer { none, update, forceUpdate };

    int totalVersion = 0;  // entries of latestVersions newer than this build
    int64_t latest = 0;    // the first entry's code (0 when there is none)
    int64_t forced = 0;    // the forced version's code (0 when there is none)
    Offer offer = Offer::none;
};

// A version code read as a number: a missing or non-numeric text is 0.
int64_t versionNumber(const std::optional<std::string>& code);

// `build` is this build's number; `skipVersion` the name of the version the
// user chose to skip ("KEY_SAVE_SKIP_VERSION").
VersionCheck checkVersion(const models::AppVersionResult& reply, const QString& build, const QString& skipVersion);

}  // namespace zantaro::shell
