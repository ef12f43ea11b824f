// How many refusal lines a flood leaves: a table of refusals at given times
// and the lines each one writes, then the summary an interval leaves once
// it is over.
#include "zantaro/refusal_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zantaro {
namespace {

using namespace std::chrono_literals;

// "line" for a refusal written in full, "-" for one left out, the summary
// text before it when one comes first.
std::vector<std::string> linesOf(RefusalLog& log, const std::vector<std::chrono::milliseconds>& times) {
    const auto start = RefusalLog::Clock::time_point{};
    std::vector<std::string> written;
    for (const auto at : times) {
        const auto lines = log.refused(start + at);
        if (lines.summary) written.push_back(*lines.summary);
        written.push_back(lines.inFull ? "line" : "-");
    }
    return written;
}

TEST(RefusalLog, EachIntervalKeepsItsFirstFewLinesAndCountsTheRest) {
    const struct {
        const char* name;
        std::vector<std::chrono::milliseconds> times;
        std::vector<std::string> written;
    } cases[] = {
        {"a few refusals are all written", {0ms, 10ms, 20ms}, {"line", "line", "line"}},
        {"a flood leaves its first three", {0ms, 1ms, 2ms, 3ms, 4ms}, {"line", "line", "line", "-", "-"}},
        {"the next interval carries the count of the last, then starts afresh",
         {0ms, 1ms, 2ms, 3ms, 4ms, 1000ms, 1001ms},
         {"line", "line", "line", "-", "-", "2 more refused peers in the last 1 s, not logged one by one", "line",
          "line"}},
        {"an interval that left nothing out says nothing", {0ms, 1ms, 1500ms}, {"line", "line", "line"}},
    };
    for (const auto& c : cases) {
        RefusalLog log("refused peers", {3, 1s});
        EXPECT_EQ(linesOf(log, c.times), c.written) << c.name;
    }
}

TEST(RefusalLog, TheSummaryIsDueWhenTheIntervalEndsWithoutAnotherRefusal) {
    RefusalLog log("refused client connections", {1, 500ms});
    const auto start = RefusalLog::Clock::time_point{};
    EXPECT_FALSE(log.summaryDue());
    EXPECT_TRUE(log.refused(start).inFull);
    // Nothing left out yet: nothing to say when the interval ends.
    EXPECT_FALSE(log.summaryDue());
    EXPECT_FALSE(log.refused(start + 100ms).inFull);
    EXPECT_FALSE(log.refused(start + 200ms).inFull);
    ASSERT_TRUE(log.summaryDue());
    EXPECT_EQ(*log.summaryDue(), start + 500ms);
    EXPECT_FALSE(log.summaryIfDue(start + 499ms));
    EXPECT_EQ(log.summaryIfDue(start + 500ms),
              "2 more refused client connections in the last 0.5 s, not logged one by one");
    // Said once; the next refusal opens an interval of its own.
    EXPECT_FALSE(log.summaryIfDue(start + 600ms));
    EXPECT_FALSE(log.summaryDue());
    const auto next = log.refused(start + 700ms);
    EXPECT_FALSE(next.summary);
    EXPECT_TRUE(next.inFull);
}

}  // namespace
}  // namespace zantaro
