// The desktop keyring replaced, for one test, by one in memory that can fall
// silent, as a login keyring still locked at a start does, or hang; what
// is asked of it again (the proxy login's and the tokens' reads, the moves
// of what the private file keeps) comes within milliseconds.
#pragma once

#include "keyring_retry.h"
#include "secrets_store.h"
#include "service/saved_names.h"
#include "service/token_records.h"
#include "shell/core_link/proxy_login_wait.h"
#include "shell/settings/settings_store.h"

#include "support/fake_keyring.h"

#include <QString>

#include <chrono>
#include <string>

namespace zantaro::test {

class SilentKeyring {
public:
    SilentKeyring() {
        platform::SecretsStore::shared().setKeyringForTesting(&keyring);
        platform::keyring::RetryPauses::setForTesting(std::chrono::milliseconds(20), std::chrono::milliseconds(100));
    }
    ~SilentKeyring() {
        platform::keyring::RetryPauses::resetForTesting();
        platform::SecretsStore::shared().setKeyringForTesting(nullptr);
    }
    SilentKeyring(const SilentKeyring&) = delete;
    SilentKeyring& operator=(const SilentKeyring&) = delete;

    // The proxy login switched on and saved while the keyring answered;
    // then it falls silent, as at the next log-in.
    void saveLoginThenFallSilent(const QString& user, const QByteArray& password) {
        namespace settings = shell::settings;
        settings::write(settings::authProxy, true);
        settings::write(settings::authProxyUser, user);
        platform::SecretsStore::shared().write(passwordKey(), password);
        keyring.setAnswering(false);
    }
    // A sign-in saved while the keyring answered; then it falls silent.
    void saveSignInThenFallSilent(const std::string& access, const std::string& refresh) {
        service::TokenRecords::setTokenRecord(accessKey(), models::AuthTokenDetail{std::nullopt, access});
        service::TokenRecords::setTokenRecord(refreshKey(), models::AuthTokenDetail{std::nullopt, refresh});
        keyring.setAnswering(false);
    }
    // From now on the keyring answers no request for what it holds, as one
    // whose unlock prompt nobody answers or whose daemon is paused: each
    // caller waits its whole limit.
    void hang() {
        keyring.setAnswering(true);
        keyring.lock();
    }

    static QString accessKey() { return QString::fromLatin1(service::saved::accessTokenKey); }
    static QString refreshKey() { return QString::fromLatin1(service::saved::refreshTokenKey); }

    bool holdsPassword() const { return keyring.holds(passwordKey()); }
    int passwordReads() const { return keyring.reads(passwordKey()); }

    static QString passwordKey() { return QString::fromLatin1(shell::settings::authProxyPasswordKey); }

    FakeKeyring keyring;
};

}  // namespace zantaro::test
