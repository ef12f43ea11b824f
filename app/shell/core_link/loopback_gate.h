// The gate of a listener on 127.0.0.1 that serves only the user's own
// sockets (whose_client.h): every connection is accepted and judged on the
// gate's thread, a few dozen a turn, so another account's crowd of
// connections, at any rate, costs the interface thread nothing and never
// keeps the connections the owner waits for out of its turns. A connection
// of another account, or one that ended as it was accepted, is reset at once
// (SO_LINGER 0, inherited from the listener): neither end keeps a socket
// through a closing handshake. One that passes is handed to the owner, still
// set to reset; keepAsUsual() gives it the ordinary close back. The app
// channel's door and the Google sign-in's answer listener stand behind one.
#pragma once

#include "shell/core_link/loopback_port_pick.h"
#include "whose_client.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace zantaro::shell {

class LoopbackGate : public QObject {
    Q_OBJECT

public:
    // Room for a connection the owner waits for behind a crowd that came in
    // a burst: past a full backlog the kernel drops a connect, which its
    // client then makes again.
    static constexpr int kBacklog = 1024;

    // A connection that passed; the owner takes the descriptor. On the
    // gate's thread.
    using Admit = std::function<void(int descriptor)>;
    // The line of a connection refused, or of a pause in accepting, for the
    // owner's log. On the gate's thread.
    using Refused = std::function<void(const QString& line)>;

    // `name` begins each line ("app channel"); `judge` is the listener whose
    // column of whose_client.h decides.
    LoopbackGate(QString name, net::Listener judge, Admit admit, Refused refused, QObject* parent = nullptr);
    ~LoopbackGate() override;

    // Both run on the gate's thread, waiting for it when called from another.
    // Listens on 127.0.0.1:port (0 picks a free port outside `avoided`), in
    // place of what it listened on: the port, or nothing with why in `error`.
    std::optional<quint16> listen(quint16 port, QString& error, AvoidedPorts avoided = {});
    // Stops listening: nothing is admitted afterwards.
    void stop();

    // An admitted connection the owner keeps closes as sockets usually do.
    static void keepAsUsual(int descriptor);

private:
    void onOwnThread(const std::function<void()>& work);
    void acceptSome();
    void judge(int descriptor);
    void stopListening();

    const QString name_;
    const net::Listener judge_;
    Admit admit_;
    Refused refused_;
    int listener_ = -1;
    QSocketNotifier* accepting_ = nullptr;
    // Accepting again after the process ran out of descriptors.
    QTimer* resume_ = nullptr;
};

}  // namespace zantaro::shell
