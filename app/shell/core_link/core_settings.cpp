/*
 * Reads the saved settings and hands each group to SZantaroCore. The proxy login comes through
 * savedLoginWith, which asks for the password only when the switch is on with a user name. A
 * keyring that does not answer yields passwordUnread, and handToCore then gives the core a random
 * login no client can meet, telling ProxyLoginWait what was handed. handSavedLoginToCore replays a
 * login read earlier and saves the switch off when that login is incomplete.
 */
#include "shell/core_link/core_settings.h"

#include "secrets_store.h"
#include "shell/base/console.h"
#include "shell/core_link/proxy_login_wait.h"
#include "shell/core_link/szantaro_core.h"
#include "shell/settings/app_setting.h"
#include "shell/settings/settings_store.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <array>
#include <functional>

namespace zantaro::shell::settings {
namespace {

// 256 bits from the system's random source, as text.
QString unguessableText() {
    // Eight 32-bit words give 256 bits, which hex turns into 64 characters.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words.data()), static_cast<qsizetype>(sizeof words)).toHex());
}

// A login no client can meet, for the wait: made anew at each hand-over,
// never saved, shown or logged.
ProxyAuth waitLogin() {
    // Enabled, with a random user and password, and not itself marked unread.
    return {true, unguessableText(), unguessableText(), false};
}

}  // namespace

Renewal savedRenewal() {
    return {read(autoRefresh), read(refreshTime), read(limitRefresh)};
}

namespace {

// The saved login with its password as `password` gives it, asked only
// when the switch is on with a user name.
ProxyAuth savedLoginWith(const std::function<platform::SecretRead()>& password) {
    if (!read(authProxy)) return {};
    ProxyAuth auth;
    auth.user = read(authProxyUser);
    if (auth.user.isEmpty()) return {};
    const auto stored = password();
    // Only Unavailable marks the password unread; any other status falls through to its value, so
    // an empty value turns the login off.
    if (stored.status == platform::SecretRead::Status::Unavailable) {
        auth.passwordUnread = true;
        return auth;
    }
    auth.password = QString::fromUtf8(stored.value);
    auth.enabled = !auth.password.isEmpty();
    if (!auth.enabled) return {};
    return auth;
}

}  // namespace

ProxyAuth savedProxyAuth() {
    return savedLoginWith(
        [] { return platform::SecretsStore::shared().readChecked(QString::fromLatin1(authProxyPasswordKey)); });
}

ProxyAuth savedProxyAuth(const QString& storedPassword) {
    return savedLoginWith([&] {
        return platform::SecretRead{platform::SecretRead::Status::Found, storedPassword.toUtf8()};
    });
}

void handSavedLoginToCore(const ProxyAuth& auth) {
    if (!read(authProxy)) return;
    // Whole means a full login or one waiting on the keyring; a half login is still handed over
    // while ProxyLoginWait waits, replacing the wait's login with one that is off.
    const bool whole = auth.enabled || auth.passwordUnread;
    if (whole || ProxyLoginWait::shared().waiting()) handToCore(auth);
    if (!whole) write(authProxy, false);
    if (auth.enabled) console::printLine(QStringLiteral("update auth proxy"));
}

bool handToCore(const ProxyAuth& auth) {
    const ProxyAuth handed = auth.passwordUnread ? waitLogin() : auth;
    SZantaroCore::shared().updateAuth(handed.enabled, handed.user, handed.password);
    // ProxyLoginWait hears whether the password was unread and whether the login is on.
    ProxyLoginWait::shared().handedOver(auth.passwordUnread, auth.enabled);
    return auth.enabled;
}

bool handToCore(CoreSettings group) {
    auto& core = SZantaroCore::shared();
    switch (group) {
        case CoreSettings::portRange: {
            const auto& app = AppSetting::shared();
            return core.setSetting(read(startPort), read(limitPort), app.ipFormat(), app.isClientTechSocks(),
                                   app.isServerTechSocks());
        }
        case CoreSettings::renewal: {
            const Renewal renewal = savedRenewal();
            core.enableAutoRenew(renewal.enabled);
            core.setRenewSetting(renewal.seconds, renewal.countLimit);
            return true;
        }
        case CoreSettings::proxyAuth:
            return handToCore(savedProxyAuth());
        case CoreSettings::protocol:
            core.setNewProtocol(!read(legacyProtocol));
            return true;
        case CoreSettings::apiPort:
            return core.startHttpUnlessServing(read(httpPort));
    }
    // Reached only for a value outside the enum's cases.
    return false;
}

}  // namespace zantaro::shell::settings
