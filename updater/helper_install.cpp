// The install road of the updater: checks of a request, the staged and
// verified copy, the wait for the application to quit, the swap and the
// relaunch.
#include "helper.h"

#include "running_copies.h"
#include "signed_manifest.h"

#include <algorithm>

#include <unistd.h>

namespace zantaro::updater {
namespace {

namespace fs = std::filesystem;
using platform::helper::AppMessage;

// A path the updater will act on: absolute, already in its plain form
// (no ".", "..", doubled or trailing '/'), no NUL or other control character.
bool isPlainAbsolutePath(const std::string& path) {
    if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
    if (std::any_of(path.begin(), path.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) return false;
    return fs::path(path).lexically_normal().string() == path;
}

}  // namespace

void Helper::installToPath(Connection& connection, const std::string& source, const std::string& destination) {
    log("[OSLOG]  app installToPath 11");
    const uint64_t requester = connection.id;
    log("[OSLOG]  app installToPath");
    if (!isPlainAbsolutePath(destination) || !isPlainAbsolutePath(source)) {
        sendError(requester, "URL");
        return;
    }
    if (fs::path(destination) != config_.installPath) {
        log("[OSLOG]  ERROR NOT_ALLOWED " + destination);
        sendError(requester, "NOT_ALLOWED");
        return;
    }
    // The application of whoever waits has quit already; a request of
    // another user never takes that install's place.
    if (pending_ && pending_->requester.credentials.uid != connection.peer.credentials.uid) {
        log("[OSLOG]  ERROR BUSY the install of uid " + std::to_string(pending_->requester.credentials.uid) +
            " waits");
        sendError(requester, "BUSY");
        return;
    }
    if (::access(fs::path(source).parent_path().c_str(), W_OK) != 0) {
        log("[OSLOG]  ERROR READ_ONLY");
        sendError(requester, "READ_ONLY");
        return;
    }
    log("[OSLOG]  app wait exit app");
    log("[OSLOG]  install " + source + " " + destination);

    // Only a folder the publisher signed is worth copying. Its manifest
    // bounds what root reads of it; the copy is ours from then on, and it is
    // the copy that is verified before anyone quits.
    std::string error;
    const auto offered = platform::readSignedManifest(source, config_.publicKey, error);
    if (!offered) {
        log("[OSLOG] err " + error);
        sendError(requester, "VERIFY_FAILED");
        return;
    }
    // An older folder is signed all the same: only its version keeps a
    // replayed archive from taking the machine back to old faults.
    const auto installedVersion = platform::signedVersionOf(destination, config_.publicKey, error);
    if (!installedVersion) {
        log("[OSLOG] err the installed folder names no signed version: " + error);
        sendError(requester, "VERIFY_FAILED");
        return;
    }
    if (offered->manifest.versionCode < *installedVersion) {
        log("[OSLOG] err the offered version " + std::to_string(offered->manifest.versionCode) +
            " is older than the installed " + std::to_string(*installedVersion));
        sendError(requester, "DOWNGRADE");
        return;
    }
    if (const auto checked = platform::checkListedFiles(source, offered->manifest); !checked) {
        log("[OSLOG] err " + checked.error());
        sendError(requester, "VERIFY_FAILED");
        return;
    }
    if (parts_.sourceChecked) parts_.sourceChecked();
    const fs::path staging = platform::makeStagingFolder(destination, error);
    platform::CopyOutcome staged{Unexpected{error}};
    if (!staging.empty()) staged = platform::copyListedFiles(source, *offered, staging);
    // Root's own copy is what gets installed: a fault found in it is a fault of what was offered.
    if (staged) staged = {platform::verifyFolder(staging, config_.publicKey), true};
    if (!staged) {
        log("[OSLOG] err " + staged.outcome.error());
        std::error_code ignored;
        if (!staging.empty()) fs::remove_all(staging, ignored);
        sendError(requester, staged.sourceRefused ? "VERIFY_FAILED" : "WRITE_FAILED");
        return;
    }

    // A newer request of the same user replaces one still waiting.
    if (pending_) abandonPendingInstall("a newer request took its place");
    pending_ = PendingInstall{source,
                              destination,
                              staging,
                              connection.peer,
                              requester,
                              platform::sessionEnvironment(connection.peer.credentials.pid,
                                                           connection.peer.credentials.uid),
                              Clock::now() + config_.quitWaitLimit,
                              std::nullopt};
    send(requester, {AppMessage::Kind::NeedExitApp, {}, {}});
}

void Helper::checkPendingInstall() {
    auto& install = *pending_;
    const bool connected = std::any_of(connections_.begin(), connections_.end(),
                                       [&](const Connection& c) { return c.id == install.connectionId; });
    const bool running =
        platform::processStillRuns(install.requester.credentials.pid, install.requester.startTime);
    const auto now = Clock::now();
    if (connected || running) {
        if (now < install.waitLimit) return;
        // Whether it still runs is looked at before it hears of the failure.
        const uint64_t requester = install.connectionId;
        abandonPendingInstall("the application did not quit in time");
        sendError(requester, "TIMEOUT");
        return;
    }
    if (!install.quitSeenAt) install.quitSeenAt = now;
    if (now - *install.quitSeenAt < parts_.timings.installDelay) return;
    PendingInstall ready = std::move(install);
    pending_.reset();
    doInstall(std::move(ready));
}

void Helper::doInstall(PendingInstall install) {
    log("[OSLOG] do install");
    std::error_code ignored;
    // The requester is gone by now; a failure reaches the newest open
    // connection of the same user, if any.
    const auto reportFailure = [&](const std::string& error, const std::string& message) {
        log("[OSLOG] err " + error);
        fs::remove_all(install.staging, ignored);
        for (auto connection = connections_.rbegin(); connection != connections_.rend(); ++connection)
            if (connection->peer.credentials.uid == install.requester.credentials.uid) {
                sendError(connection->id, message);
                break;
            }
        restoreApplication(install, error);
    };
    // Only the user's own copy holds the install back: it is the one that
    // quit for it. Another account's copy, which it cannot make quit, runs on
    // from the old folder's files it has open, and starts the new version
    // next time, as through a package manager's upgrade.
    const uid_t user = install.requester.credentials.uid;
    std::vector<RunningCopy> own, others;
    for (const RunningCopy& copy : copiesRunningFrom(install.destination))
        (copy.of(user) ? own : others).push_back(copy);
    if (!own.empty()) {
        reportFailure(
            "the application was started again by its user (" + describeCopies(own) + "); the install is dropped",
            "APP_RUNNING");
        return;
    }
    if (!others.empty())
        log("[OSLOG] other accounts run the installed application (" + describeCopies(others) +
            "); they keep the files they have open");
    const auto swapped = platform::swapFolders(install.staging, install.destination, parts_.rename);
    if (!swapped) {
        reportFailure(swapped.error(), "WRITE_FAILED");
        return;
    }
    fs::remove_all(install.staging, ignored);  // the old folder, after the exchange
    log("[OSLOG] launch");
    launchApplication(install);
    log("[OSLOG] done");
    quitAt_ = Clock::now() + parts_.timings.exitDelay;
}

void Helper::launchApplication(const PendingInstall& install) {
    const auto launched = parts_.launcher->launch({install.requester.credentials.uid,
                                                   fs::path(install.destination) / "bin/zantaro",
                                                   {install.destination},
                                                   install.environment});
    if (!launched) log("relaunch failed: " + launched.error());
}

void Helper::restoreApplication(const PendingInstall& install, const std::string& why) {
    const uid_t user = install.requester.credentials.uid;
    const auto running = copiesRunningFrom(install.destination);
    if (std::any_of(running.begin(), running.end(), [&](const RunningCopy& copy) { return copy.of(user); })) {
        log("[OSLOG] the application of uid " + std::to_string(user) + " runs; nothing to start again (" + why + ")");
        return;
    }
    log("[OSLOG] starting the installed application again for uid " + std::to_string(user) + ": " + why);
    launchApplication(install);
}

void Helper::abandonPendingInstall(const std::string& why) {
    PendingInstall abandoned = std::move(*pending_);
    pending_.reset();
    log("[OSLOG] err " + why);
    std::error_code ignored;
    fs::remove_all(abandoned.staging, ignored);
    restoreApplication(abandoned, why);
}

void Helper::dropPendingInstall() {
    if (!pending_) return;
    std::error_code ignored;
    fs::remove_all(pending_->staging, ignored);
    pending_.reset();
}

}  // namespace zantaro::updater
