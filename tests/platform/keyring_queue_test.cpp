// A locked keyring asked again and again, as the proxy login's wait and the
// token records ask it: the user sees one unlock prompt, whatever the retries.
#include "keyring_queue.h"

#include "secrets_store.h"
#include "support/fake_keyring.h"
#include "support/process_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace zantaro::platform::keyring {
namespace {

using namespace std::chrono_literals;

// A caller that gives up at once, as one whose limit passed.
constexpr auto GivesUp = 10ms;
// A caller still waiting when the test answers the prompt.
constexpr auto Waits = 30s;

class LockedKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        for (const QString& key : {a, b, c}) keyring.put(key, key.toUtf8() + "-secret");
        keyring.lock();
    }

    const QString a = QStringLiteral("KEY_SAVE_ACCESS_TOKEN");
    const QString b = QStringLiteral("KEY_SAVE_REFRESH_TOKEN");
    const QString c = QStringLiteral("KEY_SAVE_AUTH_PROXY_PASSWORD");
    test::FakeKeyring keyring;
    Queue queue{keyring};
};

TEST_F(LockedKeyring, ReadsRetriedPastTheirLimitShareThePendingReadAndItsLateAnswer) {
    // The first read gives up; its retries find it still pending. The user
    // types the password while one of them waits.
    EXPECT_EQ(queue.read(a, GivesUp).outcome, Outcome::Unavailable);
    ReadResult waited;
    std::thread waiter([&] { waited = queue.read(a, Waits); });
    for (int retry = 0; retry < 5; ++retry) EXPECT_EQ(queue.read(a, GivesUp).outcome, Outcome::Unavailable);
    keyring.unlockAtPrompts();
    waiter.join();
    EXPECT_EQ(waited.outcome, Outcome::Ok);
    EXPECT_EQ(waited.data, QByteArray("KEY_SAVE_ACCESS_TOKEN-secret"));
    EXPECT_EQ(keyring.prompts(), 1);
    EXPECT_EQ(keyring.reads(a), 1) << "a retry started a read of its own";

    // Or types it when every read has given up: the answer serves the next
    // read; later reads ask the keyring, which no longer prompts.
    keyring.lock();
    for (const QString& key : {b, a}) EXPECT_EQ(queue.read(key, GivesUp).outcome, Outcome::Unavailable);
    keyring.unlockAtPrompts();
    EXPECT_EQ(keyring.prompts(), 2);
    EXPECT_EQ(queue.read(b, GivesUp).data, QByteArray("KEY_SAVE_REFRESH_TOKEN-secret"));
    EXPECT_EQ(keyring.reads(b), 1);
    EXPECT_EQ(queue.read(b, GivesUp).outcome, Outcome::Ok);
    EXPECT_EQ(keyring.reads(b), 2);
    EXPECT_EQ(keyring.reads(a), 1) << "a read that gave up behind the prompt still reached the keyring";
    EXPECT_EQ(keyring.mostAtOnce(), 1);
}

// Reads of several secrets at once (the tokens at a start, the proxy login's
// password) and retries after the user dismissed the prompt.
TEST_F(LockedKeyring, ADismissedPromptAnswersEveryWaitingReadAndNoRetryPromptsAgain) {
    EXPECT_EQ(queue.read(a, GivesUp).outcome, Outcome::Unavailable);
    ReadResult waited;
    std::thread waiter([&] { waited = queue.read(b, Waits); });
    EXPECT_EQ(queue.read(c, GivesUp).outcome, Outcome::Unavailable);
    keyring.dismissPrompts();
    waiter.join();
    EXPECT_EQ(waited.outcome, Outcome::Locked) << "a locked secret is never none";

    for (int retry = 0; retry < 3; ++retry) {
        for (const QString& key : {a, b, c}) EXPECT_EQ(queue.read(key, GivesUp).outcome, Outcome::Locked);
    }
    EXPECT_EQ(keyring.prompts(), 1);
    EXPECT_EQ(keyring.mostAtOnce(), 1);
    EXPECT_EQ(queue.read(QStringLiteral("KEY_NEVER_SAVED"), GivesUp).outcome, Outcome::NotFound);

    // Unlocked by another program: the next retry reads it, without a prompt.
    keyring.unlockElsewhere();
    EXPECT_EQ(queue.read(c, GivesUp).data, QByteArray("KEY_SAVE_AUTH_PROXY_PASSWORD-secret"));
    keyring.lock();
    EXPECT_EQ(queue.read(a, GivesUp).outcome, Outcome::Unavailable);
    EXPECT_EQ(keyring.prompts(), 2) << "locked again, the keyring may ask once more";
}

