// The busy-port confirmation behind the popup: which program holds the port
// (its name and PID) and, once the user agrees, ending that very program
// (never another that has taken its PID since) and checking that the port is
// free. A port no program listens on is the system's for a while (an
// outgoing connection's): nothing is offered to end, the port is tried again
// and the forward waits for it. Another account's program is named as
// such; where this process may not end it, nothing is offered to end
// either, and the forward waits for the port. A port at an address the
// machine does not have now (a network the computer left) is said so: no
// program holds it, and none is offered to end. A port kept for a saved
// forward that waits for it is offered for replacing that forward. Looking
// up and ending run on a worker thread; the outcome comes back on the main
// thread. This process is never a target.
#pragma once

#include "home/program_end.h"

#include "service/models/forward_models.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace zantaro::home {

// The port tools the confirmation uses; the core's and the system's by default.
struct PortTools {
    // The one process listening on the port; 0 when there is none or several.
    std::function<int64_t(int64_t port)> pidByPort;
    std::function<EndOutcome(const ProgramId& program)> endProgram;
    // Whether this process may signal the program at all.
    std::function<bool(const ProgramId& program)> mayEnd;
    // Whether a forward can take the port now (no program listens there).
    std::function<bool(int64_t port)> portIsFree;
    // The saved forward that waits for the port, if any.
    std::function<std::optional<models::WaitingForwardModel>(int64_t port)> waitingAt;
    // Why no port can be had at the address the format names while the
    // machine lacks it ("198.51.100.254 is not one of this machine's
    // addresses now"); empty while it has it.
    std::function<QString()> addressMissing;
    int64_t ownPid = 0;

    static PortTools core();
};

// The program's whole name, as a busy port's holder is named, or empty.
QString programName(int64_t pid);

// Why no port can be had under `format` ("198.51.100.254:%d") while the
// machine lacks its address, as the core says it; empty while it has it
// (or the format names no address literally).
QString formatAddressMissing(const QString& format);

class BusyPortModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the main window's model")

    Q_PROPERTY(qint64 port READ port NOTIFY changed)
    // The card's question and its confirm button, for what it offers.
    Q_PROPERTY(QString question READ question NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    // Who holds the port, in words: while looking, that it is being looked up.
    Q_PROPERTY(QString holderText READ holderText NOTIFY changed)
    // A program other than this one holds the port: "Yes" may end it.
    Q_PROPERTY(bool canEnd READ canEnd NOTIFY changed)
    // The lookup has not answered yet.
    Q_PROPERTY(bool working READ working NOTIFY changed)

public:
    // What "Yes" does.
    enum class Offer {
        nothing,         // still looking, or this application holds the port: nothing to end
        endProgram,      // end the program that listens on the port
        waitForPort,     // no program listens: the system holds the port for a while
        waitForHolder,   // a program this process may not end (another account's) holds it
        waitForAddress,  // the machine lacks the format's address: nobody holds the port
        replaceWaiting,  // end the saved forward that waits for the port
    };

    explicit BusyPortModel(PortTools tools, QObject* parent = nullptr);

    qint64 port() const { return port_; }
    Offer offer() const { return offer_; }
    QString question() const;
    QString confirmTitle() const;
    QString holderText() const { return holderText_; }
    bool canEnd() const;
    bool working() const { return looking_; }
    // The request (a forward waiting for the port) the card was opened for.
    const QString& requestId() const { return requestId_; }

    // Finds who holds `port`; the text says so when the answer comes.
    void inspect(int64_t port, const QString& requestId = {});
    // Ends the holder found by `inspect`; `finished` tells how it went. A
    // refusal (no holder, this process) finishes at once with the reason;
    // while the lookup has not answered nothing happens: the user has not
    // seen whom they would end. False in that case.
    Q_INVOKABLE bool confirm();

signals:
    void changed();
    // One ending's outcome, with the port and request it was for (a newer
    // card may be open for another port by then). `programGone`: the
    // approved program no longer runs (ended, or gone before), so the
    // forward may go on once the port is free.
    void finished(bool freed, const QString& message, qint64 port, const QString& requestId, bool programGone);

private:
    struct Holder {
        ProgramId program;
        QString name;
        // The account's name when it is not this process's account.
        QString otherAccount;
        bool mayEnd = false;
    };
    // What the lookup found: the program, or the address missing.
    struct Found {
        std::optional<Holder> holder;
        QString addressMissing;
    };
    void onInspected(uint64_t generation, Found found);
    static QString describe(const Holder& holder);
    // As describe, saying whose it is when it is another account's.
    static QString describeWithAccount(const Holder& holder);

    PortTools tools_;
    int64_t port_ = 0;
    QString requestId_;
    std::optional<Holder> holder_;
    Offer offer_ = Offer::nothing;
    QString holderText_;
    bool looking_ = false;
    // The port whose holder is being ended, if any.
    std::optional<int64_t> ending_;
    uint64_t generation_ = 0;
};

}  // namespace zantaro::home
