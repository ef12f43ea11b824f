#include "service/token_records.h"

#include "secrets_store.h"
#include "service/saved_names.h"
#include "threads/executors.h"

#include <QDateTime>

#include <atomic>

namespace zantaro::service {
namespace {

// How long a read the keyring left unanswered is not asked again.
std::atomic<int64_t> unansweredBackOffMs{std::chrono::milliseconds(platform::SecretRead::LongestRetryPause).count()};

std::optional<models::AuthTokenDetail> decodeRecord(const QByteArray& bytes) {
    return models::decodeJsonText<models::AuthTokenDetail>(bytes.toStdString()).toOptional();
}

}  // namespace

std::optional<models::AuthTokenDetail> TokenRecords::loadSavedTokens(const QString& key) {
    waitForSaves();
    auto bytes = platform::SecretsStore::shared().read(key);
    if (!bytes) return std::nullopt;
    return decodeRecord(*bytes);
}

void TokenRecords::setTokenRecord(const QString& key, const std::optional<models::AuthTokenDetail>& record) {
    if (record) {
        platform::SecretsStore::shared().write(key, QByteArray::fromStdString(models::encodeJsonText(*record)));
    } else {
        platform::SecretsStore::shared().remove(key);
    }
}

void TokenRecords::waitForSaves() {
    executors::tokenSaves().waitForDone();
}

bool TokenRecords::waitForSaves(std::chrono::milliseconds limit) {
    return executors::tokenSaves().waitForDone(static_cast<int>(limit.count()));
}

void TokenRecords::setUnansweredBackOffForTesting(std::chrono::milliseconds backOff) {
    unansweredBackOffMs = backOff.count();
}

std::optional<models::AuthTokenDetail> TokenRecords::read(Slot& slot, const char* key) {
    if (slot.loaded) return slot.record;
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    if (now < slot.retryAfterMs) return std::nullopt;
    waitForSaves();
    const auto found = platform::SecretsStore::shared().readChecked(QString::fromLatin1(key));
    if (found.status == platform::SecretRead::Status::Unavailable) {
        slot.retryAfterMs = now + unansweredBackOffMs.load();
        return std::nullopt;
    }
    slot.record = found.status == platform::SecretRead::Status::Found ? decodeRecord(found.value) : std::nullopt;
    slot.loaded = true;
    return slot.record;
}

void TokenRecords::write(Slot& slot, const char* key, std::optional<models::AuthTokenDetail> record) {
    executors::tokenSaves().start([key = QString::fromLatin1(key), record] { setTokenRecord(key, record); });
    slot.record = std::move(record);
    slot.loaded = true;
}

std::optional<models::AuthTokenDetail> TokenRecords::accessToken() {
    return read(access_, saved::accessTokenKey);
}

std::optional<models::AuthTokenDetail> TokenRecords::refreshToken() {
    return read(refresh_, saved::refreshTokenKey);
}

void TokenRecords::setAccessToken(std::optional<models::AuthTokenDetail> record) {
    write(access_, saved::accessTokenKey, std::move(record));
}

void TokenRecords::setRefreshToken(std::optional<models::AuthTokenDetail> record) {
    write(refresh_, saved::refreshTokenKey, std::move(record));
}

void TokenRecords::clear() {
    setAccessToken(std::nullopt);
    setRefreshToken(std::nullopt);
}

}  // namespace zantaro::service