// Asked while a read waits behind a prompt the user then dismisses, a write
// fails with the read and opens no second prompt; one asked afterwards may:
// the user asked for it.
TEST_F(LockedKeyring, AWriteQueuedBehindADismissedPromptFailsWithItAndOneAskedLaterMayPrompt) {
    EXPECT_EQ(queue.read(a, GivesUp).outcome, Outcome::Unavailable);
    ASSERT_EQ(keyring.prompts(), 1);
    auto queuedWrite = queue.askWrite(b, "queued");
    auto queuedRemoval = queue.askRemove(c);
    keyring.dismissPrompts();
    const auto until = Queue::Clock::now() + Waits;
    EXPECT_EQ(Queue::answer(std::move(queuedWrite), until).outcome, Outcome::Locked);
    EXPECT_EQ(Queue::answer(std::move(queuedRemoval), until).outcome, Outcome::Locked);
    EXPECT_EQ(keyring.prompts(), 1) << "a queued request prompted right after the user said no";
    EXPECT_TRUE(keyring.holds(c));

    Outcome later = Outcome::Unavailable;
    std::thread laterWriter([&] { later = queue.write(b, "later", Waits); });
    ASSERT_TRUE(keyring.waitForPrompts(2));
    keyring.unlockAtPrompts();
    laterWriter.join();
    EXPECT_EQ(later, Outcome::Ok);
    EXPECT_EQ(queue.read(b, GivesUp).data, QByteArray("later"));
    EXPECT_EQ(keyring.mostAtOnce(), 1);
}

TEST_F(LockedKeyring, WritesAndRemovalsWaitTheirTurnAndThoseLeftBehindNeverReachTheKeyring) {
    EXPECT_EQ(queue.read(a, GivesUp).outcome, Outcome::Unavailable);
    EXPECT_EQ(queue.write(b, "given-up", GivesUp), Outcome::Unavailable);
    EXPECT_EQ(queue.remove(c, GivesUp), Outcome::Unavailable);
    Outcome written = Outcome::Unavailable;
    std::thread writer([&] { written = queue.write(a, "new", Waits); });
    keyring.unlockAtPrompts();
    writer.join();
    EXPECT_EQ(written, Outcome::Ok);
    EXPECT_EQ(queue.read(a, GivesUp).data, QByteArray("new")) << "the read before the write answered after it";
    EXPECT_EQ(queue.read(b, GivesUp).data, QByteArray("KEY_SAVE_REFRESH_TOKEN-secret"));
    EXPECT_TRUE(keyring.holds(c));
    EXPECT_EQ(keyring.prompts(), 1);
    EXPECT_EQ(keyring.mostAtOnce(), 1);
}

// The store over a locked keyring: what the user dismissed is still there.
class SecretsBehindAPrompt : public LockedKeyring {
protected:
    void SetUp() override {
        LockedKeyring::SetUp();
        test::setEnvironment("XDG_DATA_HOME", home.path());
        test::unsetEnvironment("ZANTARO_SECRETS_BACKEND");
        store.setKeyringForTesting(&keyring);
    }
    void TearDown() override { store.setKeyringForTesting(nullptr); }

    test::TempDir home;
    SecretsStore& store = SecretsStore::shared();
};

TEST_F(SecretsBehindAPrompt, ADismissedPromptLeavesTheSecretUnreadNeverAbsent) {
    SecretRead read;
    std::thread reader([&] { read = store.readChecked(c); });
    ASSERT_TRUE(keyring.waitForPrompts(1));
    keyring.dismissPrompts();
    reader.join();
    EXPECT_EQ(read.status, SecretRead::Status::Unavailable);
    EXPECT_EQ(store.readChecked(c).status, SecretRead::Status::Unavailable);
    EXPECT_EQ(keyring.prompts(), 1);

    keyring.unlockElsewhere();
    EXPECT_EQ(store.read(c), QByteArray("KEY_SAVE_AUTH_PROXY_PASSWORD-secret"));
}

