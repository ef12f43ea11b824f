// The keyring's requests, one at a time, each caller waiting a bounded time.
//
// A locked desktop keyring opens an unlock prompt for each request that
// reaches it. The prompt stays open however long its caller waits. So that
// prompts never pile up:
// - one request reaches the keyring at a time;
// - a request whose callers all gave up before its turn never reaches it;
// - a read still pending after its callers gave up serves the next read of
//   its key: a read made meanwhile joins it, a late answer waits for one;
// - when the keyring fails a request or keeps it locked, the requests
//   queued behind it fail with it;
// - after a dismissed prompt, reads open none until the keyring is unlocked
//   some other way (a write still may: the user asked for it).
// A caller that retries while it waits for a secret shows the user one
// prompt, not one per retry.
#pragma once

#include "keyring.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace zantaro::platform::keyring {

class Queue {
public:
    explicit Queue(Backend& backend);

    // Each answers Unavailable when the keyring did not answer within
    // `limit`; the request may still reach the keyring later. Any thread.
    ReadResult read(const QString& key, std::chrono::milliseconds limit);
    Outcome write(const QString& key, const QByteArray& data, std::chrono::milliseconds limit);
    Outcome remove(const QString& key, std::chrono::milliseconds limit);

private:
    struct Request {
        enum class Kind { Read, Write, Remove } kind;
        QString key;
        QByteArray data;
        int callers = 0;
        std::optional<ReadResult> answer;
    };
    using RequestPtr = std::shared_ptr<Request>;

    // Shared with the answers the backend gives later, which may come after
    // the queue is gone.
    struct State {
        explicit State(Backend& backend) : backend(backend) {}

        ReadResult ask(Request::Kind kind, const QString& key, const QByteArray& data,
                       std::chrono::milliseconds limit);
        RequestPtr readToJoinLocked(const QString& key) const;
        // Starts the next request if none is at the keyring.
        void pump(std::unique_lock<std::mutex>& lock);
        void start(const RequestPtr& request, bool mayPrompt);
        void finished(const RequestPtr& request, ReadResult result);

        Backend& backend;
        std::mutex mutex;
        std::condition_variable answerCame;
        RequestPtr running;
        std::deque<RequestPtr> waiting;
        // The answer of a read whose callers all gave up, for the next read
        // of its key.
        std::map<QString, ReadResult> lateAnswers;
        bool promptDismissed = false;
        std::weak_ptr<State> self;
    };

    std::shared_ptr<State> state_;
};

}  // namespace zantaro::platform::keyring
