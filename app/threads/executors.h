// Every thread the application runs work on besides its interface thread,
// named once: what runs on each, how many threads it has and why it is a
// pool of its own. docs/threads.md maps them beside the interface thread,
// the core's threads and what crosses between them. Whatever a job leaves
// for the interface comes back to it queued (runOnMainThread, a queued
// signal, a Single's delivery); no job touches a QObject of the interface
// thread.
#pragma once

#include <QThread>
#include <QThreadPool>

namespace zantaro::executors {

// Short jobs off the interface thread: file reads (the reply cache, the API
// history, the guide's sample replies), the core's quick reads (its list of
// forwards), the /proc scan behind a busy port, an update archive's
// unpacking, a list forward's tally; the driver of a port test, which
// waits while coreTests runs its pages; the proxy login's password read
// before the window shows, for the settings screen and again while the
// keyring does not answer (each read waits one keyring limit at most); and,
// on a kernel without pidfds, the wait for a link opener to end, which
// holds its thread as long as the opener runs (a foreground browser's whole
// run). Qt's global pool, one thread per core.
QThreadPool& shortJobs();

// The core's calls that must run in the order they were asked for (a
// setting before the forward that reads it, a sign-out's stops before the
// next sign-in's starts): a queue is one thread that never expires.
inline constexpr int kCoreInOrderThreads = 1;
QThreadPool& coreInOrder();

// The core's blocking calls that may run side by side: the port tests (a
// page tests five ports at once, and a page may start while the last one
// ends) and clearing the history. Apart from the
// ordered queue, so a test of many ports holds up no setting, and from the
// short jobs, which a slow test would otherwise starve.
inline constexpr int kCoreTestThreads = 10;
QThreadPool& coreTests();

// Forward requests, each of which blocks its thread while the core asks the
// service (a list forward for minutes). Eight side by side: on the ordered
// queue they would hold up every probe, and on the short jobs' pool a few
// of them would starve the reply cache's reads.
inline constexpr int kBlockingForwardThreads = 8;
QThreadPool& blockingForwards();

// The version reply's file: one write after another, so the last value set
// is the one on disk.
inline constexpr int kVersionFileThreads = 1;
QThreadPool& versionFileWrites();

// The token records' reads, saves and removals in the secrets store, whose
// keyring may take seconds: one thread, so they reach the store in the
// order they were made (a read finds what the saves before it left), and
// the quit can wait for them.
inline constexpr int kTokenStoreThreads = 1;
QThreadPool& tokenStore();

// The proxy login's password: its saves and removals in the secrets store,
// one after another in the order the settings screen made them, each
// followed by its hand-over to the core. Apart from the ordered core calls,
// which never wait for the keyring, and from the token store, so a token
// read the keyring leaves hanging delays no save of the login; the quit
// waits for them.
inline constexpr int kLoginSecretThreads = 1;
QThreadPool& loginSecret();

// The app channel's door (shell/core_link/channel_door.h): every connection
// to the window's listener is accepted and judged there (whose it is, then
// its token), so another account's crowd of connections, at any rate,
// costs the interface thread nothing; only the core's proven link reaches
// it. One thread with an event loop of its own, started on first use and
// kept for the run; it sleeps while nothing connects.
inline constexpr int kChannelDoorThreads = 1;
QThread& channelDoor();

// The Google sign-in's answer listener (account/loopback_answer_listener.h):
// its connections are accepted and judged there as the channel's are, so
// another account's flood neither holds up the interface thread nor keeps
// the browser's answer out. Its own thread, so that a flood at one of the
// two listeners takes no turns of the other.
inline constexpr int kSignInAnswerDoorThreads = 1;
QThread& signInAnswerDoor();

}  // namespace zantaro::executors
