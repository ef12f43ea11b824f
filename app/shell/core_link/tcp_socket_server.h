// The application's end of the app channel: a loopback listener that the
// core, in this very process, connects back to. Its door (channel_door.h)
// accepts and judges every connection on a thread of its own and hands over
// only one of this process that proved this run's token; from then on, on the
// interface thread, its packets go to the delegate. Whatever else connects
// costs the interface thread nothing.
#pragma once

#include "shell/core_link/channel_door.h"
#include "shell/core_link/channel_frame.h"
#include "shell/core_link/loopback_port_pick.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace zantaro::shell {

class TcpSocketServerDelegate {
public:
    virtual ~TcpSocketServerDelegate() = default;
    // A packet of the authenticated connection (never auth or logout).
    virtual void handlePacket(const QByteArray& payload, PacketType type) = 0;
    // The connection with this descriptor is now the core's.
    virtual void didAuthenticate(qintptr socketDescriptor) = 0;
    // True when `token` is this run's token. Asked on the channel's door
    // thread, for connections of this process only.
    virtual bool checkAuthToken(const QString& token) = 0;
};

class TcpSocketServer : public QObject {
    Q_OBJECT

public:
    // A frame before authentication carries at most a token.
    static constexpr uint32_t kMaxBodyBeforeAuth = ChannelDoor::kMaxBodyBeforeAuth;
    // The core's largest packets are a forward record or a log line.
    static constexpr uint32_t kMaxBodyAfterAuth = 1024 * 1024;

    // Connections that may still prove themselves at once.
    static constexpr qsizetype kMaxWaiting = ChannelDoor::kMaxWaiting;
    static constexpr int kBacklog = ChannelDoor::kBacklog;

    struct Timeouts {
        // From accepting a connection to its accepted token.
        std::chrono::milliseconds auth{2000};
        // From a frame's header to the end of its body.
        std::chrono::milliseconds body{2000};
        // Refusal lines: the first few of each such interval, then a count.
        std::chrono::milliseconds refusalLines{10'000};
    };

    static TcpSocketServer& shared();
    explicit TcpSocketServer(QObject* parent = nullptr);
    ~TcpSocketServer() override;

    void setDelegate(TcpSocketServerDelegate* delegate) { delegate_ = delegate; }
    void setTimeouts(Timeouts timeouts);

    // Listens on 127.0.0.1 only (0 picks a free port outside `avoided`, the
    // ports the core takes). On failure prints "Cannot listen on port ..." and
    // the application runs without a channel.
    bool start(quint16 port, AvoidedPorts avoided = {});
    // A listener that stands on a port of `avoided` (the forwarding range
    // just chosen) listens anew outside it, the link in use kept: the new
    // port, which the core's next link connects to. Nothing where it
    // stays (outside, not listening, or no other port to be had).
    std::optional<quint16> moveOutside(AvoidedPorts avoided);
    // The port given to start, or the one picked for 0.
    quint16 port() const { return port_; }

    bool hasClient() const { return clientSocket_ != nullptr; }
    // How many connections have proved themselves since start: the core's
    // link made, and made again.
    int linksMade() const { return linksMade_; }
    // Every connection closed and the port given up, the count of links at
    // zero: a process's tests start the channel again.
    void resetForTesting();

    // Tests: the link ends without a goodbye and the listener stops, as if
    // the window had gone; the core's tries fail until start() listens again.
    void endLinkForTesting();

private:
    class Connection;

    // The connection the door found proven, if it is of this opening.
    void adopt(const std::shared_ptr<ChannelDoor::Proven>& proven, int opening);
    void readFrom(Connection* connection);
    // The frames the connection's reader holds; false once it is closed.
    bool takeFrames(Connection* connection, bool& framesEnded);
    void handleFrame(Connection* connection, const channel::Frame& frame);
    void sendAuthReply(Connection* connection, bool ok);
    void close(Connection* connection, const char* reason);
    void forget(Connection* connection);
    bool isLive(const Connection* connection) const { return connection && connection == clientSocket_; }

    ChannelDoor* door_ = nullptr;
    // Counts the door's resets: a connection proven before one is not taken.
    std::atomic<int> opening_{0};
    Connection* clientSocket_ = nullptr;
    quint16 port_ = 9900;
    bool listening_ = false;
    std::atomic<TcpSocketServerDelegate*> delegate_{nullptr};
    Timeouts timeouts_;
    int linksMade_ = 0;
};

}  // namespace zantaro::shell
