// The loopback listener a browser brings a sign-in's answer back to: HTTP
// GET requests on 127.0.0.1 whose query is the answer. Every account of the
// machine can learn its port (what listens is no secret), so only
// connections from sockets of the account this process runs under are
// served; another account's is closed at once, unanswered, and the
// listener waits on for the browser's.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <QVariantMap>

#include <chrono>
#include <functional>

class QTcpSocket;

namespace zantaro::account {

class LoopbackAnswerListener : public QTcpServer {
    Q_OBJECT

public:
    // Whether an answer (the request's query, each name with its decoded
    // value) was taken: its page says the sign-in goes on, or that it did not
    // complete.
    using Judge = std::function<bool(const QVariantMap& answer)>;

    // A request head longer than this is no browser's answer.
    static constexpr qsizetype kMostRequestHead = 16 * 1024;
    // How long a connection may take to send its request.
    static constexpr std::chrono::seconds kRequestTime{10};

    explicit LoopbackAnswerListener(Judge judge, QObject* parent = nullptr);

    // Listens on 127.0.0.1, at a port of the system's choosing.
    bool listenOnLoopback();
    // Where the provider sends the browser: "http://127.0.0.1:<port>/".
    QString redirectUri() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    // Reads the request head as it arrives, then answers it.
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& head);

    Judge judge_;
    // A flood of another account's connections leaves one line in the log.
    bool refusalLogged_ = false;
};

}  // namespace zantaro::account
