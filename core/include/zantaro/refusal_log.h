// How many refusal lines reach a log. Refusals come in floods when something
// outside loops on them (a refused account reconnecting, a client retrying
// a wrong password): each interval keeps its first few refusals in full and
// counts the rest into one summary line once it has ended, so a flood costs
// neither the disk nor the CPU that writes it. No I/O here: the caller says
// when, and writes what it is told to. Header-only, so the core and the
// updater share one rule without linking each other.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace zantaro {

struct RefusalLimits {
    uint64_t linesPerInterval = 5;
    std::chrono::milliseconds interval{std::chrono::seconds(10)};
};

class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    using Limits = RefusalLimits;

    // What one refusal writes: the summary of an interval that ended with
    // refusals left out, if any, then the refusal's own line when `inFull`.
    struct Lines {
        std::optional<std::string> summary;
        bool inFull = false;
    };

    // `what` names the refusals in the summary: "refused peers" gives
    // "37 more refused peers in the last 10 s, not logged one by one".
    explicit RefusalLog(std::string what, Limits limits = {}) : what_(std::move(what)), limits_(limits) {}

    // Limits from now on; an interval under way keeps its own length.
    void setLimits(Limits limits) {
        std::lock_guard lock(mutex_);
        limits_ = limits;
    }

    Lines refused(Clock::time_point now) {
        std::lock_guard lock(mutex_);
        Lines lines;
        lines.summary = endIntervalIfOver(now);
        if (!intervalEnd_) {
            intervalEnd_ = now + limits_.interval;
            intervalLength_ = limits_.interval;
        }
        if (inFull_ < limits_.linesPerInterval) {
            ++inFull_;
            lines.inFull = true;
        } else {
            ++left_;
        }
        return lines;
    }

    // The summary of an interval that is over and left refusals out; for a
    // caller that wakes up at summaryDue() rather than wait for the next one.
    std::optional<std::string> summaryIfDue(Clock::time_point now) {
        std::lock_guard lock(mutex_);
        return endIntervalIfOver(now);
    }

    // When the interval under way ends with a summary to write, if it will.
    std::optional<Clock::time_point> summaryDue() const {
        std::lock_guard lock(mutex_);
        if (left_ == 0) return std::nullopt;
        return intervalEnd_;
    }

private:
    std::optional<std::string> endIntervalIfOver(Clock::time_point now) {
        if (!intervalEnd_ || now < *intervalEnd_) return std::nullopt;
        std::optional<std::string> summary;
        if (left_ > 0) {
            const auto seconds = std::chrono::duration<double>(intervalLength_).count();
            char shown[32];
            std::snprintf(shown, sizeof shown, "%g", seconds);
            summary = std::to_string(left_) + " more " + what_ + " in the last " + shown + " s, not logged one by one";
        }
        intervalEnd_.reset();
        inFull_ = 0;
        left_ = 0;
        return summary;
    }

    const std::string what_;
    mutable std::mutex mutex_;
    Limits limits_;
    std::optional<Clock::time_point> intervalEnd_;  // none: no refusal since the last interval ended
    std::chrono::milliseconds intervalLength_{};
    uint64_t inFull_ = 0;
    uint64_t left_ = 0;
};

}  // namespace zantaro
