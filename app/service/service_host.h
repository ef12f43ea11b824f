// What the service client needs of the application around it, beyond the
// session: the device information its requests carry, a place for its log
// lines, and the user's language for the few error texts it makes itself.
// The application installs one at start-up; without one the requests carry
// no device information, lines go nowhere and those texts are empty.
#pragma once

#include <QString>

namespace zantaro::service {

// Errors the client makes when a refused reply carries no text of its own.
enum class FallbackText {
    sessionExpired,      // a 401 whose body says nothing
    somethingWentWrong,  // any other refused status whose body says nothing
};

class ServiceHost {
public:
    virtual ~ServiceHost() = default;

    // The device information that goes with the user's tokens. Main thread.
    virtual QString deviceInfoJson() const = 0;
    // One log line; comes from any thread.
    virtual void logLine(const QString& line) const = 0;
    // A line only for whoever debugs (a digest of a token, say): dropped
    // unless the host is asked for such lines.
    virtual void debugLine(const QString& line) const { (void)line; }
    // A line that reports what `subject` holds now: logged when `state`
    // changed since the last line for it, else only for whoever debugs.
    virtual void logStateLine(const QString& subject, const QString& state, const QString& line) const {
        (void)subject;
        (void)state;
        logLine(line);
    }
    // The text the user reads for an error the client made itself.
    virtual QString fallbackText(FallbackText kind) const = 0;
};

// The host lives for the run (or until replaced); none uninstalls it.
void setServiceHost(const ServiceHost* host);

// What the client asks of the installed host.
QString hostDeviceInfoJson();
void logLine(const QString& line);
void debugLine(const QString& line);
void logStateLine(const QString& subject, const QString& state, const QString& line);
QString fallbackText(FallbackText kind);

}  // namespace zantaro::service
