// The reply cache with an injected clock, and the saved snapshots.
#include "app/service/service_fixture.h"
#include "support/fake_keyring.h"
#include "support/file_mode.h"

#include "keyring_retry.h"
#include "service/models/md5_hex.h"
#include "service/saved_names.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace zantaro::service {
namespace {

using testbed::RestRule;

using test::modeOf;

class ReplyCache : public test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        CacheConfig::setClockForTesting([this] { return clock; });
    }

    // The screens' chain: the pipeline, then the store step.
    std::optional<Outcome<Reply>> fetchAndStore(const APIService& target, double timeToLive = 300) {
        return await(manager.request(target).flatMap(
            [timeToLive](Reply reply) { return CacheConfig::cacheResponse(std::move(reply), timeToLive); }));
    }
    size_t served(const char* path) { return testbed.requestLog().forPath(path).size(); }
    QString urlOf(const APIService& target) { return manager.build(target).url.toString(QUrl::FullyEncoded); }

    double clock = 1'700'000'000.0;
};

TEST_F(ReplyCache, AStoredReplyIsServedUntilItExpiresThenTheNetworkAnswersAgain) {
    const auto us = APIService::getListCity(QStringLiteral("US"));
    auto first = fetchAndStore(us);  // miss: from the network, then stored
    ASSERT_TRUE(first && *first);
    ASSERT_TRUE((*first)->request);
    EXPECT_EQ(served(testbed::paths::ListCity), 1u);
    auto file = CacheConfig::cacheFilePath(urlOf(us));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700u);

    clock += 300;  // an expiry equal to now is still fresh
    auto hit = fetchAndStore(us);
    ASSERT_TRUE(hit && *hit);
    EXPECT_EQ(served(testbed::paths::ListCity), 1u);
    EXPECT_EQ((*hit)->status, 200);
    EXPECT_EQ((*hit)->body, (*first)->body);
    EXPECT_FALSE((*hit)->request);  // so the store step did not extend the expiry
    EXPECT_EQ(CacheConfig::readCachedReply(urlOf(us))->expried, 1'700'000'300.0);

    clock += 1;
    auto stale = fetchAndStore(us);
    ASSERT_TRUE(stale && *stale);
    EXPECT_EQ(served(testbed::paths::ListCity), 2u);
    EXPECT_EQ(CacheConfig::readCachedReply(urlOf(us))->expried, 1'700'000'601.0);

    // Another query is another file.
    EXPECT_FALSE(CacheConfig::hasCachedReply(urlOf(APIService::getListCity(QStringLiteral("VN")))));
    // A write of the cache is no event: its line waits for the debug log.
    EXPECT_FALSE(outputLines().contains(QStringLiteral("write cache ") + urlOf(us)));
}

TEST_F(ReplyCache, AnErrorReplyIsNeverStoredSoItIsNeverServedFromTheCache) {
    const auto us = APIService::getListCity(QStringLiteral("US"));
    for (int status : {400, 503}) {
        RestRule rule;
        rule.path = testbed::paths::ListCity;
        rule.times = 1;
        rule.kind = RestRule::Kind::EnvelopeError;
        rule.status = status;
        rule.message = "not now";
        testbed.faults().addRestRule(rule);
        auto outcome = fetchAndStore(us);
        ASSERT_TRUE(outcome && *outcome);
        EXPECT_EQ((*outcome)->status, status);
        EXPECT_FALSE(CacheConfig::hasCachedReply(urlOf(us)));
    }
    auto good = fetchAndStore(us);
    EXPECT_EQ(served(testbed::paths::ListCity), 3u);
    EXPECT_EQ((*good)->status, 200);
    EXPECT_TRUE(CacheConfig::hasCachedReply(urlOf(us)));
}

TEST_F(ReplyCache, PostRequestsNeverReadTheCacheNorAreStored) {
    signInDemo();
    const auto add = APIService::addFavorite(QStringLiteral("1300"));
    // A record under the very URL the POST goes to.
    CacheConfig::storeReply(urlOf(add), R"({"success":true,"cached":true})", clock + 1000);
    auto outcome = fetchAndStore(add);
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ(served("/app/module_px/v1/addFavorite"), 1u);
    EXPECT_FALSE((*outcome)->body.contains("cached"));
    EXPECT_EQ(CacheConfig::readCachedReply(urlOf(add))->expried, clock + 1000);
}

TEST_F(ReplyCache, UnreadableRecordsAreMisses) {
    const auto us = APIService::getListCity(QStringLiteral("US"));
    auto file = CacheConfig::cacheFilePath(urlOf(us));
    for (const char* record : {"not json", R"({"data":"@@@","expried":1e12})", R"({"data":"e30="})",
                               R"({"data":"e30=","expried":"soon"})"}) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::trunc) << record;
        EXPECT_FALSE(CacheConfig::readCachedReply(urlOf(us))) << record;
    }
    auto outcome = fetchAndStore(us);
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ(served(testbed::paths::ListCity), 1u);
    EXPECT_TRUE(CacheConfig::readCachedReply(urlOf(us)));
}

