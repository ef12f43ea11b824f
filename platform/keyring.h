// The desktop keyring (Secret Service, through QtKeychain), asked on a
// thread of its own so a caller never spins an event loop inside its own
// work. Its requests answer when the keyring does, however late: callers
// reach it through keyring::Queue, which bounds their wait.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace zantaro::platform::keyring {

enum class Outcome {
    Ok,
    NotFound,
    // The keyring holds an entry for the key but kept it locked: its unlock
    // prompt was dismissed, or a read was asked not to open one. The entry
    // exists; never "none".
    Locked,
    // No answer: the keyring refused the request, failed, or there is no Qt
    // application object to run it.
    Unavailable,
};

// Whether the keyring answered for the key (it holds it or knows it does not).
inline bool answered(Outcome outcome) {
    return outcome == Outcome::Ok || outcome == Outcome::NotFound;
}

struct ReadResult {
    Outcome outcome = Outcome::Unavailable;
    QByteArray data;
};

// The keyring as the secrets store sees it; tests put a fake in its place.
// Each request answers once through `done`, on any thread (on the caller's
// own while it starts, if the answer is at hand), and may take as long as an
// unlock prompt stays open.
class Backend {
public:
    using Done = std::function<void(ReadResult)>;

    virtual ~Backend() = default;
    // With `mayPrompt` false, an entry the keyring holds locked answers
    // Locked at once rather than opening an unlock prompt.
    virtual void startRead(const QString& key, bool mayPrompt, Done done) = 0;
    virtual void startWrite(const QString& key, const QByteArray& data, Done done) = 0;
    virtual void startRemove(const QString& key, Done done) = 0;
};

// The desktop's keyring.
Backend& desktopKeyring();

}  // namespace zantaro::platform::keyring
