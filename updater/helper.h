// The privileged updater's one object: it accepts checked peers on its
// socket, answers the version, and carries out an install request: stage
// and verify the new folder, ask the application to quit, wait for it, swap
// the installed folder, start the application again as the user who asked.
#pragma once

#include "folder_swap.h"
#include "helper_protocol.h"
#include "peer_check.h"
#include "updater_config.h"
#include "user_launch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>

namespace zantaro::updater {

using platform::helper::UpdaterVersion;

struct HelperTimings {
    // From the moment the requester has quit until the swap.
    std::chrono::milliseconds installDelay{std::chrono::seconds(3)};
    // From the relaunch until the updater ends.
    std::chrono::milliseconds exitDelay{std::chrono::seconds(5)};
    // How often a waiting install looks whether the requester has quit.
    std::chrono::milliseconds pollInterval{100};
};

struct HelperParts {
    platform::UserLauncher* launcher = nullptr;  // required
    platform::RenameCall rename = platform::systemRename;
    std::function<void(std::string_view)> log;   // stderr (the journal) when empty
    HelperTimings timings;
    // Runs once a source has passed its first check, before root copies it;
    // tests change the source here.
    std::function<void()> sourceChecked = {};
};

class Helper {
public:
    Helper(int listenFd, UpdaterConfig config, HelperParts parts);
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Serves until an install has succeeded and the exit delay has passed
    // (status 0), or until stop().
    int run();
    // Ends run() soon; callable from any thread.
    void stop();

private:
    struct Connection {
        uint64_t id = 0;
        int fd = -1;
        platform::helper::FrameReader reader;
        platform::CheckedPeer peer;
        platform::OwnedFd pidfd;  // the peer process itself, held from the accept
    };
    struct PendingInstall {
        std::string source, destination;
        std::filesystem::path staging;
        platform::CheckedPeer requester;
        uint64_t connectionId = 0;
        std::vector<std::string> environment;
        std::chrono::steady_clock::time_point waitLimit;
        std::optional<std::chrono::steady_clock::time_point> quitSeenAt;
    };
    using Clock = std::chrono::steady_clock;

    void log(std::string_view line) const;
    platform::PeerPolicy peerPolicy() const { return {config_.allowedUsers, config_.publicKey}; }
    void acceptConnection();
    bool readFrom(Connection& connection);  // false: the connection ends
    void handle(Connection& connection, const platform::helper::HelperRequest& request);
    void closeConnection(std::list<Connection>::iterator connection);
    void send(uint64_t connectionId, const platform::helper::AppMessage& message);
    void sendError(uint64_t connectionId, const std::string& message);

    // helper_install.cpp
    void installToPath(Connection& connection, const std::string& source, const std::string& destination);
    void checkPendingInstall();
    void doInstall(PendingInstall install);
    void launchApplication(const PendingInstall& install);
    // After need-exit every failure gives the requester its installed
    // application back, unless one of theirs runs from it already.
    void restoreApplication(const PendingInstall& install, const std::string& why);
    void abandonPendingInstall(const std::string& why);
    void dropPendingInstall();
    // Whether a process (of `user`, when given) runs an executable inside `folder`.
    bool applicationRunsFrom(const std::filesystem::path& folder, std::optional<uid_t> user = std::nullopt) const;

    int listenFd_;
    int wakeFds_[2] = {-1, -1};
    std::string executableDigest_;
    UpdaterConfig config_;
    HelperParts parts_;
    std::list<Connection> connections_;
    uint64_t nextConnectionId_ = 1;
    std::optional<PendingInstall> pending_;
    std::optional<Clock::time_point> quitAt_;
};

}  // namespace zantaro::updater
