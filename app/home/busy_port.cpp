/*
 * Finds out which program holds a port and, once the user confirms, ends it and checks whether the
 * port is free, for a popup card. `inspect` records the port and request and bumps `generation_`.
 * It then answers at once from a saved waiting forward, or runs the lookup through `offMainThread`
 * and lets `onInspected` choose an `Offer` and its text. `onInspected` ignores any answer whose
 * generation is no longer current. `confirm` copies the holder, port and request, marks `ending_`,
 * then runs `endProgram` and `portIsFree` on the pool and reports through `finished`.
 * `PortTools::core` binds each tool to the core, the system or the settings.
 */
#include "home/busy_port.h"

#include "shell/core_link/szantaro_core.h"
#include "shell/settings/app_setting.h"
#include "shell/state/szantaro_state.h"
#include "threads/executors.h"

#include "machine_address.h"
#include "port_listeners.h"

#include <boost/asio/ip/address.hpp>

#include <QCoreApplication>
#include <QPointer>

#include <unistd.h>

namespace zantaro::home {
namespace {

// Runs `work` on the pool and `done` with its result on the main thread,
// unless `owner` has gone by then.
template <class Work, class Done>
void offMainThread(QObject* owner, Work work, Done done) {
    // The guard turns null once `owner` is destroyed; the work itself still runs, but its result
    // is then dropped.
    QPointer<QObject> guard(owner);
    executors::shortJobs().start([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        // Posting to the application object with a queued connection runs `done` from the main
        // thread's event loop, never on the pool thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                // Checked at delivery time, so an owner destroyed while the work ran gets no call.
                if (guard) done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace

// The lambdas hold a reference to the shared core. `ownPid` lets `onInspected` recognise this
// process among the holders.
PortTools PortTools::core() {
    auto& core = shell::SZantaroCore::shared();
    return {[&core](int64_t port) { return core.pidByPort(port); },
            [](const ProgramId& program) { return home::endProgram(program); },
            [](const ProgramId& program) { return home::mayEnd(program); },
            [&core](int64_t port) { return core.checkFreePort(port); },
            [](int64_t port) { return shell::SZantaroState::shared().waitingAt(port); },
            [] { return formatAddressMissing(shell::AppSetting::shared().ipFormat()); },
            QCoreApplication::applicationPid()};
}

QString formatAddressMissing(const QString& format) {
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address(format.section(QLatin1Char(':'), 0, 0).toStdString(), error);
    // A parse failure and an address present on the machine both give empty text, so only a
    // literal the machine lacks yields a reason.
    if (error || net::addressOnThisMachine(address)) return {};
    return QString::fromStdString(net::addressMissingCause(address));
}

QString programName(int64_t pid) {
    // `pidByPort` gives 0 when there is no single holder, so such a pid has no name.
    if (pid <= 0) return {};
    // Whole, as the core names a port's holder.
    return QString::fromStdString(net::programName(pid));
}

BusyPortModel::BusyPortModel(PortTools tools, QObject* parent) : QObject(parent), tools_(std::move(tools)) {}

bool BusyPortModel::canEnd() const {
    // An ending in flight for this same port hides "Yes". One for an earlier port does not.
    return offer_ == Offer::endProgram && ending_ != port_;
}

QString BusyPortModel::question() const {
    switch (offer_) {
        case Offer::waitForPort:
            return QStringLiteral("Port %1 is in use by the system for a while.").arg(port_);
        case Offer::waitForAddress:
            return QStringLiteral("Port %1 cannot be had at this address now.").arg(port_);
        case Offer::waitForHolder:
            return QStringLiteral("Port %1 is held by a program this application may not end.").arg(port_);
        case Offer::replaceWaiting:
            return QStringLiteral("Do you want to replace the saved forward that waits for this port?");
        case Offer::nothing:
        case Offer::endProgram:
            break;
    }
    // Both `endProgram` and `nothing` fall through to this question.
    return QStringLiteral("Do you want to disable the program currently using this port?");
}

QString BusyPortModel::confirmTitle() const {
    switch (offer_) {
        case Offer::waitForPort:
        case Offer::waitForAddress:
        case Offer::waitForHolder:
            return QStringLiteral("OK");
        case Offer::replaceWaiting:
            return QStringLiteral("Replace");
        case Offer::nothing:
        case Offer::endProgram:
            break;
    }
    // `endProgram` and `nothing` both get "Yes".
    return QStringLiteral("Yes");
}

QString BusyPortModel::describe(const Holder& holder) {
    // A holder named "server" with PID 4242 reads "server (PID 4242)". With an empty name it reads
    // "an unknown program (PID 4242)".
    const QString name = holder.name.isEmpty() ? QStringLiteral("an unknown program") : holder.name;
    return QStringLiteral("%1 (PID %2)").arg(name).arg(holder.program.pid);
}

QString BusyPortModel::describeWithAccount(const Holder& holder) {
    if (holder.otherAccount.isEmpty()) return describe(holder);
    // For example, "server (PID 4242), a program of another account (admin)".
    return QStringLiteral("%1, a program of another account (%2)").arg(describe(holder), holder.otherAccount);
}

void BusyPortModel::inspect(int64_t port, const QString& requestId) {
    port_ = port;
    requestId_ = requestId;
    // The old holder and a fresh generation are set before anything else. `onInspected` then drops
    // an answer that belongs to an earlier `inspect`.
    holder_.reset();
    const uint64_t generation = ++generation_;
    // Without a `waitingAt` tool, this branch is skipped and the lookup runs.
    if (const auto waiting = tools_.waitingAt ? tools_.waitingAt(port) : std::nullopt) {
        // The core named the holder when the forward began to wait.
        offer_ = Offer::replaceWaiting;
        // No holder is kept, so `canEnd` is false. `confirm` then takes its non-ending path and
        // sends this text through `finished`.
        looking_ = false;
        holderText_ = shell::SZantaroState::keptText(*waiting) + QStringLiteral(".");
        emit changed();
        return;
    }
    offer_ = Offer::nothing;
    holderText_ = QStringLiteral("Looking up the program that holds port %1…").arg(port);
    looking_ = true;
    emit changed();
    // The tools are copied so that the worker lambda holds its own `std::function`s rather than
    // reaching into `this`.
    auto lookup = tools_.pidByPort;
    auto addressMissing = tools_.addressMissing;
    auto mayEnd = tools_.mayEnd;
    offMainThread(
        this,
        [lookup, addressMissing, mayEnd, port]() -> Found {
            // No program holds a port where the machine has no address.
            if (QString missing = addressMissing ? addressMissing() : QString(); !missing.isEmpty()) {
                return {std::nullopt, std::move(missing)};
            }
            const int64_t pid = lookup(port);
            const auto program = ProgramId::running(pid);
            // An empty `ProgramId` gives a `Found` with neither holder nor address text, which
            // `onInspected` turns into `waitForPort`.
            if (!program) return {};
            Holder holder{*program, programName(pid), {}, false};
            // An account is named only when it differs from this process's effective user.
            if (const auto account = accountOf(*program); account && *account != ::geteuid()) {
                holder.otherAccount = QString::fromStdString(net::accountName(*account));
            }
            // Without a `mayEnd` tool, every holder counts as endable.
            holder.mayEnd = !mayEnd || mayEnd(*program);
            return {std::move(holder), {}};
        },
        [this, generation](Found found) { onInspected(generation, std::move(found)); });
}

void BusyPortModel::onInspected(uint64_t generation, Found found) {
    if (generation != generation_) return;  // a newer card asked since
    holder_ = std::move(found.holder);
    looking_ = false;
    // The cases are tried in order: missing address, no holder, this process, a holder that may
    // not be ended, and finally one that may be ended.
    if (!found.addressMissing.isEmpty()) {
        offer_ = Offer::waitForAddress;
        holderText_ = QStringLiteral(
                          "%1. The port is tried again, and the forward goes on once the address is back; or "
                          "choose another address in the header.")
                          .arg(found.addressMissing);
    } else if (!holder_) {
        // An outgoing connection's port, or another account's program: not
        // for this user to end, and let go of in a while.
        offer_ = Offer::waitForPort;
        holderText_ = QStringLiteral(
                          "No program of yours listens on port %1: an outgoing connection or another account holds "
                          "it. The port is tried again, and the forward goes on once it is free.")
                          .arg(port_);
    } else if (holder_->program.pid == tools_.ownPid) {
        offer_ = Offer::nothing;
        holderText_ = QStringLiteral("Port %1 is used by this application itself; it cannot be ended here.").arg(port_);
    } else if (!holder_->mayEnd) {
        offer_ = Offer::waitForHolder;
        holderText_ = QStringLiteral(
                          "Port %1 is used by %2, which this application may not end. The port is tried again, and "
                          "the forward goes on once it is free.")
                          .arg(port_)
                          .arg(describeWithAccount(*holder_));
    } else {
        offer_ = Offer::endProgram;
        holderText_ = QStringLiteral("Port %1 is used by %2.").arg(port_).arg(describeWithAccount(*holder_));
    }
    emit changed();
}

bool BusyPortModel::confirm() {
    // Until the lookup answers, nothing is emitted and false is returned.
    if (looking_) return false;
    if (!canEnd()) {
        // Each refusal reason (waiting, own process, replace) reaches the caller as `holderText_`,
        // with `freed` and `programGone` false.
        const QString why = holderText_.isEmpty() ? QStringLiteral("Port %1 was not freed.").arg(port_) : holderText_;
        emit finished(false, why, port_, requestId_, false);
        return true;
    }
    // The ending keeps what it was approved for: a later card for another
    // port changes none of it.
    const Holder holder = *holder_;
    const int64_t port = port_;
    const QString requestId = requestId_;
    // `canEnd` turns false for this port until the answer arrives, so a second "Yes" cannot start
    // a second ending.
    ending_ = port;
    emit changed();
    auto end = tools_.endProgram;
    auto isFree = tools_.portIsFree;
    offMainThread(
        this,
        [end, isFree, holder, port] {
            const EndOutcome outcome = end(holder.program);
            return std::make_pair(outcome, isFree(port));
        },
        [this, holder, port, requestId](std::pair<EndOutcome, bool> result) {
            // The flag is cleared only when it still names this port. A later ending for another
            // port keeps its own mark.
            if (ending_ == port) ending_.reset();
            emit changed();
            const auto [outcome, free] = result;
            const QString who = describe(holder);
            QString message;
            switch (outcome) {
                case EndOutcome::ended:
                    message = free ? QStringLiteral("%1 was ended; port %2 is free.").arg(who).arg(port)
                                   : QStringLiteral("%1 was ended, but another program still listens on port %2.")
                                         .arg(who)
                                         .arg(port);
                    break;
                case EndOutcome::gone:
                    message = free ? QStringLiteral("%1 had already ended; port %2 is free.").arg(who).arg(port)
                                   : QStringLiteral("%1 had already ended, but another program listens on port %2 now.")
                                         .arg(who)
                                         .arg(port);
                    break;
                case EndOutcome::replaced:
                    message = QStringLiteral(
                                  "%1 had already ended and its PID now belongs to another program; nothing "
                                  "was ended. Port %2 is %3.")
                                  .arg(who)
                                  .arg(port)
                                  .arg(free ? QStringLiteral("free") : QStringLiteral("still in use"));
                    break;
                case EndOutcome::refused:
                    message = QStringLiteral("%1 could not be ended; port %2 is still in use.").arg(who).arg(port);
                    break;
            }
            // `freed` requires both a free port and a program that was not refused. `programGone`
            // is true for `ended`, `gone` and `replaced`, since in each the approved program no
            // longer runs.
            emit finished(free && outcome != EndOutcome::refused, message, port, requestId,
                          outcome != EndOutcome::refused);
        });
    return true;
}

}  // namespace zantaro::home
