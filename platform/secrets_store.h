// Secrets at rest (the account's tokens, the local proxy password): the
// desktop keyring when one answers, else a file in the data folder that only
// the user may read. Never the settings file.
//
// Where a new secret goes is decided once per run, on first use:
// ZANTARO_SECRETS_BACKEND "file" or "keyring" forces it; otherwise a session
// without a D-Bus address, or a keyring that does not answer a probe in time,
// gets the file. Runs may choose differently, so a key can have a copy in
// each store: every copy carries the time it was written, a removal leaves a
// dated mark in the file, and a read answers with the newest copy. A removal
// made while the keyring was away therefore still holds when a later run
// reaches the keyring, whose stale copy it then deletes. Every secret the
// file kept while a keyring of this session did not answer moves into the
// keyring once it answers, whoever saved it and whether or not anyone reads
// it again: the store tries on its own after each pause of the keyring's
// retry schedule (keyring_retry.h), and at once when a read finds the
// keyring answering. Written there first, a secret leaves the file only
// when the keyring took it, so a keyring that fails, hangs or stops in
// between loses nothing.
//
// Calls may overlap: none holds a lock while the keyring works, so each
// waits at most one limit from when it was made. The file keeps the newer
// of two copies, and writes and removals reach the keyring in the order
// they were dated.
#pragma once

#include "keyring.h"
#include "keyring_queue.h"
#include "keyring_retry.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zantaro::platform {

enum class SecretsBackend { Keyring, File };

struct SecretRead {
    enum class Status {
        Found,
        Absent,
        // The keyring did not answer, or kept the secret locked, and the
        // file holds no copy: the secret may well exist. Ask again later;
        // never take this for "none".
        Unavailable,
    };
    Status status = Status::Absent;
    QByteArray value;  // when found
};

class SecretsStore {
public:
    using Clock = keyring::Queue::Clock;
    // The longest one call waits for the keyring, whatever other calls wait
    // for: the store holds no lock while the keyring works.
    static constexpr std::chrono::milliseconds KeyringLimit{5000};

    static SecretsStore& shared();

    // Safe from any thread; a keyring call blocks the caller up to
    // KeyringLimit, so the interface thread never calls these.
    SecretRead readChecked(const QString& key);
    // The same, waiting for the keyring at most until `until` (one limit
    // shared by several reads).
    SecretRead readChecked(const QString& key, Clock::time_point until);
    // The value when found; nothing when absent or unavailable.
    std::optional<QByteArray> read(const QString& key);
    // False only when neither the keyring nor the private file took it.
    bool write(const QString& key, const QByteArray& value);
    // True when no copy is left. False when the keyring did not answer: the
    // key still reads as removed (the file's mark is newer than any copy) and
    // the keyring's copy is deleted by the next read that reaches it.
    bool remove(const QString& key);

    SecretsBackend backend();

    // Whether the file keeps a secret that belongs in this session's keyring
    // (one written while the keyring did not answer).
    bool keepsSecretsForKeyring();
    // Moves each such secret into the keyring now, waiting for it at most
    // until `until`. True when the file keeps none any more. The store does
    // this on its own as well.
    bool moveSecretsToKeyring(Clock::time_point until);

    // $XDG_DATA_HOME/Zantaro/secrets: a JSON object of dated Base64 values
    // and removal marks, mode 0600.
    static std::filesystem::path fallbackFilePath();

    // Decides the backend again on next use, as a new run does (tests change
    // the environment): a move the store has planned is dropped, and one
    // under way is waited for.
    void resetForTesting();
    // Puts `keyring` in place of the desktop's (nullptr: the desktop's again)
    // and decides the backend again, as resetForTesting().
    void setKeyringForTesting(keyring::Backend* keyring);
    // Stands for ZANTARO_SECRETS_BACKEND from now on ("file" or "keyring";
    // nothing: the environment again) and decides the backend again, as
    // resetForTesting(): a test's run that follows another, where the process
    // may not change its environment once threads run.
    void forceBackendForTesting(std::optional<std::string> backend);

private:
    SecretsStore() = default;
    SecretsBackend backendBy(Clock::time_point until);
    // Whether this session has a keyring that may hold copies (even one that
    // does not answer today).
    bool keyringPresentLocked() const;
    // ZANTARO_SECRETS_BACKEND, or what a test forced in its place.
    const char* forcedBackendLocked() const;
    std::shared_ptr<keyring::Queue> keyringLocked();
    int64_t stampLocked();
    // Deletes the keyring's copy of a key the file marks as removed, unless
    // a write or a removal was asked of the keyring since `changes`.
    void finishRemoval(const QString& key, uint64_t changes, Clock::time_point until);
    // The file's copy of a key (its value written at `at`) goes into the
    // keyring, unless the keyring holds a newer one, then leaves the file;
    // skipped when a write or a removal was asked since `changes`.
    void moveIntoKeyring(const QString& key, const QByteArray& value, int64_t at, bool keyringHasNewer,
                         uint64_t changes, Clock::time_point until);
    // Plans the next move of what the file keeps for the keyring: at once
    // (the keyring just answered), or after the schedule's next pause unless
    // one is planned already. Nothing while a move runs: it plans the next.
    void moveSoonLocked(bool atOnce);
    // The store's own moves, on a thread of their own, each when planned.
    void runMoves();
    void forgetMovesLocked(std::unique_lock<std::mutex>& lock);

    // Held for the file, the stamps, the choice of backend and the order in
    // which writes and removals are asked of the keyring; never across a
    // wait for the keyring.
    std::mutex mutex_;
    std::optional<SecretsBackend> backend_;
    // The test's keyring, when one stands in for the desktop's.
    std::shared_ptr<keyring::Queue> testQueue_;
    std::optional<std::string> forcedForTesting_;
    int64_t lastStamp_ = 0;
    // Per key, how many writes and removals were asked of the keyring.
    std::map<QString, uint64_t> changes_;
    // Held by a move of what the file keeps, the store's own or a caller's.
    std::timed_mutex movesMutex_;
    // The store's own moves: when the next is due (none: none planned),
    // whether one runs, and the pauses between moves the keyring left
    // unfinished.
    std::optional<Clock::time_point> moveAt_;
    bool moving_ = false;
    bool moverStarted_ = false;
    std::condition_variable moveChanged_;
    keyring::RetryPauses movePauses_;
    // Changed when a test puts another keyring in place: a move that ran
    // meanwhile plans nothing.
    uint64_t keyringGeneration_ = 0;
};

}  // namespace zantaro::platform
