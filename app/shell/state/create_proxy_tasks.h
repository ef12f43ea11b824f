// The forward requests that wait for the core's answer. Each task calls its
// requester's completion exactly once: on success, on a reported error or
// when it expires; a task replaced under the same key is dropped without a
// call. Main thread only; a task leaves the table before its completion runs,
// so a completion may register new tasks.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zantaro::shell {

struct CreateProxyTaskModel {
    // (error, value): no error means success; the value is a local address or
    // a request key.
    using Callback = std::function<void(std::optional<QString> error, std::optional<QString> value)>;

    Callback callback;
    // Present only for a list forward (it does nothing): such a task is not
    // ended by the per-port events of its list.
    Callback progress;
    // Sends the task's core request again.
    std::function<void()> retry;
    int64_t expiredTime = 0;  // whole seconds since 1970
    QString fallback;         // single forward: the port's local address; list forward: empty
};

class CreateProxyTasks {
public:
    // Texts passed to completions.
    static QString expiredText();         // "Oops, something went wrong. Please try again later!"
    static const QString& offlineText();  // "This proxy is offline, please choose another proxy"
    // The error text a completion gets for a core error message.
    static QString errorTextFor(const QString& message);

    // Replaces any task under `key`; the replaced one is never completed.
    void add(const QString& key, CreateProxyTaskModel task);
    bool has(const QString& key) const { return tasks_.contains(key); }
    size_t size() const { return tasks_.size(); }
    void clear() { tasks_.clear(); }

    // The core bound a port for `proxyId` (an update record).
    void portBound(const QString& proxyId, const QString& localAddress);
    // The core ended the list request `key`.
    void listCompleted(const QString& key);
    // What the core answered to one attempt of the list request `key`: whether
    // it bound at least one port. A list that bound nothing fails.
    void listResult(const QString& key, uint64_t attempt, bool boundAny);
    // The current attempt of the task under `key` (0 when there is none).
    uint64_t attemptOf(const QString& key) const;

    // A core error for `key` (not an authorization error).
    void failed(const QString& key, const QString& message, const QString& localAddress);

    // An authorization error for `key`: true when the caller should renew the
    // tokens (the first such error while no renewal is pending). Until the
    // renewal ends the list's end is not taken as its outcome.
    bool awaitRenewal(const QString& key);
    // The renewal ended: on success the task's request is sent again as a
    // new attempt (keeping its expiry); otherwise the task is left to expire.
    void renewalEnded(const QString& key, bool renewed);

    // Completes, with expiredText() and the fallback, every task whose expiry
    // is before `now`.
    void sweep(int64_t now);

private:
    struct Entry {
        CreateProxyTaskModel task;
        uint64_t attempt = 1;
        bool awaitingRenewal = false;
        // A list forward ends when both the core's answer and its end arrived.
        std::optional<bool> boundAny;
        bool ended = false;
        std::optional<QString> lastError;
    };

    bool isList(const Entry& entry) const { return static_cast<bool>(entry.task.progress); }
    void finishList(const QString& key);
    // Removes the task, then calls its completion.
    void complete(const QString& key, std::optional<QString> error, std::optional<QString> value);

    std::map<QString, Entry> tasks_;
};

}  // namespace zantaro::shell
