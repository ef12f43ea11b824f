// The keyring's requests, one at a time, each caller waiting a bounded time.
//
// A locked desktop keyring opens an unlock prompt for each request that
// reaches it. The prompt stays open however long its caller waits. So that
// prompts never pile up:
// - one request reaches the keyring at a time, in the order they were asked;
// - a request whose callers all gave up before its turn never reaches it;
// - a read still pending after its callers gave up serves the next read of
//   its key: a read made meanwhile joins it, a late answer waits for one;
// - when the keyring fails a request or keeps it locked, every request
//   queued behind it fails with it, writes and removals too: asked right
//   after the user dismissed a prompt, they would open another one. The
//   secrets store keeps such a write in its private file, so nothing is
//   lost;
// - after a dismissed prompt, a read opens none until the keyring is
//   unlocked some other way; a write or a removal asked afterwards still
//   may: the user asked for it.
// A caller that retries while it waits for a secret shows the user one
// prompt, not one per retry. However long the requests before its own
// take, a caller waits at most until the time it gives.
#pragma once

#include "keyring.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace zantaro::platform::keyring {

class Queue {
    struct Request;
    struct State;

public:
    using Clock = std::chrono::steady_clock;

    // A request handed to the queue, whose answer its caller takes once
    // (`answer`). Let go unanswered, it is given up.
    class Asked {
    public:
        Asked() = default;
        Asked(Asked&& other) noexcept = default;
        Asked& operator=(Asked&& other) noexcept;
        ~Asked();

    private:
        friend class Queue;
        void giveUp();

        std::shared_ptr<State> state_;
        std::shared_ptr<Request> request_;
        std::optional<ReadResult> atOnce_;  // a late answer kept for this read
    };

    explicit Queue(Backend& backend);

    // Hand a request over without waiting for it: requests reach the
    // keyring in the order they were asked. Any thread.
    Asked askRead(const QString& key);
    Asked askWrite(const QString& key, const QByteArray& data);
    Asked askRemove(const QString& key);
    // The request's answer, waited for until `until`: Unavailable when the
    // keyring did not answer by then; the request may still reach the
    // keyring later. Any thread.
    static ReadResult answer(Asked asked, Clock::time_point until);

    // Asked and answered, each waiting at most `limit`.
    ReadResult read(const QString& key, std::chrono::milliseconds limit);
    Outcome write(const QString& key, const QByteArray& data, std::chrono::milliseconds limit);
    Outcome remove(const QString& key, std::chrono::milliseconds limit);

private:
    enum class Kind { Read, Write, Remove };

    struct Request {
        Kind kind;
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

        Asked ask(Kind kind, const QString& key, const QByteArray& data);
        ReadResult wait(Asked& asked, Clock::time_point until);
        // A caller stopped waiting: unless its request is at the keyring
        // already and others wait for it, it never goes there.
        void leaveLocked(const RequestPtr& request);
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
