#include "shell/core_link/tcp_socket_server.h"

#include "shell/base/console.h"
#include "whose_client.h"

#include <QHostAddress>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

namespace zantaro::shell {

// Hands each accepted descriptor over before any socket object is made of
// it, so a connection that is refused costs no more than its check.
class TcpSocketServer::Listener : public QTcpServer {
public:
    explicit Listener(TcpSocketServer* server) : QTcpServer(server), server_(server) {}

protected:
    void incomingConnection(qintptr descriptor) override { server_->accept(descriptor); }

private:
    TcpSocketServer* server_;
};

// One accepted connection: its socket, its frame reader and the one timer
// that bounds how long it may take (to authenticate, or to finish a body).
class TcpSocketServer::Connection : public QObject {
public:
    Connection(QTcpSocket* socket, QObject* parent)
        : QObject(parent), socket(socket), reader(kMaxBodyBeforeAuth), deadline(this) {
        socket->setParent(this);
        deadline.setSingleShot(true);
    }

    QTcpSocket* socket;
    channel::FrameReader reader;
    QTimer deadline;
    bool authenticated = false;
};

namespace {

// Reads in bounded pieces, so a flood is judged by its first frame header
// rather than buffered whole.
constexpr qint64 kReadChunk = 64 * 1024;

}  // namespace

TcpSocketServer& TcpSocketServer::shared() {
    static auto* server = new TcpSocketServer;
    return *server;
}

TcpSocketServer::TcpSocketServer(QObject* parent)
    : QObject(parent),
      refusals_(
          "refused connections to the app channel",
          [](const std::string& line) { console::printLine(QString::fromStdString(line)); },
          [this](std::chrono::milliseconds delay, std::function<void()> call) {
              QTimer::singleShot(delay, this, std::move(call));
          }) {}

TcpSocketServer::~TcpSocketServer() = default;

bool TcpSocketServer::start(quint16 port) {
    if (!tcpSocket_) {
        tcpSocket_ = new Listener(this);
        // Room for the core's connection behind a crowd that came while
        // the interface thread was busy (a start): past a full backlog the
        // kernel drops a connect, which the core then makes again later.
        tcpSocket_->setListenBacklogSize(kBacklog);
    }
    port_ = port;
    // Loopback only: the core is in this process, and nothing else may reach the channel.
    if (!tcpSocket_->listen(QHostAddress::LocalHost, port)) {
        console::printLine(QStringLiteral("Cannot listen on port %1: %2").arg(port).arg(tcpSocket_->errorString()));
        return false;
    }
    port_ = tcpSocket_->serverPort();
    return true;
}

void TcpSocketServer::accept(qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
    const auto verdict = net::whoseClient(net::Listener::AppChannel, fd);
    if (verdict.refusal) {
        ::close(fd);
        refuse(QStringLiteral("app channel: a connection refused: ") + QString::fromStdString(*verdict.refusal));
        return;
    }
    // Those waiting keep their places: a connection of the core among them
    // proves itself in its time.
    if (waiting_.size() >= kMaxWaiting) {
        ::close(fd);
        refuse(QStringLiteral("app channel: a connection refused: %1 others wait to prove themselves").arg(kMaxWaiting));
        return;
    }
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(fd);
        return;
    }
    auto* connection = new Connection(socket, this);
    waiting_.append(connection);

    connect(&connection->deadline, &QTimer::timeout, this, [this, connection] {
        close(connection, connection->authenticated ? "app channel: frame body timed out, closing"
                                                    : "app channel: no token in time, closing");
    });
    connection->deadline.start(timeouts_.auth);
    connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readFrom(connection); });
    connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
        forget(connection);
        connection->deleteLater();
    });
}

void TcpSocketServer::refuse(const QString& line) {
    RefusalLimits limits;
    limits.interval = timeouts_.refusalLines;
    if (refusals_.take(limits)) console::printLine(line);
}

