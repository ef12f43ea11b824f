// Turns the core's packets into application events: port-state updates,
// port-range changes, the local API's state, toasts, log lines, and the start of the local HTTP API
// once the core has restored its forwarded ports. It owns the run's token
// that proves a channel connection comes from this run's core.
#pragma once

#include "shell/base/yes_no_hook.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/core_link/tcp_socket_server.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace zantaro::shell {

class SocketPacketHandler : public TcpSocketServerDelegate {
public:
    static SocketPacketHandler& shared();

    // A fresh random UUID per run, upper case; handed to the core with Comunicate.
    const QString& token() const { return token_; }

    // Every "portStateUpdate" carries {"type": PacketType, "msg": payload}
    // (no "msg" for a restore); a port-range change carries nothing.
    void handlePacket(const QByteArray& payload, PacketType type) override;
    // A link made again (not the run's first) has the screens read the
    // core's forwards and ports again: events sent while it was down are lost.
    void didAuthenticate(qintptr socketDescriptor) override;
    // Compares in constant time; the line it prints shows digests, never tokens.
    bool checkAuthToken(const QString& token) override;

    SocketPacketHandler();

    // What a restore completion starts (the local HTTP API, in the order of
    // the core calls and only for a signed-in user); set once by the start-up.
    void setRestoreCompletion(std::function<void()> startLocalApi) { startLocalApi_ = std::move(startLocalApi); }

    // Whether the core's report of a failed start of the local HTTP API is
    // already told by whoever started it (the local API service, which the
    // start-up asks); without an answer, the report puts up the toast. From
    // any thread.
    void setApiStartErrorsTold(std::function<bool()> told) { apiStartErrorsTold_.set(std::move(told)); }

    // Who follows the core's reports of where the local API stands (the
    // local API service, which the start-up names); on the interface thread.
    void setApiStateFollower(std::function<void(const SZantaroCore::HttpState&)> follower) {
        apiStateFollower_ = std::move(follower);
    }

    // The next link is taken for a run's first, as at a launch.
    void resetForTesting() { linked_ = false; }

private:
    void update(const QString& text);
    void createListCompleted(const QString& text);
    void restoreCompleted();
    void portOnlineUpdate(const QString& text);
    // Ports whose online state changed: those waiting for a read of the
    // forward list, and whether one runs.
    struct OnlineReads {
        std::vector<qint64> waiting;
        bool reading = false;
    };
    // Reads the forward list off the interface thread for the waiting ports,
    // then posts each one's state.
    static void readOnlineStates(const std::shared_ptr<OnlineReads>& reads);
    void updateSetting(const QString& text);
    // The core asks the window's listener to leave a range the local API
    // sets over it.
    void moveOutside(const QString& text);
    void proxyError(const QString& text);
    void forwardsEnded(const QString& which);
    void log(const QString& text);

    const QString token_;
    bool linked_ = false;
    std::function<void()> startLocalApi_;
    YesNoHook apiStartErrorsTold_;
    std::function<void(const SZantaroCore::HttpState&)> apiStateFollower_;
    std::shared_ptr<OnlineReads> online_ = std::make_shared<OnlineReads>();
};

}  // namespace zantaro::shell
