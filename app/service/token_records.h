// The access and refresh token records, kept in memory and saved in the
// secrets store (the keyring, or a private file) under "KEY_SAVE_ACCESS_TOKEN"
// and "KEY_SAVE_REFRESH_TOKEN" as the JSON of an AuthTokenDetail. Never in
// the settings file. Main thread.
#pragma once

#include "models/account_models.h"

#include <QString>

#include <optional>

namespace zantaro::service {

class TokenRecords {
public:
    // The record saved under `key`, or nothing when none is saved or it does
    // not decode. Never writes.
    static std::optional<models::AuthTokenDetail> loadSavedTokens(const QString& key);
    // Saves the record's JSON under `key`; an absent record removes the key.
    static void setTokenRecord(const QString& key, const std::optional<models::AuthTokenDetail>& record);

    // Loaded once, then answered from memory.
    std::optional<models::AuthTokenDetail> accessToken();
    std::optional<models::AuthTokenDetail> refreshToken();
    void setAccessToken(std::optional<models::AuthTokenDetail> record);
    void setRefreshToken(std::optional<models::AuthTokenDetail> record);
    // Both records gone, from memory and from the store.
    void clear();

private:
    struct Slot {
        bool loaded = false;
        std::optional<models::AuthTokenDetail> record;
    };
    static std::optional<models::AuthTokenDetail> read(Slot& slot, const char* key);
    static void write(Slot& slot, const char* key, std::optional<models::AuthTokenDetail> record);

    Slot access_;
    Slot refresh_;
};

}  // namespace zantaro::service
