// The door of the app channel's listener: every connection to it is accepted
// and judged here, on a thread of its own (executors::channelDoor()), by its
// loopback gate, so a crowd of other accounts' connections costs the
// interface thread nothing, whatever its rate. A connection of any other
// process is closed as it is accepted. One of this process waits, on its own deadline, until its first
// packets prove this run's token; only then is it handed over. A connection
// that has not proved itself never displaces one that may still: past a few
// waiting, the newest is refused.
#pragma once

#include "zantaro/bounded_lines.h"
#include "zantaro/channel_frame.h"

#include "shell/core_link/loopback_gate.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QSocketNotifier;
class QTimer;

namespace zantaro::shell {

class ChannelDoor : public QObject {
    Q_OBJECT

public:
    // A frame before the token carries at most a token.
    static constexpr uint32_t kMaxBodyBeforeAuth = 3 + 256;
    // Connections that may still prove themselves at once; the core makes one
    // at a time.
    static constexpr qsizetype kMaxWaiting = 8;
    // Room for the core's connection behind a crowd that came in a burst.
    static constexpr int kBacklog = LoopbackGate::kBacklog;

    struct Timeouts {
        // From accepting a connection to its accepted token.
        std::chrono::milliseconds auth{2000};
        // Refusal lines: the first few of each such interval, then a count.
        std::chrono::milliseconds refusalLines{10'000};
    };

    // A connection that proved this run's token: its descriptor, and its
    // reader holding whatever came after the token. Closed with it unless
    // taken.
    struct Proven {
        int descriptor = -1;
        zantaro::channel::FrameReader reader{kMaxBodyBeforeAuth};
        ~Proven();
        int take() { return std::exchange(descriptor, -1); }
    };
    // Whether a token is this run's; asked on the door's thread.
    using TokenCheck = std::function<bool(const QString& token)>;
    // Takes a proven connection; called on the door's thread, it hands it on
    // queued.
    using Handover = std::function<void(std::shared_ptr<Proven>)>;

    // Made on any thread; it moves itself to the door's. `checkToken` and
    // `handOver` are called there until close() returned.
    ChannelDoor(TokenCheck checkToken, Handover handOver);
    ~ChannelDoor() override;

    // The calls below are made from another thread than the door's. All but
    // closeWaiting() wait for the door's thread and have taken effect when
    // they return.

    // Listens on 127.0.0.1:port (0 picks a free port outside `avoided`),
    // in place of what it listened on: the port listened on, or nothing
    // with why in `error`. Connections taken before stay.
    std::optional<quint16> open(quint16 port, QString& error, AvoidedPorts avoided = {});
    // The listener stops: the core's next connect finds nothing there.
    // Connections waiting for their token may still prove themselves.
    void closeListener();
    // Connections waiting for their token are closed. Without waiting: done
    // before any later call is.
    void closeWaiting();
    // Both, for good: nothing is handed over afterwards. Then deleteLater().
    void close();

    void setTimeouts(Timeouts timeouts);

private:
    class Waiting;

    // Runs `work` on the door's thread and waits for it.
    void onDoorThread(const std::function<void()>& work);
    Timeouts timeouts() const;

    // A connection the gate let through (one of this process's account).
    void admit(int descriptor);
    void readFrom(Waiting* waiting);
    // True when the token frame ended the connection's wait (proved, or refused).
    bool handleToken(Waiting* waiting, const std::string& payload);
    // The line of a connection refused or closed before it proved itself,
    // within the refusal lines' allowance.
    void refuse(const QString& line);
    void closeConnection(Waiting* waiting, const char* reason);
    // No longer waiting: out of the list, its notifier and deadline stopped.
    void retire(Waiting* waiting);

    TokenCheck checkToken_;
    Handover handOver_;
    // Its child: accepts and judges on the door's thread.
    LoopbackGate* gate_;
    QList<Waiting*> waiting_;
    bool closed_ = false;
    mutable std::mutex timeoutsMutex_;
    Timeouts timeouts_;
    BoundedLines refusals_;
};

}  // namespace zantaro::shell
