#include "secrets_store.h"

#include "app_folders.h"
#include "private_file.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zantaro::platform {
namespace {

constexpr auto KeyringLimit = std::chrono::seconds(5);
constexpr auto ProbeLimit = std::chrono::seconds(3);
const QString ProbeKey = QStringLiteral("zantaro-keyring-probe");

// One copy of a secret: its value, or the mark of its removal, and when it
// was written (milliseconds since 1970; 0 for a copy saved before copies
// were dated).
struct Copy {
    int64_t at = 0;
    std::optional<QByteArray> value;  // none: a removal mark
};

std::optional<QByteArray> fromBase64(const QJsonValue& text) {
    if (!text.isString()) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(text.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

QJsonObject encodeCopy(const Copy& copy) {
    QJsonObject object{{QStringLiteral("at"), static_cast<double>(copy.at)}};
    if (copy.value) {
        object.insert(QStringLiteral("value"), QString::fromLatin1(copy.value->toBase64()));
    } else {
        object.insert(QStringLiteral("removed"), true);
    }
    return object;
}

std::optional<Copy> decodeCopy(const QJsonValue& entry) {
    if (entry.isString()) {  // an undated value
        auto value = fromBase64(entry);
        if (!value) return std::nullopt;
        return Copy{0, std::move(value)};
    }
    if (!entry.isObject()) return std::nullopt;
    const QJsonObject object = entry.toObject();
    const QJsonValue at = object.value(QStringLiteral("at"));
    if (!at.isDouble()) return std::nullopt;
    Copy copy{static_cast<int64_t>(at.toDouble()), std::nullopt};
    if (object.value(QStringLiteral("removed")).toBool()) return copy;
    copy.value = fromBase64(object.value(QStringLiteral("value")));
    if (!copy.value) return std::nullopt;
    return copy;
}

// The keyring holds the same dated record as JSON; anything else there is an
// undated value saved as it stands.
QByteArray keyringBytes(const Copy& copy) {
    return QJsonDocument(encodeCopy(copy)).toJson(QJsonDocument::Compact);
}

Copy keyringCopy(const QByteArray& bytes) {
    const auto document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        if (object.contains(QStringLiteral("at"))) {
            if (auto copy = decodeCopy(object); copy && copy->value) return *copy;
        }
    }
    return Copy{0, bytes};
}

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

std::optional<Copy> fallbackCopy(const QString& key) {
    const QJsonObject entries = readFallback();
    if (!entries.contains(key)) return std::nullopt;
    return decodeCopy(entries.value(key));
}

bool putFallbackCopy(const QString& key, const Copy& copy) {
    auto entries = readFallback();
    entries.insert(key, encodeCopy(copy));
    return writeFallback(entries);
}

bool dropFallbackCopy(const QString& key) {
    auto entries = readFallback();
    if (!entries.contains(key)) return true;
    entries.remove(key);
    return writeFallback(entries);
}

const char* forcedBackend() {
    return std::getenv("ZANTARO_SECRETS_BACKEND");
}

}  // namespace

SecretsStore& SecretsStore::shared() {
    static auto* store = new SecretsStore;
    return *store;
}

std::filesystem::path SecretsStore::fallbackFilePath() {
    return dataFolder() / "secrets";
}

bool SecretsStore::keyringPresentLocked() const {
    if (testQueue_) return true;
    const char* forced = forcedBackend();
    if (forced && std::strcmp(forced, "file") == 0) return false;
    if (forced && std::strcmp(forced, "keyring") == 0) return true;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus;
}

keyring::Queue& SecretsStore::keyringLocked() {
    static auto* desktop = new keyring::Queue(keyring::desktopKeyring());
    return testQueue_ ? *testQueue_ : *desktop;
}

SecretsBackend SecretsStore::backendLocked() {
    if (!backend_) {
        const char* forced = forcedBackend();
        if (!keyringPresentLocked()) {
            backend_ = SecretsBackend::File;
        } else if (!testQueue_ && forced && std::strcmp(forced, "keyring") == 0) {
            backend_ = SecretsBackend::Keyring;
        } else {
            auto probe = keyringLocked().read(ProbeKey, ProbeLimit);
            backend_ = probe.outcome == keyring::Outcome::Unavailable ? SecretsBackend::File : SecretsBackend::Keyring;
        }
    }
    return *backend_;
}

SecretsBackend SecretsStore::backend() {
    std::lock_guard lock(mutex_);
    return backendLocked();
}

int64_t SecretsStore::stampLocked() {
    // Strictly increasing within a run, so two writes in one millisecond keep
    // their order.
    lastStamp_ = std::max<int64_t>(QDateTime::currentMSecsSinceEpoch(), lastStamp_ + 1);
    return lastStamp_;
}

SecretRead SecretsStore::readChecked(const QString& key) {
    std::lock_guard lock(mutex_);
    std::optional<Copy> newest = fallbackCopy(key);
    bool keyringAnswered = true;
    bool keyringHasCopy = false;
    if (keyringPresentLocked()) {
        auto found = keyringLocked().read(key, KeyringLimit);
        keyringAnswered = keyring::answered(found.outcome);
        if (found.outcome == keyring::Outcome::Ok) {
            keyringHasCopy = true;
            Copy copy = keyringCopy(found.data);
            if (!newest || copy.at > newest->at) newest = std::move(copy);
        }
    }
    if (newest && newest->value) return {SecretRead::Status::Found, *newest->value};
    if (newest) {
        // A removal newer than the keyring's copy: finish it now.
        if (keyringHasCopy) keyringLocked().remove(key, KeyringLimit);
        return {SecretRead::Status::Absent, {}};
    }
    return {keyringAnswered ? SecretRead::Status::Absent : SecretRead::Status::Unavailable, {}};
}

std::optional<QByteArray> SecretsStore::read(const QString& key) {
    auto found = readChecked(key);
    if (found.status != SecretRead::Status::Found) return std::nullopt;
    return found.value;
}

bool SecretsStore::write(const QString& key, const QByteArray& value) {
    std::lock_guard lock(mutex_);
    const Copy copy{stampLocked(), value};
    if (backendLocked() == SecretsBackend::Keyring &&
        keyringLocked().write(key, keyringBytes(copy), KeyringLimit) == keyring::Outcome::Ok) {
        return dropFallbackCopy(key);
    }
    return putFallbackCopy(key, copy);
}

bool SecretsStore::remove(const QString& key) {
    std::lock_guard lock(mutex_);
    // The mark goes first: whatever the keyring does, no older copy can
    // come back.
    const bool marked = putFallbackCopy(key, Copy{stampLocked(), std::nullopt});
    bool keyringClear = true;
    if (keyringPresentLocked()) {
        keyringClear = keyring::answered(keyringLocked().remove(key, KeyringLimit));
    }
    return marked && keyringClear;
}

void SecretsStore::resetForTesting() {
    std::lock_guard lock(mutex_);
    backend_.reset();
}

void SecretsStore::setKeyringForTesting(keyring::Backend* keyring) {
    std::lock_guard lock(mutex_);
    testQueue_ = keyring ? std::make_unique<keyring::Queue>(*keyring) : nullptr;
    backend_.reset();
}

}  // namespace zantaro::platform
