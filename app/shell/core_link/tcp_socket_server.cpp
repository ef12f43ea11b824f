#include "shell/core_link/tcp_socket_server.h"

#include "shell/base/console.h"

#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>

namespace zantaro::shell {

// The core's connection: its socket, its frame reader and the one timer
// that bounds how long a frame's body may take.
class TcpSocketServer::Connection : public QObject {
public:
    Connection(QTcpSocket* socket, channel::FrameReader reader, QObject* parent)
        : QObject(parent), socket(socket), reader(std::move(reader)), deadline(this) {
        socket->setParent(this);
        deadline.setSingleShot(true);
    }

    QTcpSocket* socket;
    channel::FrameReader reader;
    QTimer deadline;
};

namespace {

// Reads in bounded pieces, so a burst of the core's packets is handed on
// as it comes rather than buffered whole.
constexpr qint64 kReadChunk = 64 * 1024;

}  // namespace

TcpSocketServer& TcpSocketServer::shared() {
    static auto* server = new TcpSocketServer;
    return *server;
}

TcpSocketServer::TcpSocketServer(QObject* parent) : QObject(parent) {
    door_ = new ChannelDoor(
        [this](const QString& token) {
            TcpSocketServerDelegate* delegate = delegate_.load();
            return delegate && delegate->checkAuthToken(token);
        },
        [this](std::shared_ptr<ChannelDoor::Proven> proven) {
            QMetaObject::invokeMethod(
                this, [this, proven, opening = opening_.load()] { adopt(proven, opening); }, Qt::QueuedConnection);
        });
    setTimeouts(timeouts_);
}

TcpSocketServer::~TcpSocketServer() {
    // Nothing is handed over once the door is closed.
    door_->close();
    door_->deleteLater();
}

void TcpSocketServer::setTimeouts(Timeouts timeouts) {
    timeouts_ = timeouts;
    door_->setTimeouts({timeouts.auth, timeouts.refusalLines});
}

bool TcpSocketServer::start(quint16 port, AvoidedPorts avoided) {
    port_ = port;
    QString error;
    const auto listening = door_->open(port, error, avoided);
    listening_ = listening.has_value();
    if (!listening) {
        console::printLine(QStringLiteral("Cannot listen on port %1: %2").arg(port).arg(error));
        return false;
    }
    port_ = *listening;
    return true;
}

std::optional<quint16> TcpSocketServer::moveOutside(AvoidedPorts avoided) {
    if (!listening_ || !avoided.contains(port_)) return std::nullopt;
    const quint16 old = port_;
    QString error;
    const auto listening = door_->open(0, error, avoided);
    // The old listener has gone either way: a port of the range is the core's.
    listening_ = listening.has_value();
    if (!listening) {
        console::printLine(QStringLiteral("Cannot listen outside the port range: %1").arg(error));
        return std::nullopt;
    }
    port_ = *listening;
    console::debugLine(
        QStringLiteral("app channel: moved from port %1 to %2, out of the port range").arg(old).arg(port_));
    return port_;
}

void TcpSocketServer::adopt(const std::shared_ptr<ChannelDoor::Proven>& proven, int opening) {
    if (opening != opening_.load()) return;  // closed with it
    auto* socket = new QTcpSocket;
    const int fd = proven->descriptor;
    if (!socket->setSocketDescriptor(fd)) {
        delete socket;
        return;
    }
    proven->take();
    auto* connection = new Connection(socket, std::move(proven->reader), this);
    connection->reader.setMaxBody(kMaxBodyAfterAuth);
    sendAuthReply(connection, true);
    if (clientSocket_) close(clientSocket_, nullptr);
    clientSocket_ = connection;
    ++linksMade_;

    connect(&connection->deadline, &QTimer::timeout, this,
            [this, connection] { close(connection, "app channel: frame body timed out, closing"); });
    connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readFrom(connection); });
    connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
        forget(connection);
        connection->deleteLater();
    });
    if (TcpSocketServerDelegate* delegate = delegate_.load()) delegate->didAuthenticate(fd);
    // Whatever came with the token.
    readFrom(connection);
}

void TcpSocketServer::readFrom(Connection* connection) {
    bool framesEnded = false;
    if (!takeFrames(connection, framesEnded)) return;
    while (isLive(connection) && connection->socket->bytesAvailable() > 0) {
        const QByteArray bytes = connection->socket->read(kReadChunk);
        connection->reader.feed(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        if (!takeFrames(connection, framesEnded)) return;
    }
    if (!isLive(connection)) return;
    // The core's link may idle between frames, but not inside one: the time
    // runs from the read that began the unfinished frame.
    if (!connection->reader.midFrame()) {
        connection->deadline.stop();
    } else if (framesEnded || !connection->deadline.isActive()) {
        connection->deadline.start(timeouts_.body);
    }
}

bool TcpSocketServer::takeFrames(Connection* connection, bool& framesEnded) {
    channel::Frame frame;
    for (;;) {
        const auto status = connection->reader.next(frame);
        if (status == channel::FrameReader::Status::NeedMore) return true;
        if (status == channel::FrameReader::Status::BadHeader) {
            close(connection, "app channel: stream is not in frames, closing");
            return false;
        }
        framesEnded = true;
        if (status == channel::FrameReader::Status::Oversized) {
            console::printLine(QStringLiteral("app channel: dropped an oversized frame"));
            continue;
        }
        handleFrame(connection, frame);
        if (!isLive(connection)) return false;
    }
}

void TcpSocketServer::handleFrame(Connection* connection, const channel::Frame& frame) {
    const auto type = packetTypeFromByte(frame.type);
    if (!type) return;
    switch (*type) {
        case PacketType::Auth:
            return;  // the core proves itself once
        case PacketType::Logout:
            // The core ends the channel: those still waiting to prove
            // themselves go with it.
            door_->closeWaiting();
            close(connection, nullptr);
            return;
        default:
            if (TcpSocketServerDelegate* delegate = delegate_.load()) {
                delegate->handlePacket(QByteArray::fromStdString(frame.payload), *type);
            }
            return;
    }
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
    // Whatever is still queued goes out before the close.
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
    door_->closeListener();
    listening_ = false;
    if (clientSocket_) close(clientSocket_, nullptr);
}

void TcpSocketServer::resetForTesting() {
    door_->closeWaiting();
    door_->closeListener();
    listening_ = false;
    // What the door proved before is not taken any more.
    ++opening_;
    if (clientSocket_) close(clientSocket_, nullptr);
    linksMade_ = 0;
}

void TcpSocketServer::forget(Connection* connection) {
    if (clientSocket_ == connection) clientSocket_ = nullptr;
}

}  // namespace zantaro::shell
