#include "shell/core_link/tcp_socket_server.h"

#include "shell/base/console.h"

#include <QHostAddress>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace zantaro::shell {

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

TcpSocketServer::TcpSocketServer(QObject* parent) : QObject(parent) {}

TcpSocketServer::~TcpSocketServer() = default;

bool TcpSocketServer::start(quint16 port) {
    if (!tcpSocket_) {
        tcpSocket_ = new QTcpServer(this);
        connect(tcpSocket_, &QTcpServer::newConnection, this, &TcpSocketServer::accept);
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

void TcpSocketServer::accept() {
    while (QTcpSocket* socket = tcpSocket_->nextPendingConnection()) {
        auto* connection = new Connection(socket, this);
        // A newer connection always takes the waiting slot.
        if (tempConnection_) close(tempConnection_, nullptr);
        tempConnection_ = connection;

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
        // Bytes may have come with the connection itself.
        if (socket->bytesAvailable() > 0) readFrom(connection);
    }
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
            if (tempConnection_) close(tempConnection_, nullptr);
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
        console::printLine(QStringLiteral("auth failed"));
        close(connection, nullptr);
        return;
    }
    sendAuthReply(connection, true);
    if (clientSocket_) close(clientSocket_, nullptr);
    clientSocket_ = connection;
    tempConnection_ = nullptr;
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
    if (reason) console::printLine(QString::fromLatin1(reason));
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

void TcpSocketServer::forget(Connection* connection) {
    if (clientSocket_ == connection) clientSocket_ = nullptr;
    if (tempConnection_ == connection) tempConnection_ = nullptr;
}

}  // namespace zantaro::shell
