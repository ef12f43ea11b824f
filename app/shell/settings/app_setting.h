// Small facts about the running application and its saved proxy settings:
// version, device information, IP format, protocol choices, a free-port
// finder and the hand-over of the port settings to the core. Nothing is
// kept: every value is read afresh when asked for.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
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

    bool isClientTechSocks() const;  // true only for a saved "sock"
    bool isServerTechSocks() const;  // false only for a saved "http"
    void setClientTech(bool isSocks) const;
    void setServerTech(bool isSocks) const;

    // A port the system has just handed out for loopback listening; 100 when
    // none could be had.
    quint16 findFreePort() const;

    // The saved port range, address format and protocols handed to the
    // core (settings::handToCore) in the order of the other core calls,
    // never on the caller's thread, then a rebuild of the port table for the range it set;
    // `completion` runs on the main thread once the new table is published.
    // Defined with the port table, in the application library.
    void applyToCore(std::function<void()> completion = {}) const;

    // The machine's IPv4 addresses in the system's order, loopback included.
    static QStringList localIPv4Addresses();

private:
    AppSetting() = default;
};

}  // namespace zantaro::shell
