#include "account/loopback_answer_listener.h"

#include "shell/base/console.h"
#include "socket_owner.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>

namespace zantaro::account {
namespace {

namespace ip = boost::asio::ip;

// A socket address the kernel gives, as an endpoint; none when it gives none.
template <typename Call>
std::optional<ip::tcp::endpoint> endpointOf(int descriptor, Call call) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (call(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 || length > sizeof address) {
        return std::nullopt;
    }
    ip::tcp::endpoint endpoint;
    std::memcpy(endpoint.data(), &address, length);
    endpoint.resize(length);
    return endpoint;
}

// Why the connection on `descriptor` is not served: its client is not a
// socket of this process's account, or its ends cannot be told.
std::optional<std::string> refusalOf(int descriptor) {
    const auto local = endpointOf(descriptor, ::getsockname);
    const auto remote = endpointOf(descriptor, ::getpeername);
    if (!local || !remote) return "the connection's addresses could not be read";
    return net::notOwnAccountsClient(*local, *remote);
}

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
    : QTcpServer(parent), judge_(std::move(judge)) {}

bool LoopbackAnswerListener::listenOnLoopback() {
    // 127.0.0.1 only: the answer carries a code that must not reach the network.
    return listen(QHostAddress(QHostAddress::LocalHost), 0);
}

QString LoopbackAnswerListener::redirectUri() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort());
}

void LoopbackAnswerListener::incomingConnection(qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
    if (const auto refused = refusalOf(fd)) {
        if (!refusalLogged_) {
            refusalLogged_ = true;
            shell::console::printLine(QStringLiteral("[Google] an answer to the sign-in was refused (further ones "
                                                     "are refused silently): ") +
                                      QString::fromStdString(*refused));
        }
        ::close(fd);
        return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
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
