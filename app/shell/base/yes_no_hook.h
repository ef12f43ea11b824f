// A yes-or-no question a room asks and a room above it answers: the part that
// knows hands its answer over as it comes up, and the asker includes nothing
// of it. Asked from any thread; without an answer, no.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace zantaro::shell {

class YesNoHook {
public:
    void set(std::function<bool()> answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }

    // The answer is asked outside the lock, so it may take locks of its own.
    bool operator()() const {
        std::function<bool()> answer;
        {
            std::lock_guard lock(mutex_);
            answer = answer_;
        }
        return answer && answer();
    }

private:
    mutable std::mutex mutex_;
    std::function<bool()> answer_;
};

}  // namespace zantaro::shell
