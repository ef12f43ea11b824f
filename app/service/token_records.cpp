#include "service/token_records.h"

#include "keyring_retry.h"
#include "secrets_store.h"
#include "service/saved_names.h"
#include "service/single.h"
#include "threads/executors.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace zantaro::service {
namespace {

std::optional<models::AuthTokenDetail> decodeRecord(const QByteArray& bytes) {
    return models::decodeJsonText<models::AuthTokenDetail>(bytes.toStdString()).toOptional();
}

struct Slot {
    const char* key;
    bool known = false;
    std::optional<models::AuthTokenDetail> record;
};

int64_t nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace

// Shared with the read under way, which may end after its records are gone.
struct TokenRecords::State : std::enable_shared_from_this<State> {
    explicit State(std::function<void()> learnt) : learnt(std::move(learnt)) {}

    std::optional<models::AuthTokenDetail> known(const Slot& slot) {
        std::lock_guard lock(mutex);
        // A read already waits for its pause to end: it is the one made.
        if (!slot.known && !retryArmed) startReadLocked(false);
        return slot.record;
    }

    bool unreadLocked() const { return !access.known || !refresh.known; }

    // One read at a time, and none in the back-off after an unanswered one
    // unless the caller waits for it.
    void startReadLocked(bool evenInBackOff) {
        if (reading || (!evenInBackOff && nowMs() < retryAfterMs)) return;
        reading = true;
        quiet = false;
        // Behind the saves queued before it, so it reads what they left.
        executors::tokenStore().start([self = shared_from_this()] { self->read(); });
    }

    // On the store's queue: each unread record in turn, until the keyring
    // leaves one unanswered (asked now, it would leave the next one too).
    // Both share one keyring limit, so the start waits for one at most.
    void read() {
        const auto until = platform::SecretsStore::Clock::now() + platform::SecretsStore::KeyringLimit;
        bool answered = true;
        bool learntAny = false;
        for (Slot* slot : {&access, &refresh}) {
            {
                std::lock_guard lock(mutex);
                if (slot->known) continue;
            }
            const auto stored = platform::SecretsStore::shared().readChecked(QString::fromLatin1(slot->key), until);
            std::lock_guard lock(mutex);
            if (stored.status == platform::SecretRead::Status::Unavailable) {
                answered = false;
                break;
            }
            if (slot->known) continue;  // a write meanwhile says what it holds
            slot->record =
                stored.status == platform::SecretRead::Status::Found ? decodeRecord(stored.value) : std::nullopt;
            slot->known = true;
            learntAny = true;
        }
        std::unique_lock lock(mutex);
        reading = false;
        int64_t retryInMs = -1;
        if (answered) {
            readPause.reset();
        } else {
            retryInMs = readPause.take().count();
            retryAfterMs = nowMs() + retryInMs;
        }
        const bool tell = learntAny && !unreadLocked() && !quiet && learnt;
        // Whoever takes up what a read finds does not wait for someone to ask:
        // a keyring unlocked while the window rests is read again on its own,
        // on one schedule, whichever read (its own or an asker's) went unanswered.
        const bool arm = retryInMs >= 0 && learnt && !retryArmed;
        if (arm) retryArmed = true;
        readEnded.notify_all();
        lock.unlock();
        if (arm) readAgainIn(retryInMs);
        // Records replaced meanwhile (a reset) have nobody left to tell.
        if (!tell) return;
        postToMainThread([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->learnt();
        });
    }

    void readAgainIn(int64_t ms) {
        postToMainThread([weak = weak_from_this(), ms] {
            QTimer::singleShot(std::chrono::milliseconds(ms), [weak] {
                const auto self = weak.lock();
                if (!self) return;
                // The pause is the back-off (a timer may end it a little early).
                std::lock_guard lock(self->mutex);
                self->retryArmed = false;
                if (self->unreadLocked()) self->startReadLocked(true);
            });
        });
    }

    void write(Slot& slot, std::optional<models::AuthTokenDetail> record) {
        // What the keyring leaves unanswered waits in the store's private
        // file, and the store moves it into the keyring once it answers.
        executors::tokenStore().start([key = QString::fromLatin1(slot.key), record] { setTokenRecord(key, record); });
        std::lock_guard lock(mutex);
        slot.record = std::move(record);
        slot.known = true;
    }

    const std::function<void()> learnt;
    mutable std::mutex mutex;
    std::condition_variable readEnded;
    Slot access{saved::accessTokenKey, false, std::nullopt};
    Slot refresh{saved::refreshTokenKey, false, std::nullopt};
    bool reading = false;
    bool quiet = false;        // someone waits for this read and takes up what it finds
    int64_t retryAfterMs = 0;  // after an unanswered read
    bool retryArmed = false;   // a timer will read again
    platform::keyring::RetryPauses readPause;  // before the next read, once one is left unanswered
};

TokenRecords::TokenRecords(std::function<void()> learnt) : state_(std::make_shared<State>(std::move(learnt))) {}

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
    executors::tokenStore().waitForDone();
}

bool TokenRecords::waitForSaves(std::chrono::milliseconds limit) {
    return executors::tokenStore().waitForDone(static_cast<int>(limit.count()));
}

std::optional<models::AuthTokenDetail> TokenRecords::accessToken() {
    return state_->known(state_->access);
}

std::optional<models::AuthTokenDetail> TokenRecords::refreshToken() {
    return state_->known(state_->refresh);
}

bool TokenRecords::unread() const {
    std::lock_guard lock(state_->mutex);
    return state_->unreadLocked();
}

void TokenRecords::waitForRead() {
    std::unique_lock lock(state_->mutex);
    if (!state_->unreadLocked()) return;
    state_->startReadLocked(true);
    state_->quiet = true;
    state_->readEnded.wait(lock, [&] { return !state_->reading; });
}

void TokenRecords::setAccessToken(std::optional<models::AuthTokenDetail> record) {
    state_->write(state_->access, std::move(record));
}

void TokenRecords::setRefreshToken(std::optional<models::AuthTokenDetail> record) {
    state_->write(state_->refresh, std::move(record));
}

void TokenRecords::clear() {
    setAccessToken(std::nullopt);
    setRefreshToken(std::nullopt);
}

}  // namespace zantaro::service
