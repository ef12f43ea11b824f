// The application's end of the app channel: a loopback listener that the
// core connects back to. A connection counts only once its first packet has
// proved this run's token; from then on its packets go to the delegate.
#pragma once

#include "shell/core_link/channel_frame.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

class QTcpServer;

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

    struct Timeouts {
        // From accepting a connection to its accepted token.
        std::chrono::milliseconds auth{2000};
        // From a frame's header to the end of its body.
        std::chrono::milliseconds body{2000};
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

private:
    class Connection;

    void accept();
    void readFrom(Connection* connection);
    void handleFrame(Connection* connection, const channel::Frame& frame);
    void authenticate(Connection* connection, const QString& token);
    void sendAuthReply(Connection* connection, bool ok);
    void close(Connection* connection, const char* reason);
    void forget(Connection* connection);
    bool isLive(const Connection* connection) const {
        return connection && (connection == clientSocket_ || connection == tempConnection_);
    }

    QTcpServer* tcpSocket_ = nullptr;
    Connection* clientSocket_ = nullptr;
    Connection* tempConnection_ = nullptr;
    quint16 port_ = 9900;
    TcpSocketServerDelegate* delegate_ = nullptr;
    Timeouts timeouts_;
};

}  // namespace zantaro::shell
