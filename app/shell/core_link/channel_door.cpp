#include "shell/core_link/channel_door.h"

#include "shell/base/console.h"
#include "shell/core_link/channel_frame.h"
#include "shell/core_link/loopback_gate.h"
#include "threads/executors.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zantaro::shell {

namespace {

// Bytes read from one waiting connection per turn: a token is tiny, and a
// connection that streams anything else is judged by its first headers.
constexpr size_t kReadPerTurn = 16 * 1024;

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
      gate_(new LoopbackGate(
          QStringLiteral("app channel"), net::Listener::AppChannel, [this](int fd) { admit(fd); },
          [this](const QString& line) { refuse(line); }, this)),
      refusals_(
          "refused connections to the app channel",
          [](const std::string& line) { console::printLine(QString::fromStdString(line)); },
          [this](std::chrono::milliseconds delay, std::function<void()> call) {
              QTimer::singleShot(delay, this, std::move(call));
          }) {
    moveToThread(&executors::channelDoor());
}

// Waiting connections are its children: each closes with its Proven; the
// gate, its child too, stops listening.
ChannelDoor::~ChannelDoor() = default;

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

std::optional<quint16> ChannelDoor::open(quint16 port, QString& error, AvoidedPorts avoided) {
    std::optional<quint16> opened;
    // Loopback only: the core is in this process, and nothing else may reach the channel.
    onDoorThread([&] { opened = gate_->listen(port, error, avoided); });
    return opened;
}

void ChannelDoor::closeListener() {
    onDoorThread([this] { gate_->stop(); });
}

void ChannelDoor::closeWaiting() {
    QMetaObject::invokeMethod(this, [this] {
        while (!waiting_.isEmpty()) closeConnection(waiting_.first(), nullptr);
    });
}

void ChannelDoor::close() {
    onDoorThread([this] {
        closed_ = true;
        gate_->stop();
        while (!waiting_.isEmpty()) closeConnection(waiting_.first(), nullptr);
    });
}

void ChannelDoor::admit(int fd) {
    // Those waiting keep their places: a connection of the core among them
    // proves itself in its time.
    if (closed_ || waiting_.size() >= kMaxWaiting) {
        refuse(QStringLiteral("app channel: a connection refused: %1 others wait to prove themselves").arg(kMaxWaiting));
        ::close(fd);
        return;
    }
    LoopbackGate::keepAsUsual(fd);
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
