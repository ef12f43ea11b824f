// What the update road needs from the rest of the application, in one
// place so the application (and each test) can set it: the signature check,
// the updater client, the running build, the offered version, the stall
// limit, the clock and how to quit. Main thread.
#pragma once

#include "update/safe_unzip.h"
#include "update/update_hand_over.h"
#include "update/update_verifier.h"

#include "service/models/app_info_models.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zantaro::update {

struct UpdateServices {
    std::shared_ptr<UpdateVerifier> verifier = std::make_shared<RefusingVerifier>();
    std::shared_ptr<UpdateHandOver> handOver = std::make_shared<UnavailableHandOver>();
    // The service's version record as the application holds it.
    std::function<std::optional<models::AppVersionResult>()> versionRecord;
    std::function<QString()> runningBuild;
    std::function<double()> nowSeconds;  // seconds since 1970
    std::function<void()> quitApplication;
    std::chrono::milliseconds stallLimit{5000};
    std::chrono::milliseconds quitDelay{2000};
    UnzipLimits unzipLimits;

    // Why this copy cannot update itself at all (no updater to hand the
    // bundle to, or a check that refuses every bundle), for the user; empty
    // when it can. The road offers and tries nothing that cannot work.
    QString cannotUpdateReason() const;

    // The shared set; its empty functions fall back to the application's own.
    static UpdateServices& shared();
};

}  // namespace zantaro::update
