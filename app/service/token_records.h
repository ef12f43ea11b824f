// The access and refresh token records, kept in memory and saved in the
// secrets store (the keyring, or a private file) under "KEY_SAVE_ACCESS_TOKEN"
// and "KEY_SAVE_REFRESH_TOKEN" as the JSON of an AuthTokenDetail. Never in
// the settings file. Not thread-safe: the owner locks around it.
//
// The store may be the keyring, whose calls can take seconds: saving and
// removing run on a background queue of their own, in order, while memory
// answers at once. A read the keyring could not answer is not taken for
// "signed out": it is asked again, at most once per back-off.
#pragma once

#include "service/models/account_models.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace zantaro::service {

class TokenRecords {
public:
    // The record saved under `key`, or nothing when none is saved or it does
    // not decode. Never writes; waits for the saves queued before it.
    static std::optional<models::AuthTokenDetail> loadSavedTokens(const QString& key);
    // Saves the record's JSON under `key`; an absent record removes the key.
    // On the caller's thread.
    static void setTokenRecord(const QString& key, const std::optional<models::AuthTokenDetail>& record);
    // Waits until every queued save and removal has reached the store.
    static void waitForSaves();
    // The same, at most `limit` (a keyring may hang); false when saves were
    // still waiting then.
    static bool waitForSaves(std::chrono::milliseconds limit);
    // How long a read the keyring left unanswered is not asked again.
    static void setUnansweredBackOffForTesting(std::chrono::milliseconds backOff);

    // Loaded once, then answered from memory; saved in the background.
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
        int64_t retryAfterMs = 0;  // after an unanswered read
    };
    static std::optional<models::AuthTokenDetail> read(Slot& slot, const char* key);
    static void write(Slot& slot, const char* key, std::optional<models::AuthTokenDetail> record);

    Slot access_;
    Slot refresh_;
};

}  // namespace zantaro::service
