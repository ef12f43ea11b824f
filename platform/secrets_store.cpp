#include "secrets_store.h"

#include "app_folders.h"
#include "private_file.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zantaro::platform {
namespace {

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

// Whether the file holds a copy of `key` written after `at`: calls that
// overlap may end in either order, and the newest copy stays.
bool fallbackNewerThan(const QJsonObject& entries, const QString& key, int64_t at) {
    if (!entries.contains(key)) return false;
    const auto held = decodeCopy(entries.value(key));
    return held && held->at > at;
}

bool putFallbackCopy(const QString& key, const Copy& copy) {
    auto entries = readFallback();
    if (fallbackNewerThan(entries, key, copy.at)) return true;
    entries.insert(key, encodeCopy(copy));
    return writeFallback(entries);
}

// The keyring took the copy written at `at`: the file's older copy goes.
bool dropFallbackCopyUpTo(const QString& key, int64_t at) {
    auto entries = readFallback();
    if (!entries.contains(key) || fallbackNewerThan(entries, key, at)) return true;
    entries.remove(key);
    return writeFallback(entries);
}

// The keys whose secret (not a removal mark) the file holds.
QStringList fallbackValueKeys() {
    const QJsonObject entries = readFallback();
    QStringList keys;
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (auto copy = decodeCopy(entry.value()); copy && copy->value) keys.append(entry.key());
    }
    return keys;
}

}  // namespace

SecretsStore& SecretsStore::shared() {
    static auto* store = new SecretsStore;
    return *store;
}

std::filesystem::path SecretsStore::fallbackFilePath() {
    return dataFolder() / "secrets";
}

const char* SecretsStore::forcedBackendLocked() const {
    return forcedForTesting_ ? forcedForTesting_->c_str() : std::getenv("ZANTARO_SECRETS_BACKEND");
}

bool SecretsStore::keyringPresentLocked() const {
    if (testQueue_) return true;
    const char* forced = forcedBackendLocked();
    if (forced && std::strcmp(forced, "file") == 0) return false;
    if (forced && std::strcmp(forced, "keyring") == 0) return true;
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus;
}

std::shared_ptr<keyring::Queue> SecretsStore::keyringLocked() {
    // Never destroyed: the store's mover may still ask it as the process ends.
    static const auto* desktop =
        new std::shared_ptr<keyring::Queue>(std::make_shared<keyring::Queue>(keyring::desktopKeyring()));
    return testQueue_ ? testQueue_ : *desktop;
}

// The probe waits without the lock: a call that does not need the choice
// waits for no probe.
SecretsBackend SecretsStore::backendBy(Clock::time_point until) {
    std::shared_ptr<keyring::Queue> keyring;
    {
        std::lock_guard lock(mutex_);
        if (backend_) return *backend_;
        const char* forced = forcedBackendLocked();
        if (!keyringPresentLocked()) return *(backend_ = SecretsBackend::File);
        if (!testQueue_ && forced && std::strcmp(forced, "keyring") == 0) return *(backend_ = SecretsBackend::Keyring);
        keyring = keyringLocked();
    }
    const auto probe = keyring::Queue::answer(keyring->askRead(ProbeKey), std::min(until, Clock::now() + ProbeLimit));
    std::lock_guard lock(mutex_);
    if (!backend_) {
        backend_ = probe.outcome == keyring::Outcome::Unavailable ? SecretsBackend::File : SecretsBackend::Keyring;
    }
    return *backend_;
}

SecretsBackend SecretsStore::backend() {
    return backendBy(Clock::now() + ProbeLimit);
}

int64_t SecretsStore::stampLocked() {
    // Strictly increasing within a run, so two writes in one millisecond keep
    // their order.
    lastStamp_ = std::max<int64_t>(QDateTime::currentMSecsSinceEpoch(), lastStamp_ + 1);
    return lastStamp_;
}

SecretRead SecretsStore::readChecked(const QString& key) {
    return readChecked(key, Clock::now() + KeyringLimit);
}