TEST_F(ReplyCache, RecordsHoldTheBodyAsBase64WithTheExpiry) {
    CacheConfig::storeReply(QStringLiteral("http://x/y?a=1"), QByteArray("{}\x01", 3), 12.5);
    auto text =
        CacheConfig::loadFromFile(QStringLiteral("cache/") + QString::fromStdString(models::md5Hex("http://x/y?a=1")));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"data":"e30B","expried":12.5})");
}

TEST_F(ReplyCache, SnapshotsRoundTripAndADamagedOneLoadsAsNothing) {
    const auto file = [](const char* name) { return QString::fromLatin1(name); };
    models::AuthUser user;
    user.email = "demo@zantaro.test";
    user.plans = std::vector<models::PlanUser>{models::PlanUser{1, 50, 101, "Basic", "#fff"}};
    CacheConfig::saveValue(user, file(saved::userDataFile));
    auto loaded = CacheConfig::loadValue<models::AuthUser>(file(saved::userDataFile));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->email, user.email);
    EXPECT_EQ(loaded->plans->front().numberOfIps, 50);
    EXPECT_EQ(modeOf(CacheConfig::productFolder() / "KEY_SAVE_USER_DATA"), 0600u);

    models::PlanResult plans;
    plans.plans = std::vector<models::PlanUser>{};
    CacheConfig::saveValue(plans, file(saved::planFile));
    EXPECT_TRUE(CacheConfig::loadValue<models::PlanResult>(file(saved::planFile))->plans->empty());

    models::ProxyResult refunds;
    refunds.proxies = std::vector<models::ProxyModel>(1);
    refunds.proxies->front().id = "1001";
    CacheConfig::saveValue(refunds, file(saved::proxyRefundFile));
    EXPECT_EQ(CacheConfig::loadValue<models::ProxyResult>(file(saved::proxyRefundFile))->proxies->front().id, "1001");

    models::AppVersionResult version;
    version.latestVersions = std::vector<models::VersionModel>(1);
    const auto loadVersion = [&] {
        return CacheConfig::loadValue<models::AppVersionResult>(file(saved::appVersionFile));
    };
    CacheConfig::saveValue(version, file(saved::appVersionFile));
    EXPECT_TRUE(loadVersion());
    CacheConfig::removeFile(QStringLiteral("KEY_SAVE_APP_VERSION"));
    CacheConfig::removeFile(QStringLiteral("KEY_SAVE_APP_VERSION"));  // missing: nothing happens
    EXPECT_FALSE(loadVersion());

    std::ofstream(CacheConfig::productFolder() / "KEY_SAVE_PLAN", std::ios::trunc) << "{not json";
    EXPECT_FALSE(CacheConfig::loadValue<models::PlanResult>(file(saved::planFile)));
    CacheConfig::saveValue(plans, file(saved::planFile));
    EXPECT_TRUE(CacheConfig::loadValue<models::PlanResult>(file(saved::planFile)));
    // Nor is a snapshot's write or read.
    EXPECT_TRUE(outputLines().filter(QStringLiteral("[CacheConfig]")).isEmpty())
        << outputLines().join(u'\n').toStdString();

    // Names outside the product folder are refused.
    CacheConfig::saveToFile("{}", QStringLiteral("../escape"));
    EXPECT_FALSE(std::filesystem::exists(CacheConfig::productFolder().parent_path() / "escape"));
}

TEST_F(ReplyCache, ATokenTheKeyringLeftUnansweredIsAskedForAgainNotTakenForNone) {
    test::FakeKeyring keyring;
    keyring.put(QStringLiteral("KEY_SAVE_ACCESS_TOKEN"), QByteArray(R"({"token":"kept"})"));
    keyring.setAnswering(false);
    platform::SecretsStore::shared().setKeyringForTesting(&keyring);
    platform::keyring::RetryPauses::setForTesting(std::chrono::milliseconds(0), std::chrono::milliseconds(0));

    TokenRecords records;
    records.waitForRead();
    const bool missingWhileAway = !records.accessToken() && records.unread();
    keyring.setAnswering(true);
    records.waitForRead();
    const auto later = records.accessToken();

    platform::keyring::RetryPauses::resetForTesting();
    platform::SecretsStore::shared().setKeyringForTesting(nullptr);
    EXPECT_TRUE(missingWhileAway);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->token, "kept");
}

