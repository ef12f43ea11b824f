// The application's end of the app channel: a loopback listener that the
// core, in this very process, connects back to. A connection of any other
// process (another account's above all) is closed as it is accepted. One of
// this process counts only once its first packet has proved this run's token;
// from then on its packets go to the delegate. A connection that has not
// proved itself never displaces one that may still: each waits on its own
// deadline, and past a few waiting the newest is refused.
#pragma once

#include "shell/core_link/channel_frame.h"
#include "zantaro/bounded_lines.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

namespace zantaro::shell {

class TcpSocketServerDelegate {
public:
    virtual ~TcpSocketServerDelegate() = default;
    // A packet of the authenticated connection (never auth or logout).
    virtual void handlePacket(const QByteArray& payload, PacketType type) = 0;
    // The connection with this descriptor is now the core's.
    virtual void didAuthenticate(qintptr socketDescriptor) = 0;
    // True when `token` is this run's token.
    virtual bool checkAuthToken(const QString& token) = 0;
};

class TcpSocketServer : public QObject {
    Q_OBJECT

public:
    // A frame before authentication carries at most a token.
    static constexpr uint32_t kMaxBodyBeforeAuth = 3 + 256;
    // The core's largest packets are a forward record or a log line.
    static constexpr uint32_t kMaxBodyAfterAuth = 1024 * 1024;

    // Connections that may still prove themselves at once; the core makes one
    // at a time.
    static constexpr qsizetype kMaxWaiting = 8;
    static constexpr int kBacklog = 1024;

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
    void setTimeouts(Timeouts timeouts) { timeouts_ = timeouts; }

    // Listens on 127.0.0.1 only (0 picks a free port). On failure prints
    // "Cannot listen on port ..." and the application runs without a channel.
    bool start(quint16 port);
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
    class Listener;

    void accept(qintptr descriptor);
    // The line of a connection refused or closed before it proved itself,
    // within the refusal lines' allowance.
    void refuse(const QString& line);
    void readFrom(Connection* connection);
    void handleFrame(Connection* connection, const channel::Frame& frame);
    void authenticate(Connection* connection, const QString& token);
    void sendAuthReply(Connection* connection, bool ok);
    void close(Connection* connection, const char* reason);
    void forget(Connection* connection);
    bool isLive(const Connection* connection) const {
        return connection && (connection == clientSocket_ || waiting_.contains(connection));
    }

    Listener* tcpSocket_ = nullptr;
    Connection* clientSocket_ = nullptr;
    QList<Connection*> waiting_;
    quint16 port_ = 9900;
    TcpSocketServerDelegate* delegate_ = nullptr;
    Timeouts timeouts_;
    int linksMade_ = 0;
    BoundedLines refusals_;
};

}  // namespace zantaro::shell