SecretRead SecretsStore::readChecked(const QString& key, Clock::time_point until) {
    std::optional<Copy> held;  // the file's
    uint64_t changes = 0;
    std::shared_ptr<keyring::Queue> keyring;
    {
        std::lock_guard lock(mutex_);
        held = fallbackCopy(key);
        changes = changes_[key];
        if (keyringPresentLocked()) keyring = keyringLocked();
    }
    std::optional<Copy> newest = held;
    bool keyringAnswered = true;
    bool keyringHasCopy = false;
    if (keyring) {
        auto found = keyring::Queue::answer(keyring->askRead(key), until);
        keyringAnswered = keyring::answered(found.outcome);
        if (found.outcome == keyring::Outcome::Ok) {
            keyringHasCopy = true;
            Copy copy = keyringCopy(found.data);
            if (!newest || copy.at > newest->at) newest = std::move(copy);
        }
    }
    if (keyring && keyringAnswered && held && held->value) {
        moveIntoKeyring(key, *held->value, held->at, newest->at > held->at, changes, until);
    }
    if (keyring) {
        // What else the file keeps for the keyring goes there now that it
        // answers, or is tried again later.
        std::lock_guard lock(mutex_);
        if (!fallbackValueKeys().isEmpty()) moveSoonLocked(keyringAnswered);
    }
    if (newest && newest->value) return {SecretRead::Status::Found, *newest->value};
    if (newest) {
        // A removal newer than the keyring's copy: finish it now.
        if (keyringHasCopy) finishRemoval(key, changes, until);
        return {SecretRead::Status::Absent, {}};
    }
    return {keyringAnswered ? SecretRead::Status::Absent : SecretRead::Status::Unavailable, {}};
}

void SecretsStore::finishRemoval(const QString& key, uint64_t changes, Clock::time_point until) {
    std::shared_ptr<keyring::Queue> keyring;
    keyring::Queue::Asked removal;
    {
        // Asked under the lock: a write asked after it reaches the keyring
        // after it; one asked before it keeps its copy.
        std::lock_guard lock(mutex_);
        if (changes_[key] != changes) return;
        ++changes_[key];
        keyring = keyringLocked();
        removal = keyring->askRemove(key);
    }
    keyring::Queue::answer(std::move(removal), until);
}

void SecretsStore::moveIntoKeyring(const QString& key, const QByteArray& value, int64_t at, bool keyringHasNewer,
                                   uint64_t changes, Clock::time_point until) {
    if (!keyringHasNewer) {
        keyring::Queue::Asked written;
        std::shared_ptr<keyring::Queue> keyring;
        {
            // Asked under the lock, as a write: one asked after it reaches
            // the keyring after it.
            std::lock_guard lock(mutex_);
            if (changes_[key] != changes) return;
            ++changes_[key];
            keyring = keyringLocked();
            // Its own date goes with it, so a newer copy elsewhere still wins.
            written = keyring->askWrite(key, keyringBytes(Copy{at, value}));
        }
        if (keyring::Queue::answer(std::move(written), until).outcome != keyring::Outcome::Ok) return;
    }
    std::lock_guard lock(mutex_);
    dropFallbackCopyUpTo(key, at);
}

bool SecretsStore::keepsSecretsForKeyring() {
    std::lock_guard lock(mutex_);
    return keyringPresentLocked() && !fallbackValueKeys().isEmpty();
}

bool SecretsStore::moveSecretsToKeyring(Clock::time_point until) {
    // One move at a time: beside the store's own, a caller's would find
    // each key moving and leave it, before the file let it go.
    std::unique_lock moves(movesMutex_, std::defer_lock);
    if (!moves.try_lock_until(until)) return false;
    QStringList keys;
    {
        std::lock_guard lock(mutex_);
        if (!keyringPresentLocked()) return true;
        keys = fallbackValueKeys();
    }
    // A read that the keyring answers moves what it reads.
    for (const QString& key : keys) {
        if (readChecked(key, until).status == SecretRead::Status::Unavailable) break;
    }
    std::lock_guard lock(mutex_);
    return fallbackValueKeys().isEmpty();
}

