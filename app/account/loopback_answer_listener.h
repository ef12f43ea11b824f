// The loopback listener a browser brings a sign-in's answer back to: HTTP
// GET requests on 127.0.0.1 whose query is the answer. Every account of the
// machine can learn its port (what listens is no secret), so only
// connections from sockets of the account this process runs under are
// served; another account's is reset at once, unanswered, and the listener
// waits on for the browser's. They are accepted and judged on a thread of
// their own (a loopback gate, as the app channel's door), so another
// account's flood of connects neither holds up the window nor keeps the
// browser's answer waiting; the few of the user's are served here.
#pragma once

#include "shell/core_link/loopback_port_pick.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

namespace zantaro::shell {
class LoopbackGate;
}

namespace zantaro::account {

class LoopbackAnswerListener : public QObject {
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
    ~LoopbackAnswerListener() override;

    // Listens on 127.0.0.1, at a port of the system's choosing outside
    // `avoided` (the ports the core takes).
    bool listenOnLoopback(shell::AvoidedPorts avoided = {});
    // Listens no more; connections already taken are still answered.
    void close();
    bool isListening() const { return port_.has_value(); }
    quint16 serverPort() const { return port_.value_or(0); }
    // Where the provider sends the browser: "http://127.0.0.1:<port>/".
    QString redirectUri() const;

private:
    // A connection of the user's the gate let through.
    void take(int descriptor);
    // Reads the request head as it arrives, then answers it.
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& head);

    Judge judge_;
    // On the sign-in's door thread; deleted there.
    QPointer<shell::LoopbackGate> gate_;
    std::optional<quint16> port_;
    // A flood of another account's connections leaves one line in the log
    // (written from the gate's thread).
    std::shared_ptr<std::atomic<bool>> refusalLogged_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace zantaro::account
