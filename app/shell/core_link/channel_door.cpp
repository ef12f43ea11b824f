#include "shell/core_link/channel_door.h"

#include "shell/base/console.h"
#include "shell/core_link/channel_frame.h"
#include "threads/executors.h"
#include "whose_client.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zantaro::shell {

namespace {

// Accepts per turn of the door's loop: under a crowd the listener is always
// readable, and the waiting connections' reads and deadlines need turns too.
constexpr int kAcceptsPerTurn = 64;
// Bytes read from one waiting connection per turn: a token is tiny, and a
// connection that streams anything else is judged by its first headers.
constexpr size_t kReadPerTurn = 16 * 1024;
// A pause before accepting again when the process has no descriptor left.
constexpr std::chrono::milliseconds kNoDescriptorPause{100};

// Whether the client has ended its side already (or reset): nothing is left
// to read but that end. The core's link stays open, so such a connection is
// not the core's, and a crowd that closes each connect as it makes it is
// refused at the cost of one call rather than a question to the kernel.
bool endedAlready(int fd) {
    char byte;
    const ssize_t peeked = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Sockets accepted from the listener inherit its lingering: a connection
// refused as it is accepted closes with a reset, owed nothing, and neither
// end keeps its socket through a closing handshake. One that is kept gets
// the ordinary close back.
void lingerNot(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

void lingerAsUsual(int fd) {
    const linger usual{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &usual, sizeof usual);
}

}  // namespace

ChannelDoor::Proven::~Proven() {
    if (descriptor >= 0) ::close(descriptor);
}

// One connection waiting for its token: its socket, its reader and its deadline.
class ChannelDoor::Waiting : public QObject {
public:
    Waiting(int descriptor, QObject* parent)
        : QObject(parent), readable(descriptor, QSocketNotifier::Read, this), deadline(this) {
        proven->descriptor = descriptor;
        deadline.setSingleShot(true);
    }
    int descriptor() const { return proven->descriptor; }

    QSocketNotifier readable;
    QTimer deadline;
    std::shared_ptr<Proven> proven = std::make_shared<Proven>();
};

ChannelDoor::ChannelDoor(TokenCheck checkToken, Handover handOver)
    : checkToken_(std::move(checkToken)),
      handOver_(std::move(handOver)),
      refusals_(
          "refused connections to the app channel",
          [](const std::string& line) { console::printLine(QString::fromStdString(line)); },
          [this](std::chrono::milliseconds delay, std::function<void()> call) {
              QTimer::singleShot(delay, this, std::move(call));
          }) {
    moveToThread(&executors::channelDoor());
}

// Waiting connections are its children: each closes with its Proven.
ChannelDoor::~ChannelDoor() {
    stopListening();
}

void ChannelDoor::onDoorThread(const std::function<void()>& work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

ChannelDoor::Timeouts ChannelDoor::timeouts() const {
    std::lock_guard lock(timeoutsMutex_);
    return timeouts_;
}

void ChannelDoor::setTimeouts(Timeouts timeouts) {
    std::lock_guard lock(timeoutsMutex_);
    timeouts_ = timeouts;
}

std::optional<quint16> ChannelDoor::open(quint16 port, QString& error) {
    std::optional<quint16> opened;
    onDoorThread([&] {
        stopListening();
        // Loopback only: the core is in this process, and nothing else may reach the channel.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd >= 0) lingerNot(fd);
        // Made as the core makes its listeners (listenExclusive): bound
        // without address reuse, which would let another socket that asks for
        // it bind beside this one and listen first; the option only once it
        // listens, for its connections to inherit.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, kBacklog) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            if (fd >= 0) ::close(fd);
            return;
        }
        const int reuse = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        listener_ = fd;
        accepting_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(accepting_, &QSocketNotifier::activated, this, &ChannelDoor::acceptSome);
        opened = ntohs(address.sin_port);
    });
    return opened;
}

void ChannelDoor::closeListener() {
    onDoorThread([this] { stopListening(); });
}

void ChannelDoor::closeWaiting() {
    QMetaObject::invokeMethod(this, [this] {
        while (!waiting_.isEmpty()) closeConnection(waiting_.first(), nullptr);
    });
}

void ChannelDoor::close() {
    onDoorThread([this] {
        closed_ = true;
        stopListening();
        while (!waiting_.isEmpty()) closeConnection(waiting_.first(), nullptr);
    });
}

void ChannelDoor::stopListening() {
    delete accepting_;
    accepting_ = nullptr;
    delete resume_;
    resume_ = nullptr;
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

void ChannelDoor::acceptSome() {
    for (int accepted = 0; accepted < kAcceptsPerTurn && listener_ >= 0; ++accepted) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            admit(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        // No descriptor left (or no memory): the clients wait in the backlog
        // while the listener rests a moment, rather than spin.
        refuse(QStringLiteral("app channel: cannot accept a connection now: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno))));
        accepting_->setEnabled(false);
        if (!resume_) {
            resume_ = new QTimer(this);
            resume_->setSingleShot(true);
            connect(resume_, &QTimer::timeout, this, [this] {
                if (accepting_) accepting_->setEnabled(true);
            });
        }
        resume_->start(kNoDescriptorPause);
        return;
    }
}

void ChannelDoor::admit(int fd) {
    // Each refusal is said before its close, which a waiting client sees.
    if (endedAlready(fd)) {
        refuse(QStringLiteral("app channel: a connection refused: it ended as it was accepted"));
        ::close(fd);
        return;
    }
    const auto verdict = net::whoseClient(net::Listener::AppChannel, fd);
    if (verdict.refusal) {
        refuse(QStringLiteral("app channel: a connection refused: ") + QString::fromStdString(*verdict.refusal));
        ::close(fd);
        return;
    }
    // Those waiting keep their places: a connection of the core among them
    // proves itself in its time.
    if (closed_ || waiting_.size() >= kMaxWaiting) {
        refuse(QStringLiteral("app channel: a connection refused: %1 others wait to prove themselves").arg(kMaxWaiting));
        ::close(fd);
        return;
    }
    lingerAsUsual(fd);
    auto* waiting = new Waiting(fd, this);
    waiting_.append(waiting);
    connect(&waiting->deadline, &QTimer::timeout, this,
            [this, waiting] { closeConnection(waiting, "app channel: no token in time, closing"); });
    waiting->deadline.start(timeouts().auth);
    connect(&waiting->readable, &QSocketNotifier::activated, this, [this, waiting] { readFrom(waiting); });
}

void ChannelDoor::readFrom(Waiting* waiting) {
    char buffer[4096];
    size_t taken = 0;
    while (taken < kReadPerTurn) {
        const ssize_t got = ::recv(waiting->descriptor(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            // It left before it proved itself.
            closeConnection(waiting, nullptr);
            return;
        }
        taken += static_cast<size_t>(got);
        auto& reader = waiting->proven->reader;
        reader.feed(std::string_view(buffer, static_cast<size_t>(got)));
        channel::Frame frame;
        for (;;) {
            const auto status = reader.next(frame);
            if (status == channel::FrameReader::Status::NeedMore) break;
            if (status == channel::FrameReader::Status::BadHeader) {
                closeConnection(waiting, "app channel: stream is not in frames, closing");
                return;
            }
            if (status == channel::FrameReader::Status::Oversized) {
                closeConnection(waiting, "app channel: oversized frame before the token, closing");
                return;
            }
            // Packets before the token are never passed on.
            if (frame.type == static_cast<uint8_t>(PacketType::Auth) && handleToken(waiting, frame.payload)) return;
        }
    }
}

bool ChannelDoor::handleToken(Waiting* waiting, const std::string& payload) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString token = decoder.decode(QByteArrayView(payload.data(), static_cast<qsizetype>(payload.size())));
    if (decoder.hasError()) return false;
    if (!checkToken_ || !checkToken_(token)) {
        const QByteArray refused = channel::encodeAuthReply(false);
        // A refusal the peer does not take is its loss: the socket is fresh.
        [[maybe_unused]] const auto sent = ::send(waiting->descriptor(), refused.constData(),
                                                  static_cast<size_t>(refused.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        closeConnection(waiting, "auth failed");
        return true;
    }
    auto proven = std::move(waiting->proven);
    retire(waiting);
    if (!closed_) handOver_(std::move(proven));
    return true;
}

void ChannelDoor::refuse(const QString& line) {
    RefusalLimits limits;
    limits.interval = timeouts().refusalLines;
    if (refusals_.take(limits)) console::printLine(line);
}

void ChannelDoor::closeConnection(Waiting* waiting, const char* reason) {
    // Lines of connections that never proved themselves come in floods.
    if (reason) refuse(QString::fromLatin1(reason));
    // The end goes out now (after a refusal written); the descriptor closes
    // with its Proven.
    ::shutdown(waiting->descriptor(), SHUT_RDWR);
    retire(waiting);
}

void ChannelDoor::retire(Waiting* waiting) {
    waiting_.removeOne(waiting);
    waiting->readable.setEnabled(false);
    waiting->deadline.stop();
    waiting->disconnect(this);
    waiting->readable.disconnect(this);
    waiting->deadline.disconnect(this);
    // Not at once: its notifier may be the one whose signal runs now.
    waiting->deleteLater();
}

}  // namespace zantaro::shell
