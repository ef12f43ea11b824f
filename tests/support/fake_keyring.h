// A keyring in memory that can stop answering, as a desktop keyring does
// when its daemon is busy or gone, or stay locked, as a login keyring does
// at a start: then a request for an entry it holds opens an unlock prompt
// and waits, however long, until the user answers the prompt.
#pragma once

#include "keyring.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zantaro::test {

class FakeKeyring final : public platform::keyring::Backend {
public:
    using Outcome = platform::keyring::Outcome;
    using ReadResult = platform::keyring::ReadResult;

    void setAnswering(bool answering) {
        std::lock_guard lock(mutex_);
        answering_ = answering;
    }
    void put(const QString& key, const QByteArray& data) {
        std::lock_guard lock(mutex_);
        entries_[key] = data;
    }
    // The next `count` writes are refused, as by a keyring that answers
    // reads but cannot store (a full or read-only collection).
    void refuseWrites(int count) {
        std::lock_guard lock(mutex_);
        writesToRefuse_ = count;
    }
    int writesRefused() const {
        std::lock_guard lock(mutex_);
        return writesRefused_;
    }
    bool holds(const QString& key) const {
        std::lock_guard lock(mutex_);
        return entries_.contains(key);
    }

    // How often `key` was read, answered or not.
    int reads(const QString& key) const {
        std::lock_guard lock(mutex_);
        auto found = reads_.find(key);
        return found == reads_.end() ? 0 : found->second;
    }

    // How often `key` was read on `thread`.
    int readsOn(const QString& key, std::thread::id thread) const {
        std::lock_guard lock(mutex_);
        auto found = readThreads_.find({key, thread});
        return found == readThreads_.end() ? 0 : found->second;
    }

    void lock() {
        std::lock_guard lock(mutex_);
        locked_ = true;
    }
    // Unlocked as another program's prompt or the desktop's keyring manager
    // does: the open prompts stay open.
    void unlockElsewhere() {
        std::lock_guard lock(mutex_);
        locked_ = false;
    }
    // The user types the password into the open prompts, or dismisses them.
    void unlockAtPrompts() { answerPrompts(true); }
    void dismissPrompts() { answerPrompts(false); }
    // The open prompts are answered, and the keyring is locked again before
    // anything else reaches it: a keyring that answers late, then stalls.
    void answerPromptsThenStall() { answerPrompts(true, true); }

    // How many unlock prompts were opened, and how many are open now.
    int prompts() const {
        std::lock_guard lock(mutex_);
        return prompts_;
    }
    int openPrompts() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(prompted_.size());
    }
    // Waits until `count` prompts have been opened in all.
    bool waitForPrompts(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return promptOpened_.wait_for(lock, limit, [&] { return prompts_ >= count; });
    }
    // The most requests the keyring was working on at once.
    int mostAtOnce() const {
        std::lock_guard lock(mutex_);
        return mostAtOnce_;
    }

    void startRead(const QString& key, bool mayPrompt, Done done) override {
        std::unique_lock lock(mutex_);
        ++reads_[key];
        ++readThreads_[{key, std::this_thread::get_id()}];
        const bool held = entries_.contains(key);
        if (locked_ && held && !mayPrompt) return answer(lock, done, {Outcome::Locked, {}});
        run(lock, held, std::move(done), [this, key]() -> ReadResult {
            auto found = entries_.find(key);
            if (found == entries_.end()) return {Outcome::NotFound, {}};
            return {Outcome::Ok, found->second};
        });
    }
    void startWrite(const QString& key, const QByteArray& data, Done done) override {
        std::unique_lock lock(mutex_);
        if (answering_ && writesToRefuse_ > 0) {
            --writesToRefuse_;
            ++writesRefused_;
            return answer(lock, done, {Outcome::Unavailable, {}});
        }
        run(lock, true, std::move(done), [this, key, data]() -> ReadResult {
            entries_[key] = data;
            return {Outcome::Ok, {}};
        });
    }
    void startRemove(const QString& key, Done done) override {
        std::unique_lock lock(mutex_);
        run(lock, entries_.contains(key), std::move(done), [this, key]() -> ReadResult {
            return {entries_.erase(key) ? Outcome::Ok : Outcome::NotFound, {}};
        });
    }

private:
    struct Prompted {
        std::function<ReadResult()> carryOut;
        Done done;
    };

    // Carries the request out, or holds it behind an unlock prompt when the
    // keyring is locked and the request needs what it holds.
    void run(std::unique_lock<std::mutex>& lock, bool needsUnlock, Done done, std::function<ReadResult()> carryOut) {
        if (!answering_) return answer(lock, done, {Outcome::Unavailable, {}});
        mostAtOnce_ = std::max(mostAtOnce_, static_cast<int>(prompted_.size()) + 1);
        if (locked_ && needsUnlock) {
            ++prompts_;
            prompted_.push_back({std::move(carryOut), std::move(done)});
            promptOpened_.notify_all();
            return;
        }
        answer(lock, done, carryOut());
    }

    // Answers outside the lock: the answer may start the next request here.
    static void answer(std::unique_lock<std::mutex>& lock, const Done& done, ReadResult result) {
        lock.unlock();
        done(std::move(result));
    }

    void answerPrompts(bool unlock, bool lockAgain = false) {
        std::unique_lock lock(mutex_);
        auto prompted = std::move(prompted_);
        prompted_.clear();
        if (unlock && !lockAgain) locked_ = false;
        std::vector<std::pair<Done, ReadResult>> answers;
        for (auto& request : prompted) {
            answers.emplace_back(std::move(request.done),
                                 unlock ? request.carryOut() : ReadResult{Outcome::Locked, {}});
        }
        lock.unlock();
        for (auto& [done, result] : answers) done(std::move(result));
    }

    mutable std::mutex mutex_;
    std::condition_variable promptOpened_;
    bool answering_ = true;
    bool locked_ = false;
    int prompts_ = 0;
    int mostAtOnce_ = 0;
    int writesToRefuse_ = 0;
    int writesRefused_ = 0;
    std::vector<Prompted> prompted_;
    std::map<QString, int> reads_;
    std::map<std::pair<QString, std::thread::id>, int> readThreads_;
    std::map<QString, QByteArray> entries_;
};

}  // namespace zantaro::test
