// Small facts about the running application and its saved proxy settings:
// version, device information, IP format, protocol choices and a free-port
// finder. Nothing is kept: every value is read afresh when asked for.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zantaro::shell {

class AppSetting {
public:
    static AppSetting& shared();

    // The application's version ("1.0.0" when the build names none) and its
    // build number, the integer that service version codes are compared with
    // (major x 10000 + minor x 100 + patch of the project's version unless
    // the build names another).
    QString appVersion() const;
    QString buildNumber() const;

    // The machine's id (platform/device_id), or nothing when it cannot be read.
    std::optional<QString> platformUuid() const;

    // The device information that goes with the user's tokens.
    QString deviceInfoJson() const;

    // The address format of forwarded ports: the saved one, or the declared
    // default.
    QString ipFormat() const;
    // Whether a format's address is this computer's own loopback, which no
    // other machine reaches ("127.0.0.1:%d", "localhost:%d").
    static bool isLoopbackFormat(const QString& format);
    // Whether the saved format serves on loopback only.
    bool servesLoopbackOnly() const { return isLoopbackFormat(ipFormat()); }
    // The format that names `address`, as the header offers it:
    // "10.0.0.1:%d". A format names an address only when it is this, whole:
    // "10.0.0.12:%d" does not name 10.0.0.1.
    static QString formatOfAddress(const QString& address);

    bool isClientTechSocks() const;  // true only for a saved "sock"
    bool isServerTechSocks() const;  // false only for a saved "http"
    void setClientTech(bool isSocks) const;
    void setServerTech(bool isSocks) const;

    // A port the system has just handed out for loopback listening; 100 when
    // none could be had.
    quint16 findFreePort() const;

    // The machine's IPv4 addresses in the system's order, loopback included.
    static QStringList localIPv4Addresses();

private:
    AppSetting() = default;
};

}  // namespace zantaro::shell
