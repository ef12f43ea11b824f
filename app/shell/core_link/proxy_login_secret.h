// The proxy login's password in the secrets store, read, saved and removed
// off the interface thread and off the ordered core calls: a keyring that
// does not answer holds up no core call, and each read, save or removal
// waits for it one limit at most. A save reaches the core once the store
// has it, behind the ordered calls queued before it.
#pragma once

#include "secrets_store.h"
#include "shell/core_link/core_settings.h"

#include <chrono>
#include <functional>

namespace zantaro::shell::settings {

// The saved password, read on a short job; `done` gets it on the main
// thread.
void readLoginPassword(std::function<void(platform::SecretRead)> done);

// Saves `password` for the saved user name, then hands the saved login to
// the core. `done` tells on the main thread whether the store kept it and
// whether the core asks for it (nothing is handed over when the store kept
// nothing).
void saveLoginPassword(const QString& password, std::function<void(bool written, bool applied)> done);

// The switch was turned off: the core asks for no login from now, behind
// the ordered calls queued before, and the saved password is removed after
// the saves made before. `done` tells on the main thread whether the core
// asks for a login.
void dropLoginPassword(std::function<void(bool applied)> done);

// Reads the saved login for its wait, on the caller's thread (never the
// ordered core calls'): once the keyring answers, the login read is handed
// over behind the ordered core calls queued before, if `stillWaits` then.
// Whether the keyring answered.
bool readLoginForWait(std::function<bool()> stillWaits);

// The saved login read on a short job while `alongside` runs on this
// thread (the start's read of the token records): both wait for the
// keyring at once, so a keyring that does not answer costs them one limit.
ProxyAuth readSavedLoginWhile(const std::function<void()>& alongside);

// Waits for the saves and removals still running, at most `limit`; false
// when some were still waiting then (the quit).
bool waitForLoginSaves(std::chrono::milliseconds limit);

}  // namespace zantaro::shell::settings
