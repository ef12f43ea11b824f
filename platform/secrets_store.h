// Secrets at rest (the account's tokens, the local proxy password): the
// desktop keyring when one answers, else a file in the data folder that only
// the user may read. Never the settings file.
//
// The choice is made once per run, on first use: ZANTARO_SECRETS_BACKEND
// "file" or "keyring" forces it; otherwise a session without a D-Bus address,
// or a keyring that does not answer a probe in time, gets the file.
#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <mutex>
#include <optional>

namespace zantaro::platform {

enum class SecretsBackend { Keyring, File };

class SecretsStore {
public:
    static SecretsStore& shared();

    // Safe from any thread; a keyring call blocks the caller up to a few seconds.
    std::optional<QByteArray> read(const QString& key);
    bool write(const QString& key, const QByteArray& value);
    // True when no copy of the key is left.
    bool remove(const QString& key);

    SecretsBackend backend();

    // $XDG_DATA_HOME/Zantaro/secrets: a JSON object of Base64 values, mode 0600.
    static std::filesystem::path fallbackFilePath();

    // Decides the backend again on next use (tests change the environment).
    void resetForTesting();

private:
    SecretsStore() = default;
    SecretsBackend backendLocked();

    std::mutex mutex_;
    std::optional<SecretsBackend> backend_;
};

}  // namespace zantaro::platform
