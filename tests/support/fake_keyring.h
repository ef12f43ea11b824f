// A keyring in memory that can stop answering, as a desktop keyring does
// when its daemon is locked, busy or gone: each run of the application can
// find it present or away.
#pragma once

#include "keyring.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>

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

    ReadResult read(const QString& key, std::chrono::milliseconds) override {
        std::lock_guard lock(mutex_);
        ++reads_[key];
        if (!answering_) return {Outcome::Unavailable, {}};
        auto found = entries_.find(key);
        if (found == entries_.end()) return {Outcome::NotFound, {}};
        return {Outcome::Ok, found->second};
    }
    Outcome write(const QString& key, const QByteArray& data, std::chrono::milliseconds) override {
        std::lock_guard lock(mutex_);
        if (!answering_) return Outcome::Unavailable;
        entries_[key] = data;
        return Outcome::Ok;
    }
    Outcome remove(const QString& key, std::chrono::milliseconds) override {
        std::lock_guard lock(mutex_);
        if (!answering_) return Outcome::Unavailable;
        return entries_.erase(key) ? Outcome::Ok : Outcome::NotFound;
    }

private:
    mutable std::mutex mutex_;
    bool answering_ = true;
    std::map<QString, int> reads_;
    std::map<QString, QByteArray> entries_;
};

}  // namespace zantaro::test
