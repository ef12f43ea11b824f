// The local HTTP API's life, written once for every caller: the sign-in and
// the restore's completion start it on the saved port, the sign-out stops
// it; the API screen moves it to another port and the header to another
// address format. While the application runs the API's port is the user's:
// the core keeps it through a sign-out, and a move to another port has the
// new one before it lets the old one go. Where the new port cannot be had
// the old one goes on serving; where the API's port cannot be had at the
// address the user chose, it keeps its old sockets (serving where they lie
// within that address, else refusing) until the core can move it there,
// and nothing goes to a wider address. Where the API stands is the core's
// to say: this service follows the core's reports of every change (whoever
// made it: a start here, the core's own wait that ends, a format change)
// and keeps nothing of its own. One toast says what is in force and who
// holds the port when a wait begins, and one that it ended. Main thread;
// the core calls run in the ordered core-call queue.
#pragma once

#include "kit/base/kit_scheduler.h"
#include "shell/base/yes_no_hook.h"
#include "shell/core_link/szantaro_core.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace zantaro::shell {

class LocalApiService : public QObject {
    Q_OBJECT

public:
    static LocalApiService& shared();

    // From a move to its start: a burst of moves starts once.
    static constexpr double RestartDelaySeconds = 1.0;

    // Where the API serves after a start or a move.
    struct Outcome {
        bool started = false;    // it serves where it was asked to
        qint64 port = 0;         // where it serves now; 0 when it serves nowhere
        bool signedOut = false;  // nobody was signed in by then: nothing was started
        QString why;             // not started: why, with the port's holder, and what is in force
        SZantaroCore::HttpState state;  // as the core said right after the start
    };
    using Done = std::function<void(const Outcome&)>;

    // The sign-in and the restore's completion: the API on the saved port,
    // unless it already serves there; nothing for a signed-out user. From
    // any thread; the start is queued behind every core call before it (the
    // restore above all).
    void ensureServing();

    // Moves the API to `port` (the saved port when absent) at the address
    // format saved by then, `RestartDelaySeconds` later on `scheduler`; it
    // serves where it did meanwhile. A newer move replaces one whose start
    // has not come yet; every waiting `done` then hears the newest move's
    // outcome. The saved port changes only once the API serves the new one.
    void move(std::optional<qint64> port, kit::KitScheduler& scheduler, Done done = {});

    // The sign-out's stop, on the caller's thread: the sign-out runs it among
    // its core calls, in their order. A start queued before it finds nobody
    // signed in and starts nothing.
    void stop();

    // How to tell whether a user is signed in, asked before every start (from
    // any thread). The account's store, which keeps the sign-in, hands it
    // over as it comes up; until then nobody is.
    void setSignInCheck(std::function<bool()> signedIn) { signedIn_.set(std::move(signedIn)); }

    // The core's report of where the API stands (the app channel's, or a
    // read made after a start); one older than what is known is dropped.
    // Tells the screens, and the user once when a wait begins (it does not
    // serve where it was asked to, or its port waits to move) and once when
    // that wait ends.
    void follow(const SZantaroCore::HttpState& state);
    // Where the API stands, as the core last said.
    const SZantaroCore::HttpState& state() const { return state_; }

    // The port the API serves on; the saved one while it serves nowhere.
    qint64 lastGoodPort() const;
    // Why the API does not serve where it was last asked to, with the
    // port's holder and what is in force; empty while it does.
    QString notServing() const { return notServingText(state_); }
    static QString notServingText(const SZantaroCore::HttpState& state);
    // Whether a move is on its way: a screen that shows the port leaves the
    // field to the move's outcome meanwhile.
    bool moving() const { return pendingScheduler_ != nullptr || !waiting_.empty(); }

    // Whether the core's own report of a failed start is told by this
    // service: always, through the state the core reports with it.
    bool reportsStartErrors() const { return true; }

    void resetForTesting();

signals:
    // The API started (or failed to) after a move or a sign-in's start.
    void served(const zantaro::shell::LocalApiService::Outcome& outcome);
    // Where the API stands changed, whoever changed it.
    void stateChanged();

private:
    LocalApiService() = default;

    static qint64 savedPort();
    bool signedIn() const { return signedIn_(); }
    // A start on `port`, on the core-call thread, and where the API serves
    // after it. `askTheCore`: even where this process started it on that
    // port last (a move at a new address format, which the core made).
    Outcome startOn(qint64 port, bool askTheCore);
    void startMove(quint64 generation);
    void finishMove(const Outcome& outcome, quint64 generation);
    void tellWaiting(const Outcome& outcome);

    SZantaroCore::HttpState state_;
    // The state whose wait was last toasted; a report of the same wait, in
    // other words or not, says nothing more, and its end is said.
    std::optional<SZantaroCore::HttpState> told_;
    // The burst of moves under way: its generation, its pending start and
    // who waits for it.
    quint64 generation_ = 0;
    std::optional<qint64> pendingPort_;
    kit::KitScheduler* pendingScheduler_ = nullptr;
    kit::KitScheduler::Ticket pendingStart_ = 0;
    std::vector<Done> waiting_;
    YesNoHook signedIn_;
};

}  // namespace zantaro::shell
