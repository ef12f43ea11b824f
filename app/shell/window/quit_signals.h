// SIGINT and SIGTERM end the application the way closing its window does:
// the event loop returns and the process exits, leaving the data file as the
// core last wrote it. The signals are taken from a signal file descriptor on
// the main thread, so no handler that a library installs (the core watches
// SIGINT) can swallow them.
#pragma once

class QObject;

namespace zantaro::shell {

// Blocks both signals in the calling thread and in every thread it starts
// afterwards. Call it first thing in main, before any thread exists.
void blockQuitSignals();

// Quits the application's event loop when either signal arrives. Needs the
// application object; the watcher is a child of `parent`.
void quitOnSignals(QObject* parent);

}  // namespace zantaro::shell
