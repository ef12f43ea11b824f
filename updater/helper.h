// The privileged updater's one object: it accepts proven peers on its
// socket within their limits, answers the version, and carries out an
// install request: stage and verify the new folder, ask the application to
// quit, wait for it, swap the installed folder, start the application again
// as the user who asked.
#pragma once

#include "folder_swap.h"
#include "helper_protocol.h"
#include "peer_check.h"
#include "peer_limits.h"
#include "root_log.h"
#include "updater_config.h"
#include "user_launch.h"
#include "zantaro/refusal_log.h"

#include <chrono>
#include <cstdint>
#include <deque>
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
    LogSink log;  // stderr (the journal) when empty
    HelperTimings timings;
    // Runs once a source has passed its first check, before root copies it;
    // tests change the source here.
    std::function<void()> sourceChecked = {};
    PeerLimits limits = {};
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
    using Clock = std::chrono::steady_clock;
    struct Connection {
        uint64_t id = 0;
        int fd = -1;
        platform::helper::FrameReader reader;
        platform::CheckedPeer peer;
        platform::OwnedFd pidfd;  // the peer process itself, held from the accept
        RequestBudget budget;
        Clock::time_point lastRequest;  // or the accept, before the first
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

    void log(std::string_view line) const;
    // A refusal's line, within the refusal log's allowance.
    void logRefusal(std::string_view line);
    platform::PeerPolicy peerPolicy() const { return {config_.allowedUsers, config_.publicKey}; }
    // How long run() may sleep in poll before something is due.
    int pollTimeout(Clock::time_point now) const;
    void closeIdleConnections(Clock::time_point now);
    // The requester of a waiting install, which is told how it ends however
    // long that takes.
    bool waitsForItsInstall(const Connection& connection) const {
        return pending_ && pending_->connectionId == connection.id;
    }
    void acceptConnection();
    // The peer's proof at the accept; one made before for the same process,
    // still standing, saves reading its files again.
    Expected<void, std::string> provePeer(const platform::PeerCredentials& credentials, int pidfd,
                                          platform::CheckedPeer& peer);
    void rememberProven(const platform::CheckedPeer& peer);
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

    int listenFd_;
    int wakeFds_[2] = {-1, -1};
    std::string executableDigest_;
    UpdaterConfig config_;
    HelperParts parts_;
    std::list<Connection> connections_;
    uint64_t nextConnectionId_ = 1;
    RefusalLog refusals_;
    // The processes proven last, newest first: a peer that connects again
    // is looked at, not read again.
    std::deque<platform::CheckedPeer> proven_;
    std::optional<PendingInstall> pending_;
    std::optional<Clock::time_point> quitAt_;
};

}  // namespace zantaro::updater
