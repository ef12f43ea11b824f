#include "account/loopback_answer_listener.h"

#include "shell/base/console.h"
#include "shell/core_link/loopback_gate.h"
#include "threads/executors.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <unistd.h>

#include <memory>
#include <utility>

namespace zantaro::account {
namespace {

// The page the browser shows; the text is ours alone. A taken answer still
// has its code exchanged and the service asked, either of which may fail:
// the page sends the user back to the window, which says how it ended.
QByteArray page(bool taken) {
    const QByteArray text = taken ? QByteArrayLiteral("Return to Zantaro to finish signing in: it says there whether "
                                                      "the sign-in went through. You may close this page.")
                                  : QByteArrayLiteral("The sign-in did not complete. You may close this page and "
                                                      "try again in Zantaro.");
    const QByteArray body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Zantaro</title></head><body><p>" +
                            text + "</p></body></html>";
    // 200 whatever the outcome: browsers show their own page, not this one,
    // for some short error replies.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
           "Connection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The end of a request head in what arrived so far, or -1.
qsizetype headEnd(const QByteArray& received) {
    const qsizetype crlf = received.indexOf("\r\n\r\n");
    if (crlf >= 0) return crlf;
    return received.indexOf("\n\n");
}

}  // namespace

LoopbackAnswerListener::LoopbackAnswerListener(Judge judge, QObject* parent)
    : QObject(parent), judge_(std::move(judge)) {
    // Called on the gate's thread, until the gate stopped (close() waits for
    // that): a connection is handed here queued, and closes with its holder
    // should this listener be gone by then.
    auto admit = [self = QPointer<LoopbackAnswerListener>(this)](int fd) {
        shell::LoopbackGate::keepAsUsual(fd);
        auto held = std::shared_ptr<int>(new int(fd), [](int* taken) {
            if (*taken >= 0) ::close(*taken);
            delete taken;
        });
        QMetaObject::invokeMethod(self.get(), [self, held] {
            if (self) self->take(std::exchange(*held, -1));
        }, Qt::QueuedConnection);
    };
    auto refused = [logged = refusalLogged_](const QString& line) {
        if (logged->exchange(true)) return;
        shell::console::printLine(QStringLiteral("[Google] ") + line + QStringLiteral(" (further ones are refused silently)"));
    };
    auto* gate = new shell::LoopbackGate(QStringLiteral("an answer to the sign-in"), net::Listener::SignInAnswer,
                                         std::move(admit), std::move(refused));
    gate->moveToThread(&executors::signInAnswerDoor());
    gate_ = gate;
}

LoopbackAnswerListener::~LoopbackAnswerListener() {
    close();
    if (gate_) gate_->deleteLater();
}

bool LoopbackAnswerListener::listenOnLoopback(shell::AvoidedPorts avoided) {
    // 127.0.0.1 only: the answer carries a code that must not reach the network.
    QString error;
    port_ = gate_ ? gate_->listen(0, error, avoided) : std::nullopt;
    return port_.has_value();
}

void LoopbackAnswerListener::close() {
    // Nothing is handed over once this returns; what is on its way is dropped.
    if (gate_) gate_->stop();
    port_.reset();
}

QString LoopbackAnswerListener::redirectUri() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort());
}

// One taken before the listener closed is answered all the same.
void LoopbackAnswerListener::take(int fd) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        delete socket;
        ::close(fd);
        return;
    }
    serve(socket);
}

void LoopbackAnswerListener::serve(QTcpSocket* socket) {
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    deadline->start(kRequestTime);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);

    auto received = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, deadline, received] {
        received->append(socket->readAll());
        const qsizetype end = headEnd(*received);
        if (end < 0 && received->size() <= kMostRequestHead) return;
        deadline->stop();
        if (end < 0 || end > kMostRequestHead) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        answer(socket, received->left(end));
    });
}

void LoopbackAnswerListener::answer(QTcpSocket* socket, const QByteArray& head) {
    const QList<QByteArray> words = head.left(head.indexOf('\n')).trimmed().split(' ');
    if (words.size() != 3 || words[0] != "GET" || !words[1].startsWith('/')) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    QVariantMap answer;
    const QUrlQuery query(QUrl::fromEncoded(words[1]).query(QUrl::FullyEncoded));
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) answer.insert(name, value);
    // The judge may close this listener; the socket answers all the same.
    const bool taken = judge_ && judge_(answer);
    socket->write(page(taken));
    socket->flush();
    socket->disconnectFromHost();
}

}  // namespace zantaro::account
