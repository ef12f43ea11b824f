/*
 * Implements the shared AppSetting. Each getter reads afresh from the build's version macros, the
 * platform device id and system info, or the settings store. Each setter writes straight to the
 * store. Two system helpers finish the file: one gets a free loopback port by letting the kernel
 * assign one, the other lists IPv4 interface addresses through getifaddrs.
 */
#include "shell/settings/app_setting.h"

#include "device_id.h"
#include "shell/settings/device_info.h"
#include "shell/settings/settings_store.h"
#include "system_info.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zantaro::shell {
namespace {

constexpr quint16 kNoFreePort = 100;

}  // namespace

AppSetting& AppSetting::shared() {
    // Built once on first use and never deleted.
    static auto* setting = new AppSetting;
    return *setting;
}

QString AppSetting::appVersion() const {
    const QString version = QStringLiteral(ZANTARO_APP_VERSION);
    // An empty version macro gives "1.0.0".
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

QString AppSetting::buildNumber() const {
    // The literal's size counts its terminator, so a size above one means the macro is not empty.
    // An empty build number stops the build.
    static_assert(sizeof(ZANTARO_BUILD_NUMBER) > 1, "the build names its number");
    return QStringLiteral(ZANTARO_BUILD_NUMBER);
}

std::optional<QString> AppSetting::platformUuid() const {
    auto id = platform::deviceId();
    if (!id) return std::nullopt;
    return QString::fromStdString(*id);
}

QString AppSetting::deviceInfoJson() const {
    // Without a readable device id, the deviceId member is an empty string.
    return makeDeviceInfoJson(platformUuid().value_or(QString()), appVersion(), buildNumber(), platform::systemInfo());
}

QString AppSetting::ipFormat() const {
    return settings::read(settings::ipFormat);
}

bool AppSetting::isLoopbackFormat(const QString& format) {
    const QString address = format.section(QLatin1Char(':'), 0, 0);
    const QHostAddress host(address);
    // "localhost" is compared as a name, since QHostAddress parses only numeric addresses and
    // stays null for it.
    return address == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
}

QString AppSetting::formatOfAddress(const QString& address) {
    return address + QStringLiteral(":%d");
}

bool AppSetting::isClientTechSocks() const {
    // Any saved value other than the socks one reads as false.
    return settings::read(settings::clientTech) == QLatin1String(settings::socksTech);
}

bool AppSetting::isServerTechSocks() const {
    return settings::read(settings::serverTech) == QLatin1String(settings::socksTech);
}

void AppSetting::setClientTech(bool isSocks) const {
    settings::write(settings::clientTech, QString::fromLatin1(isSocks ? settings::socksTech : settings::httpTech));
}

void AppSetting::setServerTech(bool isSocks) const {
    settings::write(settings::serverTech, QString::fromLatin1(isSocks ? settings::socksTech : settings::httpTech));
}

quint16 AppSetting::findFreePort() const {
    // Binding to port 0 makes the kernel choose a free port, which getsockname then reports. The
    // socket is closed before returning, so the port is only known to be free at that moment.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return kNoFreePort;
    quint16 port = kNoFreePort;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    return port;
}

QStringList AppSetting::localIPv4Addresses() {
    QStringList addresses;
    ifaddrs* list = nullptr;
    // When the interface list cannot be read, the result is an empty list.
    if (::getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Entries without an address, or with a family other than IPv4, are skipped.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        char host[NI_MAXHOST] = {};
        // NI_NUMERICHOST gives the dotted form without any name lookup.
        if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0) {
            addresses.append(QString::fromUtf8(host));
        }
    }
    ::freeifaddrs(list);
    return addresses;
}

}  // namespace zantaro::shell
