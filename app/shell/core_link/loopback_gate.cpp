#include "shell/core_link/loopback_gate.h"

#include "port_reuse.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace zantaro::shell {

namespace {

// Accepts per turn of the gate's loop: under a crowd the listener is always
// readable, and the owner's connections need turns too.
constexpr int kAcceptsPerTurn = 64;
// A pause before accepting again when the process has no descriptor left.
constexpr std::chrono::milliseconds kNoDescriptorPause{100};

// Whether the client has ended its side already (or reset): nothing is left
// to read but that end. Every connection the owners wait for stays open
// until it is answered, so such a connection is none of theirs, and a crowd
// that closes each connect as it makes it is refused at the cost of one
// call rather than a question to the kernel.
bool endedAlready(int fd) {
    char byte;
    const ssize_t peeked = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Sockets accepted from the listener inherit its lingering: a connection
// refused as it is accepted closes with a reset, owed nothing.
void lingerNot(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

}  // namespace

LoopbackGate::LoopbackGate(QString name, net::Listener judge, Admit admit, Refused refused, QObject* parent)
    : QObject(parent), name_(std::move(name)), judge_(judge), admit_(std::move(admit)), refused_(std::move(refused)) {}

LoopbackGate::~LoopbackGate() {
    stopListening();
}

void LoopbackGate::keepAsUsual(int fd) {
    const linger usual{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &usual, sizeof usual);
    // What it leaves closing on the port (TIME_WAIT) takes the option from
    // it, and lets the listener bind its port again (listen's retry).
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &reuse, sizeof reuse);
}

void LoopbackGate::onOwnThread(const std::function<void()>& work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

std::optional<quint16> LoopbackGate::listen(quint16 port, QString& error, AvoidedPorts avoided) {
    std::optional<quint16> opened;
    onOwnThread([&] {
        stopListening();
        // Loopback only: nothing of the network may reach what stands behind a gate.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool picked = port == 0;
        const int fd =
            picked ? bindLoopbackOutside(avoided) : ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        lingerNot(fd);
        // Held as the core holds its ports: no socket of any account binds
        // beside it, listens there or shares its clients; its own fixed port
        // again passes the connections it left closing there (keepAsUsual).
        int failed = picked ? 0 : net::bindPastClosing(fd, reinterpret_cast<const sockaddr*>(&address), length);
        if (!failed) failed = net::listenPastClosing(fd, kBacklog);
        if (!failed && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) failed = errno;
        if (failed) {
            error = QString::fromLocal8Bit(std::strerror(failed));
            ::close(fd);
            return;
        }
        // The option only once it listens, for its connections to inherit: on
        // a socket that is only bound it would let another socket that asks
        // for it bind beside this one and listen first.
        const int reuse = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        listener_ = fd;
        accepting_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(accepting_, &QSocketNotifier::activated, this, &LoopbackGate::acceptSome);
        opened = ntohs(address.sin_port);
    });
    return opened;
}

void LoopbackGate::stop() {
    onOwnThread([this] { stopListening(); });
}

void LoopbackGate::stopListening() {
    delete accepting_;
    accepting_ = nullptr;
    delete resume_;
    resume_ = nullptr;
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

void LoopbackGate::acceptSome() {
    for (int accepted = 0; accepted < kAcceptsPerTurn && listener_ >= 0; ++accepted) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            judge(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        // No descriptor left (or no memory): the clients wait in the backlog
        // while the listener rests a moment, rather than spin.
        refused_(QStringLiteral("%1: cannot accept a connection now: %2")
                     .arg(name_, QString::fromLocal8Bit(std::strerror(errno))));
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

void LoopbackGate::judge(int fd) {
    // Each refusal is said before its close, which a waiting client sees.
    if (endedAlready(fd)) {
        refused_(name_ + QStringLiteral(": a connection refused: it ended as it was accepted"));
        ::close(fd);
        return;
    }
    const auto verdict = net::whoseClient(judge_, fd);
    if (verdict.refusal) {
        refused_(name_ + QStringLiteral(": a connection refused: ") + QString::fromStdString(*verdict.refusal));
        ::close(fd);
        return;
    }
    admit_(fd);
}

}  // namespace zantaro::shell
