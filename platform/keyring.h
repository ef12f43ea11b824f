// The desktop keyring (Secret Service, through QtKeychain), asked from a
// thread of its own so a caller never spins an event loop inside its own
// work, and with a time limit so a keyring that hangs cannot hang the caller.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace zantaro::platform::keyring {

enum class Outcome { Ok, NotFound, Unavailable };

struct ReadResult {
    Outcome outcome = Outcome::Unavailable;
    QByteArray data;
};

// Each answers Unavailable when no keyring answered within `limit`, refused
// the request, or there is no Qt application object to run it.
ReadResult read(const QString& key, std::chrono::milliseconds limit);
Outcome write(const QString& key, const QByteArray& data, std::chrono::milliseconds limit);
Outcome remove(const QString& key, std::chrono::milliseconds limit);

// The keyring as the secrets store sees it; tests put a fake in its place.
class Backend {
public:
    virtual ~Backend() = default;
    virtual ReadResult read(const QString& key, std::chrono::milliseconds limit) = 0;
    virtual Outcome write(const QString& key, const QByteArray& data, std::chrono::milliseconds limit) = 0;
    virtual Outcome remove(const QString& key, std::chrono::milliseconds limit) = 0;
};

// The desktop's keyring, through the functions above.
Backend& desktopKeyring();

}  // namespace zantaro::platform::keyring
