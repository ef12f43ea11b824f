// The waiting forward requests on their own: one completion per request
// whatever follows, the expiry window on a made-up clock, list outcomes and
// the renewal of refused tokens.
#include "shell/state/create_proxy_tasks.h"

#include "app/support/completion_record.h"
#include "app/support/qt_gtest.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

namespace zantaro::shell {
namespace {

using test::Completion;

// Records every completion of one request.
struct Requester {
    // The record sits behind a shared pointer, so each callback keeps it alive and writes to it
    // after the task has been copied into CreateProxyTasks, and the Requester can still read it
    // afterwards.
    std::shared_ptr<std::vector<Completion>> calls = std::make_shared<std::vector<Completion>>();

    // Each call returns a new function, but all of them append to the same record, so every
    // completion of the request is counted, including repeated ones.
    CreateProxyTaskModel::Callback callback() const {
        return [calls = calls](std::optional<QString> error, std::optional<QString> value) {
            calls->push_back({std::move(error), std::move(value)});
        };
    }
    size_t count() const { return calls->size(); }
    const Completion& last() const { return calls->back(); }
};

// A fixed second on the made-up clock; every deadline and sweep below is an offset from it.
constexpr int64_t kNow = 1'700'000'000;

// A single forward gets a 20-second deadline and a fallback address, which the expired case
// expects back as the value. It has no progress or retry set.
CreateProxyTaskModel single(const Requester& requester, int64_t registeredAt = kNow) {
    CreateProxyTaskModel task;
    task.callback = requester.callback();
    task.expiredTime = registeredAt + 20;
    task.fallback = QStringLiteral("127.0.0.1:60003");
    return task;
}

// A list gets a do-nothing progress, a retry that counts resends when `sends` is given, and a
// 120-second deadline. It sets no fallback, so expiry reports an empty value.
CreateProxyTaskModel list(const Requester& requester, int* sends = nullptr, int64_t registeredAt = kNow) {
    CreateProxyTaskModel task;
    task.callback = requester.callback();
    task.progress = [](std::optional<QString>, std::optional<QString>) {};
    task.retry = [sends] {
        if (sends) ++*sends;
    };
    task.expiredTime = registeredAt + 120;
    return task;
}

// The list tests register under this key, and the single-forward tests use "P1"; the list outcomes
// below report it back as the value.
const QString Key = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");

TEST(CreateProxyTasks, EachOutcomeCompletesASingleForwardExactlyOnce) {
    struct Case {
        const char* name;
        std::function<void(CreateProxyTasks&)> outcome;
        std::optional<QString> error;
        QString value;
    };
    const QString address = QStringLiteral("127.0.0.1:60003");
    const std::vector<Case> cases = {
        {"bound", [&](CreateProxyTasks& t) { t.portBound("P1", address); }, std::nullopt, address},
        {"core error", [&](CreateProxyTasks& t) { t.failed("P1", "bind_port_error@in use", address); },
         QStringLiteral("bind_port_error@in use"), address},
        {"proxy offline",
         [&](CreateProxyTasks& t) { t.failed("P1", "req_proxy_config_error@status:404|message:gone", address); },
         CreateProxyTasks::offlineText(), address},
        {"expired", [](CreateProxyTasks& t) { t.sweep(kNow + 21); }, CreateProxyTasks::expiredText(),
         QStringLiteral("127.0.0.1:60003")},
    };
    // A fresh CreateProxyTasks and Requester for each case, so one outcome's removal or record
    // cannot carry into the next.
    for (const auto& c : cases) {
        CreateProxyTasks tasks;
        Requester requester;
        tasks.add("P1", single(requester));
        c.outcome(tasks);
        ASSERT_EQ(requester.count(), 1u) << c.name;
        EXPECT_EQ(requester.last().error, c.error) << c.name;
        EXPECT_EQ(requester.last().value, c.value) << c.name;
        // Every outcome, the expiry sweep included, also removes the task.
        EXPECT_FALSE(tasks.has("P1")) << c.name;

        // Whatever arrives afterwards finds no task.
        tasks.portBound("P1", address);
        // These arrive after the task has gone. The sweep at kNow + 1000 is far past any deadline,
        // so a leftover entry would complete a second time.
        tasks.failed("P1", "late", address);
        tasks.sweep(kNow + 1000);
        EXPECT_EQ(requester.count(), 1u) << c.name;
    }
}

// The deadline is kNow + 20. A sweep at exactly that second leaves the task waiting, and only kNow
// + 21 expires it, so expiry is strictly after expiredTime.
TEST(CreateProxyTasks, ASingleForwardExpiresOnlyAfterItsWholeTwentySeconds) {
    CreateProxyTasks tasks;
    Requester requester;
    tasks.add("P1", single(requester));
    tasks.sweep(kNow + 19);
    tasks.sweep(kNow + 20);  // the expiry second itself is still in time
    EXPECT_EQ(requester.count(), 0u);
    tasks.sweep(kNow + 21);
    ASSERT_EQ(requester.count(), 1u);
    // The literal expiry text, checked word for word here; the other tests compare against
    // expiredText().
    EXPECT_EQ(requester.last().error, QStringLiteral("Oops, something went wrong. Please try again later!"));
}

TEST(CreateProxyTasks, AListForwardExpiresAfterItsHundredAndTwentySeconds) {
    CreateProxyTasks tasks;
    Requester requester;
    tasks.add(Key, list(requester));
    tasks.sweep(kNow + 120);
    EXPECT_EQ(requester.count(), 0u);
    tasks.sweep(kNow + 121);
    ASSERT_EQ(requester.count(), 1u);
    EXPECT_EQ(requester.last().error, CreateProxyTasks::expiredText());
    EXPECT_EQ(requester.last().value, QString());  // a list's fallback is empty
}

// Adding under a key that is already waiting drops the earlier callback without calling it, so
// only the newest requester hears the outcome.
TEST(CreateProxyTasks, ASecondRequestForTheSameProxyReplacesTheFirstWhichNeverCompletes) {
    CreateProxyTasks tasks;
    Requester first, second;
    tasks.add("P1", single(first));
    tasks.add("P1", single(second));
    tasks.portBound("P1", "127.0.0.1:60004");
    EXPECT_EQ(first.count(), 0u);
    ASSERT_EQ(second.count(), 1u);
    EXPECT_EQ(second.last().value, QStringLiteral("127.0.0.1:60004"));
}

TEST(CreateProxyTasks, ACompletionMayRegisterANewRequestUnderTheSameKey) {
    CreateProxyTasks tasks;
    Requester again;
    CreateProxyTaskModel task;
    task.expiredTime = kNow + 20;
    // The completion itself adds a new task under "P1". This only works if the old entry is
    // removed before the callback runs and the removal does not erase the entry the callback
    // added.
    task.callback = [&](std::optional<QString>, std::optional<QString>) { tasks.add("P1", single(again)); };
    tasks.add("P1", task);
    tasks.portBound("P1", "127.0.0.1:60000");
    // The first bind completed the outer task and left the newly added one in place, and the
    // second bind completes that one.
    EXPECT_TRUE(tasks.has("P1"));
    tasks.portBound("P1", "127.0.0.1:60000");
    EXPECT_EQ(again.count(), 1u);
}

// A list ends when the core has both answered the request (bound anything or
// not) and reported the list's end; the two arrive in either order.
TEST(CreateProxyTasks, AListCompletesWithItsKeyOnceBoundAndEndedInEitherOrder) {
    // Both orders run: the end before the answer, and the answer before the end.
    for (bool endFirst : {true, false}) {
        CreateProxyTasks tasks;
        Requester requester;
        tasks.add(Key, list(requester));
        // Per-port events only reach the list's do-nothing progress.
        tasks.portBound(Key, "127.0.0.1:60000");
        tasks.failed(Key, "bind_port_error@busy", "127.0.0.1:60001");
        if (endFirst) tasks.listCompleted(Key);
        // `attemptOf` gives the current attempt, so this answer is taken as the list's own answer;
        // `true` means something was bound.
        tasks.listResult(Key, tasks.attemptOf(Key), true);
        if (!endFirst) {
            EXPECT_EQ(requester.count(), 0u);
            tasks.listCompleted(Key);
        }
        ASSERT_EQ(requester.count(), 1u) << endFirst;
        EXPECT_EQ(requester.last().error, std::nullopt);
        EXPECT_EQ(requester.last().value, Key);
    }
}

// The error comes from the last failure reported for the list. With no failure at all it is the
// expiry text. A 404 status after a bind error still gives the offline text, because the last
// error wins. Any other service refusal is passed on verbatim.
TEST(CreateProxyTasks, AListThatBoundNothingFailsWithItsLastError) {
    struct Case {
        std::vector<QString> errors;
        QString expected;
    };
    const std::vector<Case> cases = {
        {{}, CreateProxyTasks::expiredText()},
        {{"bind_port_error@busy", "req_proxy_config_error@status:404|message:no proxy"},
         CreateProxyTasks::offlineText()},
        {{"req_proxy_config_error@status:400|message:Insufficient Balance"},
         "req_proxy_config_error@status:400|message:Insufficient Balance"},
    };
    for (const auto& c : cases) {
        CreateProxyTasks tasks;
        Requester requester;
        tasks.add(Key, list(requester));
        for (const auto& error : c.errors) tasks.failed(Key, error, "127.0.0.1:-1");
        // A failed answer alone does not complete the list; only the following end does.
        tasks.listResult(Key, tasks.attemptOf(Key), false);
        EXPECT_EQ(requester.count(), 0u);
        tasks.listCompleted(Key);
        ASSERT_EQ(requester.count(), 1u);
        EXPECT_EQ(requester.last().error, c.expected);
        EXPECT_EQ(requester.last().value, Key);
    }
}

// The first refusal starts a renewal. While it runs, the old attempt's answer and end are ignored.
// A successful renewal calls retry once and assigns a new attempt number, so a late answer
// carrying the old number is still ignored.
TEST(CreateProxyTasks, RefusedTokensRenewOnceThenTheRequestIsSentAgainAsANewAttempt) {
    CreateProxyTasks tasks;
    Requester requester;
    int sends = 0;
    tasks.add(Key, list(requester, &sends));
    const uint64_t first = tasks.attemptOf(Key);

    EXPECT_TRUE(tasks.awaitRenewal(Key));
    EXPECT_FALSE(tasks.awaitRenewal(Key));  // one renewal per request, however many ports failed
    // The refused attempt's answer and end are not the list's outcome.
    tasks.listResult(Key, first, false);
    tasks.listCompleted(Key);
    EXPECT_EQ(requester.count(), 0u);

    tasks.renewalEnded(Key, true);
    EXPECT_EQ(sends, 1);
    EXPECT_NE(tasks.attemptOf(Key), first);
    tasks.listResult(Key, first, false);  // a late answer of the old attempt
    // This end arrives after the resend, so it counts for the new attempt, and the matching answer
    // that follows completes the list without another end.
    tasks.listCompleted(Key);
    EXPECT_EQ(requester.count(), 0u);
    tasks.listResult(Key, tasks.attemptOf(Key), true);
    ASSERT_EQ(requester.count(), 1u);
    EXPECT_EQ(requester.last().error, std::nullopt);
}

// A failed renewal never calls retry and keeps the original deadline of kNow + 20, so the task
// expires at kNow + 21 as if no renewal had happened.
TEST(CreateProxyTasks, AFailedRenewalLeavesTheRequestToExpireWithItsFirstDeadline) {
    CreateProxyTasks tasks;
    Requester requester;
    int sends = 0;
    CreateProxyTaskModel task = single(requester);
    task.retry = [&] { ++sends; };
    tasks.add("P1", task);
    EXPECT_TRUE(tasks.awaitRenewal("P1"));
    tasks.renewalEnded("P1", false);
    EXPECT_EQ(sends, 0);
    tasks.sweep(kNow + 20);
    EXPECT_EQ(requester.count(), 0u);
    tasks.sweep(kNow + 21);
    ASSERT_EQ(requester.count(), 1u);
    EXPECT_EQ(requester.last().error, CreateProxyTasks::expiredText());
}

// Every event for a key that was never added is dropped without creating an entry. `awaitRenewal`
// still returns true, so a renewal can start without any task.
TEST(CreateProxyTasks, EventsForUnknownKeysChangeNothing) {
    CreateProxyTasks tasks;
    tasks.portBound("nobody", "127.0.0.1:60000");
    tasks.failed("nobody", "x", "y");
    tasks.listCompleted("nobody");
    tasks.listResult("nobody", 1, true);
    tasks.renewalEnded("nobody", true);
    EXPECT_TRUE(tasks.awaitRenewal("nobody"));  // the core's tokens are renewed all the same
    EXPECT_EQ(tasks.size(), 0u);
}

// "This proxy is offline" only for the service's 404 in the status field of a
// refused request: a port, an address or a text of the service that holds
// "404" elsewhere is no such answer.
TEST(CreateProxyTasks, TheOfflineTextFollowsOnlyTheServicesStatusField) {
    // Only the req_proxy_config_error prefix with 404 in its status field counts as offline. A 404
    // inside a port, an address, the message text or another error kind does not.
    struct Case {
        const char* message;
        bool offline;
    };
    const Case cases[] = {
        {"req_proxy_config_error@status:404|message:Proxy not found", true},
        {"req_proxy_config_error@status:404|message:", true},
        {"req_proxy_config_error@Get \"http://127.0.0.1:40404/app\": connection refused", false},
        {"req_proxy_config_error@status:500|message:no route to 10.4.0.404", false},
        {"bind_port_error@listen tcp :60404: Address already in use", false},
        {"create_proxy_error@status:404|message:not ours to read", false},
        {"Port 60404 unavailable", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const QString message = QString::fromUtf8(c.message);
        // errorTextFor returns either the offline text or the message unchanged, with nothing in
        // between.
        EXPECT_EQ(CreateProxyTasks::errorTextFor(message), c.offline ? CreateProxyTasks::offlineText() : message);
    }
}

}  // namespace
}  // namespace zantaro::shell
