#include "token_records.h"

#include "secrets_store.h"
#include "settings_keys.h"

namespace zantaro::service {

std::optional<models::AuthTokenDetail> TokenRecords::loadSavedTokens(const QString& key) {
    auto bytes = platform::SecretsStore::shared().read(key);
    if (!bytes) return std::nullopt;
    return models::decodeJsonText<models::AuthTokenDetail>(bytes->toStdString()).toOptional();
}

void TokenRecords::setTokenRecord(const QString& key, const std::optional<models::AuthTokenDetail>& record) {
    if (record) {
        platform::SecretsStore::shared().write(key, QByteArray::fromStdString(models::encodeJsonText(*record)));
    } else {
        platform::SecretsStore::shared().remove(key);
    }
}

std::optional<models::AuthTokenDetail> TokenRecords::read(Slot& slot, const char* key) {
    if (!slot.loaded) {
        slot.record = loadSavedTokens(QString::fromLatin1(key));
        slot.loaded = true;
    }
    return slot.record;
}

void TokenRecords::write(Slot& slot, const char* key, std::optional<models::AuthTokenDetail> record) {
    setTokenRecord(QString::fromLatin1(key), record);
    slot.record = std::move(record);
    slot.loaded = true;
}

std::optional<models::AuthTokenDetail> TokenRecords::accessToken() {
    return read(access_, shell::settings::accessTokenKey);
}

std::optional<models::AuthTokenDetail> TokenRecords::refreshToken() {
    return read(refresh_, shell::settings::refreshTokenKey);
}

void TokenRecords::setAccessToken(std::optional<models::AuthTokenDetail> record) {
    write(access_, shell::settings::accessTokenKey, std::move(record));
}

void TokenRecords::setRefreshToken(std::optional<models::AuthTokenDetail> record) {
    write(refresh_, shell::settings::refreshTokenKey, std::move(record));
}

void TokenRecords::clear() {
    setAccessToken(std::nullopt);
    setRefreshToken(std::nullopt);
}

}  // namespace zantaro::service
