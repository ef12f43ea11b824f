// The access and refresh token records, kept in memory and saved in the
// secrets store (the keyring, or a private file) under "KEY_SAVE_ACCESS_TOKEN"
// and "KEY_SAVE_REFRESH_TOKEN" as the JSON of an AuthTokenDetail. Never in
// the settings file. Safe from any thread.
//
// The store may be the keyring, whose calls can take seconds: reads, saves
// and removals run on a queue of their own, in order, while memory answers
// at once, so the interface thread never waits for the keyring. A record not
// read yet is "unread", never "none", and a read the keyring left unanswered
// is asked again, at most once per pause of the keyring's retry schedule
// (keyring_retry.h); records with someone to tell (`learnt`) are read again
// after each pause on their own, so a keyring unlocked while nobody asks is
// still read. A save the keyring left unanswered waits in the store's
// private file, and the store moves it into the keyring once it answers.
#pragma once

#include "service/models/account_models.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zantaro::service {

class TokenRecords {
public:
    // `learnt` runs on the main thread after a background read found what
    // both records hold (a write that said it first is not a read).
    explicit TokenRecords(std::function<void()> learnt = {});

    // The record saved under `key`, or nothing when none is saved or it does
    // not decode. Never writes; waits for the store's queue, and for the
    // keyring: never on the interface thread.
    static std::optional<models::AuthTokenDetail> loadSavedTokens(const QString& key);
    // Saves the record's JSON under `key`; an absent record removes the key.
    // On the caller's thread.
    static void setTokenRecord(const QString& key, const std::optional<models::AuthTokenDetail>& record);
    // Waits until every queued read, save and removal has reached the store.
    static void waitForSaves();
    // The same, at most `limit` (a keyring may hang); false when saves were
    // still waiting then.
    static bool waitForSaves(std::chrono::milliseconds limit);

    // What memory holds; never waits. A record not read yet reads as none
    // and starts its read in the background: ask `unread()` before taking
    // none for "signed out".
    std::optional<models::AuthTokenDetail> accessToken();
    std::optional<models::AuthTokenDetail> refreshToken();
    // Whether a record is not known yet: its read runs, or the keyring left
    // it unanswered.
    bool unread() const;
    // Reads what is unread and waits for the read, which waits for the
    // keyring one limit at most for both records. Only before the window
    // shows: what it finds is the caller's to take up, so `learnt` is not
    // told.
    void waitForRead();

    void setAccessToken(std::optional<models::AuthTokenDetail> record);
    void setRefreshToken(std::optional<models::AuthTokenDetail> record);
    // Both records gone, from memory and from the store.
    void clear();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zantaro::service
