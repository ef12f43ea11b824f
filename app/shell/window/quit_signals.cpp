/*
 * Turns SIGINT and SIGTERM into an ordinary quit of the event loop. blockQuitSignals must run
 * first: a signal file descriptor only receives signals that are blocked, and an unblocked one
 * would take its default action and end the process at once. quitOnSignals then reads the blocked
 * signals from that descriptor on the thread that owns the notifier.
 */
#include "shell/window/quit_signals.h"

#include "shell/base/console.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

namespace zantaro::shell {
namespace {

sigset_t quitSignals() {
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGTERM);
    return watched;
}

}  // namespace

void blockQuitSignals() {
    const sigset_t watched = quitSignals();
    // Threads started after this inherit the mask, so no other thread can take the signals before
    // the descriptor does.
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
}

void quitOnSignals(QObject* parent) {
    const sigset_t watched = quitSignals();
    // Non-blocking, so the read loop below stops once the pending signals are drained instead of
    // blocking the event loop.
    const int fd = ::signalfd(-1, &watched, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        console::printLine(QStringLiteral("zantaro: cannot watch SIGINT and SIGTERM"));
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, parent);
    // The descriptor lives exactly as long as the notifier, which goes with `parent`.
    QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] {
        signalfd_siginfo info{};
        // One activation may carry several pending signals; each is logged and each calls quit.
        while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            console::printLine(QStringLiteral("zantaro: stopping on %1")
                                   .arg(info.ssi_signo == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
            QCoreApplication::quit();
        }
    });
}

}  // namespace zantaro::shell
