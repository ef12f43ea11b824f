#include "keyring_queue.h"

#include <algorithm>

namespace zantaro::platform::keyring {

Queue::Queue(Backend& backend) : state_(std::make_shared<State>(backend)) {
    state_->self = state_;
}

ReadResult Queue::read(const QString& key, std::chrono::milliseconds limit) {
    return state_->ask(Request::Kind::Read, key, {}, limit);
}

Outcome Queue::write(const QString& key, const QByteArray& data, std::chrono::milliseconds limit) {
    return state_->ask(Request::Kind::Write, key, data, limit).outcome;
}

Outcome Queue::remove(const QString& key, std::chrono::milliseconds limit) {
    return state_->ask(Request::Kind::Remove, key, {}, limit).outcome;
}

ReadResult Queue::State::ask(Request::Kind kind, const QString& key, const QByteArray& data,
                             std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    RequestPtr request;
    if (kind == Request::Kind::Read) {
        if (auto late = lateAnswers.extract(key)) return late.mapped();
        request = readToJoinLocked(key);
    } else {
        lateAnswers.erase(key);  // it no longer says what the keyring holds
    }
    if (!request) {
        request = std::make_shared<Request>(Request{kind, key, data, 0, std::nullopt});
        waiting.push_back(request);
    }
    ++request->callers;
    pump(lock);
    answerCame.wait_for(lock, limit, [&] { return request->answer.has_value(); });
    --request->callers;
    if (request->answer) return *request->answer;
    // Nobody waits for it any more: unless it is at the keyring already, it
    // never goes there.
    if (request->callers == 0) std::erase(waiting, request);
    return {};
}

// A read may join the last request made for its key, if that is a read: a
// read made after a write or a removal answers what they left.
Queue::RequestPtr Queue::State::readToJoinLocked(const QString& key) const {
    for (auto behind = waiting.rbegin(); behind != waiting.rend(); ++behind) {
        if ((*behind)->key == key) return (*behind)->kind == Request::Kind::Read ? *behind : nullptr;
    }
    if (running && running->key == key && running->kind == Request::Kind::Read) return running;
    return nullptr;
}

void Queue::State::pump(std::unique_lock<std::mutex>& lock) {
    while (!running && !waiting.empty()) {
        running = waiting.front();
        waiting.pop_front();
        const bool mayPrompt = !promptDismissed || running->kind != Request::Kind::Read;
        const RequestPtr request = running;
        // A backend may answer at once, on this thread.
        lock.unlock();
        start(request, mayPrompt);
        lock.lock();
    }
}

void Queue::State::start(const RequestPtr& request, bool mayPrompt) {
    auto done = [state = self.lock(), request](ReadResult result) { state->finished(request, std::move(result)); };
    switch (request->kind) {
        case Request::Kind::Read:
            return backend.startRead(request->key, mayPrompt, std::move(done));
        case Request::Kind::Write:
            return backend.startWrite(request->key, request->data, std::move(done));
        case Request::Kind::Remove:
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
    if (request->kind == Request::Kind::Read && request->callers == 0 && answered(result.outcome) && !keyAskedAgain) {
        lateAnswers[request->key] = result;
    }
    if (!answered(result.outcome)) {
        // Asked now, the keyring would fail them too, or prompt again.
        for (const RequestPtr& behind : waiting) behind->answer = ReadResult{result.outcome, {}};
        waiting.clear();
    }
    request->answer = std::move(result);
    answerCame.notify_all();
    pump(lock);
}

}  // namespace zantaro::platform::keyring