// A sign-in while the keyring does not answer leaves both tokens in the
// store's private file; once the keyring answers, the store moves them there
// on its own, with nobody reading them again.
TEST_F(ReplyCache, TokensSavedWhileTheKeyringWasSilentMoveIntoItOnceItAnswers) {
    test::FakeKeyring keyring;
    keyring.setAnswering(false);
    auto& store = platform::SecretsStore::shared();
    store.setKeyringForTesting(&keyring);
    platform::keyring::RetryPauses::setForTesting(std::chrono::milliseconds(20), std::chrono::milliseconds(20));
    const QString keys[] = {QString::fromLatin1(saved::accessTokenKey), QString::fromLatin1(saved::refreshTokenKey)};

    bool keptInTheFile = false;
    bool moved = false;
    {
        TokenRecords records([] {});
        records.setAccessToken(models::AuthTokenDetail{std::nullopt, "access-kept"});
        records.setRefreshToken(models::AuthTokenDetail{std::nullopt, "refresh-kept"});
        TokenRecords::waitForSaves();
        keptInTheFile = store.keepsSecretsForKeyring();
        keyring.setAnswering(true);
        moved = test::waitUntil([&] { return keyring.holds(keys[0]) && keyring.holds(keys[1]); }) &&
                test::waitUntil([&] { return !store.keepsSecretsForKeyring(); });
    }
    TokenRecords::waitForSaves();

    platform::keyring::RetryPauses::resetForTesting();
    store.setKeyringForTesting(nullptr);
    EXPECT_TRUE(keptInTheFile);
    EXPECT_TRUE(moved);
}

// Records left unread are read again on their own, one read a pause, however
// often the window asks for them meanwhile: every read the keyring leaves
// unanswered must not start a schedule of its own beside the one running.
TEST_F(ReplyCache, ATokenLeftUnreadIsReadAgainOnOneScheduleHoweverOftenItIsAskedFor) {
    test::FakeKeyring keyring;
    const QString key = QString::fromLatin1(saved::accessTokenKey);
    keyring.put(key, QByteArray(R"({"token":"kept"})"));
    keyring.setAnswering(false);
    platform::SecretsStore::shared().setKeyringForTesting(&keyring);
    constexpr auto kPause = std::chrono::milliseconds(20);
    platform::keyring::RetryPauses::setForTesting(kPause, kPause);

    int reads = 0;
    {
        TokenRecords records([] {});
        records.waitForRead();
        const int atStart = keyring.reads(key);
        // The screens ask as often as they redraw.
        test::spinWhile([&] { records.accessToken(); }, std::chrono::seconds(1));
        reads = keyring.reads(key) - atStart;
    }
    TokenRecords::waitForSaves();

    platform::keyring::RetryPauses::resetForTesting();
    platform::SecretsStore::shared().setKeyringForTesting(nullptr);
    // About one a pause: a second apart, 50; each schedule more would add as many.
    EXPECT_GE(reads, 10);
    EXPECT_LE(reads, 1000 / kPause.count() + 10);
}

// The start's read of both records waits for the keyring one limit in all:
// an access token the keyring gives late leaves the refresh token's read
// what is left of that limit, not a limit of its own.
TEST_F(ReplyCache, BothRecordsAreReadWithinOneKeyringLimit) {
    using Clock = platform::SecretsStore::Clock;
    test::FakeKeyring keyring;
    keyring.put(QString::fromLatin1(saved::accessTokenKey), QByteArray(R"({"token":"access-kept"})"));
    keyring.put(QString::fromLatin1(saved::refreshTokenKey), QByteArray(R"({"token":"refresh-kept"})"));
    keyring.lock();
    platform::SecretsStore::shared().setKeyringForTesting(&keyring);
    const auto late = platform::SecretsStore::KeyringLimit * 4 / 5;
    std::thread user([&] {
        // The prompt the access token's read opened is answered late; the
        // keyring then stalls for the refresh token.
        if (keyring.waitForPrompts(1)) std::this_thread::sleep_for(late);
        keyring.answerPromptsThenStall();
    });

    TokenRecords records;
    const auto started = Clock::now();
    records.waitForRead();
    const auto took = Clock::now() - started;
    user.join();
    const auto access = records.accessToken();
    const bool refreshUnread = records.unread() && !records.refreshToken();
    TokenRecords::waitForSaves();
    platform::SecretsStore::shared().setKeyringForTesting(nullptr);

    EXPECT_LT(took, platform::SecretsStore::KeyringLimit * 3 / 2)
        << "the read waited " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    ASSERT_TRUE(access);
    EXPECT_EQ(access->token, "access-kept");
    EXPECT_TRUE(refreshUnread);
    EXPECT_EQ(keyring.prompts(), 2);
}

TEST_F(ReplyCache, TokenRecordsLiveInTheSecretsStoreAndNeverInTheSettingsFile) {
    session->signIn("access-secret", "refresh-secret");
    EXPECT_EQ(TokenRecords::loadSavedTokens(QStringLiteral("KEY_SAVE_ACCESS_TOKEN"))->token, "access-secret");
    EXPECT_FALSE(TokenRecords::loadSavedTokens(QStringLiteral("KEY_SAVE_MISSING")));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "config" / "Zantaro" / "Zantaro.conf"));
    EXPECT_EQ(modeOf(platform::SecretsStore::fallbackFilePath()), 0600u);
    // A fresh store (as after a restart) reads them back.
    TokenRecords again;
    again.waitForRead();
    EXPECT_EQ(again.refreshToken()->token, "refresh-secret");
    session->records.clear();
    TokenRecords cleared;
    cleared.waitForRead();
    EXPECT_FALSE(cleared.accessToken());
    EXPECT_FALSE(cleared.refreshToken());
}

}  // namespace
}  // namespace zantaro::service
