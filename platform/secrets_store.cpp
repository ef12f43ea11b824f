#include "secrets_store.h"

#include "app_folders.h"
#include "keyring.h"
#include "private_file.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <cstring>

namespace zantaro::platform {
namespace {

constexpr auto KeyringLimit = std::chrono::seconds(5);
constexpr auto ProbeLimit = std::chrono::seconds(3);
const QString ProbeKey = QStringLiteral("zantaro-keyring-probe");

// The fallback file's entries; a missing or damaged file reads as empty.
QJsonObject readFallback() {
    auto bytes = readWholeFile(SecretsStore::fallbackFilePath());
    if (!bytes) return {};
    auto document = QJsonDocument::fromJson(QByteArray::fromStdString(*bytes));
    return document.isObject() ? document.object() : QJsonObject{};
}

bool writeFallback(const QJsonObject& entries) {
    if (!ensurePrivateFolder(dataFolder())) return false;
    auto bytes = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    return writePrivateFile(SecretsStore::fallbackFilePath(), std::string_view(bytes.constData(), bytes.size()));
}

std::optional<QByteArray> fallbackValue(const QString& key) {
    auto entries = readFallback();
    auto value = entries.value(key);
    if (!value.isString()) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

bool removeFallbackValue(const QString& key) {
    auto entries = readFallback();
    if (!entries.contains(key)) return true;
    entries.remove(key);
    return writeFallback(entries);
}

SecretsBackend chooseBackend() {
    const char* forced = std::getenv("ZANTARO_SECRETS_BACKEND");
    if (forced && std::strcmp(forced, "file") == 0) return SecretsBackend::File;
    if (forced && std::strcmp(forced, "keyring") == 0) return SecretsBackend::Keyring;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return SecretsBackend::File;
    auto probe = keyring::read(ProbeKey, ProbeLimit);
    return probe.outcome == keyring::Outcome::Unavailable ? SecretsBackend::File : SecretsBackend::Keyring;
}

}  // namespace

SecretsStore& SecretsStore::shared() {
    static auto* store = new SecretsStore;
    return *store;
}

std::filesystem::path SecretsStore::fallbackFilePath() {
    return dataFolder() / "secrets";
}

SecretsBackend SecretsStore::backendLocked() {
    if (!backend_) backend_ = chooseBackend();
    return *backend_;
}

SecretsBackend SecretsStore::backend() {
    std::lock_guard lock(mutex_);
    return backendLocked();
}

std::optional<QByteArray> SecretsStore::read(const QString& key) {
    std::lock_guard lock(mutex_);
    if (backendLocked() == SecretsBackend::Keyring) {
        auto found = keyring::read(key, KeyringLimit);
        if (found.outcome == keyring::Outcome::Ok) return found.data;
        // A secret saved while the keyring was away is still in the file.
    }
    return fallbackValue(key);
}

bool SecretsStore::write(const QString& key, const QByteArray& value) {
    std::lock_guard lock(mutex_);
    if (backendLocked() == SecretsBackend::Keyring) {
        if (keyring::write(key, value, KeyringLimit) == keyring::Outcome::Ok) return removeFallbackValue(key);
    }
    auto entries = readFallback();
    entries.insert(key, QString::fromLatin1(value.toBase64()));
    return writeFallback(entries);
}

bool SecretsStore::remove(const QString& key) {
    std::lock_guard lock(mutex_);
    bool gone = true;
    if (backendLocked() == SecretsBackend::Keyring) {
        gone = keyring::remove(key, KeyringLimit) != keyring::Outcome::Unavailable;
    }
    return removeFallbackValue(key) && gone;
}

void SecretsStore::resetForTesting() {
    std::lock_guard lock(mutex_);
    backend_.reset();
}

}  // namespace zantaro::platform
