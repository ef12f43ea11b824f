/*
 * Sends keyring requests to the backend one at a time through one shared State. ask queues a
 * request, joins a pending read or hands out a late answer; pump starts the front request when
 * none runs; the backend's answer comes back through finished, which records it, wakes waiters and
 * starts the next. An Asked holds one caller's share of a request, and answering or dropping it
 * gives that share back.
 */
#include "keyring_queue.h"

#include <algorithm>

namespace zantaro::platform::keyring {

Queue::Asked& Queue::Asked::operator=(Asked&& other) noexcept {
    if (this != &other) {
        // The request this object held is given up before the other's is taken, so its caller
        // count drops exactly once.
        giveUp();
        state_ = std::move(other.state_);
        request_ = std::move(other.request_);
        atOnce_ = std::move(other.atOnce_);
    }
    return *this;
}

Queue::Asked::~Asked() {
    giveUp();
}

void Queue::Asked::giveUp() {
    if (!request_) return;
    std::lock_guard lock(state_->mutex);
    state_->leaveLocked(request_);
    request_.reset();
}

Queue::Queue(Backend& backend) : state_(std::make_shared<State>(backend)) {
    // self must be set before any ask, since Asked objects and backend callbacks take strong
    // references to State through it.
    state_->self = state_;
}

Queue::Asked Queue::askRead(const QString& key) {
    return state_->ask(Kind::Read, key, {});
}

Queue::Asked Queue::askWrite(const QString& key, const QByteArray& data) {
    return state_->ask(Kind::Write, key, data);
}

Queue::Asked Queue::askRemove(const QString& key) {
    return state_->ask(Kind::Remove, key, {});
}

ReadResult Queue::answer(Asked asked, Clock::time_point until) {
    if (asked.atOnce_) return *asked.atOnce_;
    if (!asked.request_) return {};
    return asked.state_->wait(asked, until);
}

ReadResult Queue::read(const QString& key, std::chrono::milliseconds limit) {
    return answer(askRead(key), Clock::now() + limit);
}

Outcome Queue::write(const QString& key, const QByteArray& data, std::chrono::milliseconds limit) {
    return answer(askWrite(key, data), Clock::now() + limit).outcome;
}

Outcome Queue::remove(const QString& key, std::chrono::milliseconds limit) {
    return answer(askRemove(key), Clock::now() + limit).outcome;
}

Queue::Asked Queue::State::ask(Kind kind, const QString& key, const QByteArray& data) {
    std::unique_lock lock(mutex);
    Asked asked;
    RequestPtr request;
    if (kind == Kind::Read) {
        // extract removes the late answer, so only one read is served by it.
        if (auto late = lateAnswers.extract(key)) {
            asked.atOnce_ = late.mapped();
            return asked;
        }
        request = readToJoinLocked(key);
    } else {
        lateAnswers.erase(key);  // it no longer says what the keyring holds
    }
    if (!request) {
        request = std::make_shared<Request>(Request{kind, key, data, 0, std::nullopt});
        waiting.push_back(request);
    }
    ++request->callers;
    asked.state_ = self.lock();
    asked.request_ = request;
    pump(lock);
    return asked;
}

ReadResult Queue::State::wait(Asked& asked, Clock::time_point until) {
    // Moving request_ out keeps the Asked destructor from leaving a second time; wait leaves once,
    // under the lock.
    const RequestPtr request = std::move(asked.request_);
    std::unique_lock lock(mutex);
    answerCame.wait_until(lock, until, [&] { return request->answer.has_value(); });
    leaveLocked(request);
    if (request->answer) return *request->answer;
    return {};
}

void Queue::State::leaveLocked(const RequestPtr& request) {
    --request->callers;
    // The running request was already popped from waiting, so it still runs to its end with no
    // callers; one that was already answered is not in waiting either.
    if (request->callers == 0 && !request->answer) std::erase(waiting, request);
}

// A read may join the last request made for its key, if that is a read: a
// read made after a write or a removal answers what they left.
Queue::RequestPtr Queue::State::readToJoinLocked(const QString& key) const {
    for (auto behind = waiting.rbegin(); behind != waiting.rend(); ++behind) {
        if ((*behind)->key == key) return (*behind)->kind == Kind::Read ? *behind : nullptr;
    }
    if (running && running->key == key && running->kind == Kind::Read) return running;
    return nullptr;
}

void Queue::State::pump(std::unique_lock<std::mutex>& lock) {
    // If start answered at once on this thread, finished has already cleared running, so the loop
    // goes on to the next request.
    while (!running && !waiting.empty()) {
        running = waiting.front();
        waiting.pop_front();
        // After a dismissed prompt only reads are kept from prompting; any Ok answer clears
        // promptDismissed again.
        const bool mayPrompt = !promptDismissed || running->kind != Kind::Read;
        const RequestPtr request = running;
        // A backend may answer at once, on this thread.
        lock.unlock();
        start(request, mayPrompt);
        lock.lock();
    }
}

void Queue::State::start(const RequestPtr& request, bool mayPrompt) {
    // done holds a strong reference to State, so a late answer still has somewhere to land after
    // the Queue is gone.
    auto done = [state = self.lock(), request](ReadResult result) { state->finished(request, std::move(result)); };
    switch (request->kind) {
        case Kind::Read:
            return backend.startRead(request->key, mayPrompt, std::move(done));
        case Kind::Write:
            return backend.startWrite(request->key, request->data, std::move(done));
        case Kind::Remove:
            return backend.startRemove(request->key, std::move(done));
    }
}

void Queue::State::finished(const RequestPtr& request, ReadResult result) {
    std::unique_lock lock(mutex);
    if (result.outcome == Outcome::Locked) promptDismissed = true;
    if (result.outcome == Outcome::Ok) promptDismissed = false;  // it is unlocked
    if (running == request) running = nullptr;
    const bool keyAskedAgain =
        std::any_of(waiting.begin(), waiting.end(), [&](const RequestPtr& behind) { return behind->key == request->key; });
    // Kept only for a read nobody waits on, with a real answer, and no later request for the key
    // queued, since that one answers for itself or changes what the keyring holds.
    if (request->kind == Kind::Read && request->callers == 0 && answered(result.outcome) && !keyAskedAgain) {
        lateAnswers[request->key] = result;
    }
    if (!answered(result.outcome)) {
        // Asked now, the keyring would fail them too, or prompt again right
        // after the user said no: writes and removals fail with the read.
        for (const RequestPtr& behind : waiting) behind->answer = ReadResult{result.outcome, {}};
        waiting.clear();
    }
    // The answer is set before notify_all, so every waiter's predicate sees it on waking.
    request->answer = std::move(result);
    answerCame.notify_all();
    pump(lock);
}

}  // namespace zantaro::platform::keyring