// However long the callers before it wait, each caller waits for the
// keyring one limit at most from when it asked: a second reader, a save and
// a removal behind an unlock prompt that stays open. One prompt shows, and
// the save is kept in the private file, so nothing is lost.
TEST_F(SecretsBehindAPrompt, ASecondReaderBehindAPromptWaitsOneLimitAtMostAsDoSavesAndRemovals) {
    using Clock = SecretsStore::Clock;
    // The second reader's own entry: the removal below, which may run
    // before it, is of another.
    const QString d = QStringLiteral("KEY_SAVE_ANOTHER_SECRET");
    keyring.put(d, "another-secret");
    ASSERT_EQ(store.backend(), SecretsBackend::Keyring);
    SecretRead opened;
    Clock::duration openerWaited{};
    std::thread opener([&] {
        const auto asked = Clock::now();
        opened = store.readChecked(a);
        openerWaited = Clock::now() - asked;
    });
    ASSERT_TRUE(keyring.waitForPrompts(1));

    struct Caller {
        const char* what;
        std::function<void()> call;
        Clock::duration waited{};
    };
    SecretRead second;
    bool saved = false;
    bool removedFromKeyring = true;
    std::vector<Caller> callers{
        {"a second reader", [&] { second = store.readChecked(d); }},
        {"a save", [&] { saved = store.write(c, "set-behind-the-prompt"); }},
        {"a removal", [&] { removedFromKeyring = store.remove(b); }},
    };
    std::vector<std::thread> threads;
    for (Caller& caller : callers) {
        threads.emplace_back([&caller] {
            const auto asked = Clock::now();
            caller.call();
            caller.waited = Clock::now() - asked;
        });
    }
    for (auto& thread : threads) thread.join();
    opener.join();

    // A caller that queued for the store waited a limit more for each
    // caller before it.
    const auto oneLimit = SecretsStore::KeyringLimit * 3 / 2;
    EXPECT_LT(openerWaited, oneLimit) << "the first reader";
    for (const Caller& caller : callers) {
        EXPECT_LT(caller.waited, oneLimit)
            << caller.what << " waited "
            << std::chrono::duration_cast<std::chrono::milliseconds>(caller.waited).count() << " ms";
    }
    EXPECT_EQ(opened.status, SecretRead::Status::Unavailable);
    EXPECT_EQ(second.status, SecretRead::Status::Unavailable);
    EXPECT_TRUE(saved);
    EXPECT_FALSE(removedFromKeyring);
    EXPECT_EQ(keyring.prompts(), 1);
    EXPECT_EQ(keyring.mostAtOnce(), 1);

    keyring.unlockAtPrompts();
    EXPECT_EQ(store.read(a), QByteArray("KEY_SAVE_ACCESS_TOKEN-secret"));
    EXPECT_EQ(store.read(c), QByteArray("set-behind-the-prompt"));
    EXPECT_EQ(store.read(d), QByteArray("another-secret"));
    EXPECT_EQ(store.readChecked(b).status, SecretRead::Status::Absent);
    EXPECT_FALSE(keyring.holds(b)) << "the read that reached the keyring did not finish the removal";
}

// A save whose unlock prompt the user dismissed is kept in the private file,
// newer than the keyring's copy: read back now and once the keyring opens.
TEST_F(SecretsBehindAPrompt, ASaveTheUserDismissedIsKeptInThePrivateFile) {
    ASSERT_EQ(store.backend(), SecretsBackend::Keyring);
    bool saved = false;
    std::thread saver([&] { saved = store.write(c, "set-while-locked"); });
    ASSERT_TRUE(keyring.waitForPrompts(1));
    keyring.dismissPrompts();
    saver.join();
    EXPECT_TRUE(saved);
    EXPECT_EQ(store.read(c), QByteArray("set-while-locked"));
    keyring.unlockElsewhere();
    EXPECT_EQ(store.read(c), QByteArray("set-while-locked"));
    EXPECT_EQ(keyring.prompts(), 1);
}

}  // namespace
}  // namespace zantaro::platform::keyring