std::optional<QByteArray> SecretsStore::read(const QString& key) {
    auto found = readChecked(key);
    if (found.status != SecretRead::Status::Found) return std::nullopt;
    return found.value;
}

bool SecretsStore::write(const QString& key, const QByteArray& value) {
    const auto until = Clock::now() + KeyringLimit;
    const bool toKeyring = backendBy(until) == SecretsBackend::Keyring;
    Copy copy;
    std::shared_ptr<keyring::Queue> keyring;
    keyring::Queue::Asked written;
    {
        std::lock_guard lock(mutex_);
        copy = Copy{stampLocked(), value};
        ++changes_[key];
        if (toKeyring) {
            keyring = keyringLocked();
            written = keyring->askWrite(key, keyringBytes(copy));
        }
    }
    const bool kept =
        keyring && keyring::Queue::answer(std::move(written), until).outcome == keyring::Outcome::Ok;
    std::lock_guard lock(mutex_);
    if (kept) return dropFallbackCopyUpTo(key, copy.at);
    const bool saved = putFallbackCopy(key, copy);
    if (saved) moveSoonLocked(false);
    return saved;
}

bool SecretsStore::remove(const QString& key) {
    const auto until = Clock::now() + KeyringLimit;
    bool marked = false;
    std::shared_ptr<keyring::Queue> keyring;
    keyring::Queue::Asked removal;
    {
        std::lock_guard lock(mutex_);
        // The mark goes first: whatever the keyring does, no older copy can
        // come back.
        marked = putFallbackCopy(key, Copy{stampLocked(), std::nullopt});
        ++changes_[key];
        if (keyringPresentLocked()) {
            keyring = keyringLocked();
            removal = keyring->askRemove(key);
        }
    }
    const bool keyringClear =
        !keyring || keyring::answered(keyring::Queue::answer(std::move(removal), until).outcome);
    return marked && keyringClear;
}

void SecretsStore::moveSoonLocked(bool atOnce) {
    if (moving_ || !keyringPresentLocked()) return;
    if (moveAt_ && !atOnce) return;
    const auto at = atOnce ? Clock::now() : Clock::now() + movePauses_.take();
    if (!moveAt_ || at < *moveAt_) moveAt_ = at;
    if (!moverStarted_) {
        moverStarted_ = true;
        // The store lives as long as the process, and so does its mover.
        std::thread([this] { runMoves(); }).detach();
    }
    moveChanged_.notify_all();
}

void SecretsStore::runMoves() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!moveAt_) {
            moveChanged_.wait(lock);
            continue;
        }
        if (Clock::now() < *moveAt_) {
            moveChanged_.wait_until(lock, *moveAt_);
            continue;
        }
        moveAt_.reset();
        moving_ = true;
        const uint64_t generation = keyringGeneration_;
        lock.unlock();
        const bool moved = moveSecretsToKeyring(Clock::now() + KeyringLimit);
        lock.lock();
        moving_ = false;
        moveChanged_.notify_all();
        if (generation != keyringGeneration_) continue;
        if (moved) {
            movePauses_.reset();
        } else {
            moveSoonLocked(false);
        }
    }
}

void SecretsStore::forgetMovesLocked(std::unique_lock<std::mutex>& lock) {
    ++keyringGeneration_;
    moveAt_.reset();
    movePauses_.reset();
    // A move under way may still ask the keyring being replaced.
    moveChanged_.wait(lock, [this] { return !moving_; });
}

void SecretsStore::resetForTesting() {
    std::unique_lock lock(mutex_);
    forgetMovesLocked(lock);
    backend_.reset();
}

void SecretsStore::forceBackendForTesting(std::optional<std::string> backend) {
    std::unique_lock lock(mutex_);
    forgetMovesLocked(lock);
    forcedForTesting_ = std::move(backend);
    backend_.reset();
}

void SecretsStore::setKeyringForTesting(keyring::Backend* keyring) {
    std::unique_lock lock(mutex_);
    forgetMovesLocked(lock);
    testQueue_ = keyring ? std::make_shared<keyring::Queue>(*keyring) : nullptr;
    backend_.reset();
}

}  // namespace zantaro::platform