void TcpSocketServer::readFrom(Connection* connection) {
    bool framesEnded = false;
    while (isLive(connection) && connection->socket->bytesAvailable() > 0) {
        const QByteArray bytes = connection->socket->read(kReadChunk);
        connection->reader.feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        channel::Frame frame;
        for (;;) {
            const auto status = connection->reader.next(frame);
            if (status == channel::FrameReader::Status::NeedMore) break;
            if (status == channel::FrameReader::Status::BadHeader) {
                close(connection, "app channel: stream is not in frames, closing");
                return;
            }
            if (status == channel::FrameReader::Status::Oversized) {
                if (!connection->authenticated) {
                    close(connection, "app channel: oversized frame before the token, closing");
                    return;
                }
                console::printLine(QStringLiteral("app channel: dropped an oversized frame"));
                framesEnded = true;
                continue;
            }
            framesEnded = true;
            handleFrame(connection, frame);
            if (!isLive(connection)) return;
        }
    }
    if (!isLive(connection) || !connection->authenticated) return;
    // An authenticated connection may idle between frames, but not inside
    // one: the time runs from the read that began the unfinished frame.
    if (!connection->reader.midFrame()) {
        connection->deadline.stop();
    } else if (framesEnded || !connection->deadline.isActive()) {
        connection->deadline.start(timeouts_.body);
    }
}

void TcpSocketServer::handleFrame(Connection* connection, const channel::Frame& frame) {
    const auto type = packetTypeFromByte(frame.type);
    if (!type) return;
    const QByteArray payload = QByteArray::fromStdString(frame.payload);

    const bool fromClient = connection == clientSocket_;
    switch (*type) {
        case PacketType::Auth: {
            if (fromClient) return;  // the core proves itself once
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString token = decoder.decode(payload);
            if (decoder.hasError()) return;
            authenticate(connection, token);
            return;
        }
        case PacketType::Logout:
            // Only the core may end the channel.
            if (!fromClient) return;
            while (!waiting_.isEmpty()) close(waiting_.first(), nullptr);
            close(connection, nullptr);
            return;
        default:
            // Packets of a connection that has not proved itself are never passed on.
            if (fromClient && delegate_) delegate_->handlePacket(payload, *type);
            return;
    }
}

void TcpSocketServer::authenticate(Connection* connection, const QString& token) {
    if (!delegate_ || !delegate_->checkAuthToken(token)) {
        sendAuthReply(connection, false);
        close(connection, "auth failed");
        return;
    }
    sendAuthReply(connection, true);
    if (clientSocket_) close(clientSocket_, nullptr);
    waiting_.removeOne(connection);
    clientSocket_ = connection;
    ++linksMade_;
    connection->authenticated = true;
    connection->deadline.stop();
    connection->reader.setMaxBody(kMaxBodyAfterAuth);
    if (delegate_) delegate_->didAuthenticate(connection->socket->socketDescriptor());
}

void TcpSocketServer::sendAuthReply(Connection* connection, bool ok) {
    connection->socket->write(channel::encodeAuthReply(ok));
    connection->socket->flush();
}

void TcpSocketServer::close(Connection* connection, const char* reason) {
    if (reason) {
        // Lines of connections that never proved themselves come in floods.
        if (connection->authenticated) {
            console::printLine(QString::fromLatin1(reason));
        } else {
            refuse(QString::fromLatin1(reason));
        }
    }
    forget(connection);
    connection->deadline.stop();
    QTcpSocket* socket = connection->socket;
    socket->disconnect(this);
    // Whatever is still queued (a refusal) goes out before the close.
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        connection->deleteLater();
    } else {
        connect(socket, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
        // A peer that never takes the last bytes does not keep the socket.
        QTimer::singleShot(timeouts_.body, connection, [socket] { socket->abort(); });
    }
}

void TcpSocketServer::endLinkForTesting() {
    // The listener first: the core's next try must find nothing there.
    if (tcpSocket_) tcpSocket_->close();
    if (clientSocket_) close(clientSocket_, nullptr);
}

void TcpSocketServer::resetForTesting() {
    while (!waiting_.isEmpty()) close(waiting_.first(), nullptr);
    if (clientSocket_) close(clientSocket_, nullptr);
    if (tcpSocket_) tcpSocket_->close();
    linksMade_ = 0;
}

void TcpSocketServer::forget(Connection* connection) {
    if (clientSocket_ == connection) clientSocket_ = nullptr;
    waiting_.removeOne(connection);
}

}  // namespace zantaro::shell
