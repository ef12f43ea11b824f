// Token refresh against the testbed's expiry mode: one refresh and one retry
// with the new bearer, one refresh shared by every waiter, sign-out when the
// service turns the refresh down, and the new tokens handed to the core.
#include "app/service/service_fixture.h"
#include "kit/base/kit_console.h"
#include "service/reply_decoding.h"

#include "service/models/md5_hex.h"

#include <QRegularExpression>

namespace zantaro::service {
namespace {

using models::TokenError;
using test::errorOf;
using test::FakeCore;

// Flattens a recorded core call's text arguments into plain strings in call order, so a test can
// index them; for SetAPIToken the tests below read index 0 as the access token, 1 as the refresh
// token and 2 as the device-info JSON.
std::vector<std::string> coreTexts(const test::CoreCall& call) {
    std::vector<std::string> texts;
    for (const auto& text : call.texts) texts.push_back(text.text);
    return texts;
}

// The refresh token's digest is a debug line: these tests ask for them.
class TokenRefresh : public test::ServiceTest {
protected:
    // Debug lines are switched on before the base SetUp installs the console sink, and switched
    // off only after the base TearDown removes it, so no test leaves the setting on for the next
    // one.
    void SetUp() override {
        kit::KitConsole::setDebugLinesWanted(true);
        ServiceTest::SetUp();
    }
    void TearDown() override {
        ServiceTest::TearDown();
        kit::KitConsole::setDebugLinesWanted(false);
    }

    // Signs in through the service, so the tokens are the testbed's own.
    void signInFresh() {
        // Logs in against the testbed and decodes the reply with decodeAuthResult, then saves the
        // access and refresh records it returned into the session; clearing the request log
        // afterwards means each test's per-path counts leave out this login call.
        auto result = await(manager.request(APIService::login("alice@zantaro.test", "alice-pass-1234"))
                                .map(decodeWith(models::decodeAuthResult)));
        // ASSERT_TRUE in a helper returns only from the helper, so a failed login lets the calling
        // test carry on with no tokens saved.
        ASSERT_TRUE(result && *result);
        session->setAccessToken((*result)->tokens->access);
        session->setRefreshToken((*result)->tokens->refresh);
        testbed.requestLog().clear();
    }
    std::string bearerOf(const testbed::RestRequest& request) { return request.header("Authorization"); }
    void failNext(const char* path, int status, int times = 1) {
        // The scripted body is an envelope with success false and a null result, served with the
        // given status for the next `times` requests to that path.
        scriptReply(path, status, R"({"success":false,"message":"refused","result":null})", "application/json", times);
    }
};

// expireAccessTokens makes the issued access token unusable, so the first user-info call is
// refused. The manager must then send one refresh, save and push the new pair, and replay the
// call; the log therefore holds two user-info entries: the refused one with the old bearer and the
// retry with the new one.
TEST_F(TokenRefresh, AnExpiredTokenIsRefreshedOnceAndTheRequestRetriedWithTheNewBearer) {
    signInFresh();
    const std::string oldAccess = session->accessToken()->token;
    const std::string oldRefresh = session->refreshToken()->token;
    testbed.accounts().expireAccessTokens();

    auto outcome = send(APIService::getUserInfo());
    ASSERT_TRUE(outcome && *outcome) << describe(errorOf(outcome)).toStdString();
    EXPECT_EQ((*outcome)->status, 200);
    EXPECT_EQ(testbed.accounts().refreshCount(), 1u);

    auto infos = testbed.requestLog().forPath(testbed::paths::UserInfo);
    ASSERT_EQ(infos.size(), 2u);
    const std::string newAccess = session->accessToken()->token;
    EXPECT_NE(newAccess, oldAccess);
    EXPECT_EQ(bearerOf(infos[0]), "Bearer " + oldAccess);
    EXPECT_EQ(bearerOf(infos[1]), "Bearer " + newAccess);
    auto refreshes = testbed.requestLog().forPath(testbed::paths::RefreshTokens);
    ASSERT_EQ(refreshes.size(), 1u);
    // The refresh request carries the token that was saved before the refresh, under the parameter
    // name refreshToken.
    EXPECT_EQ(refreshes[0].parameters()["refreshToken"], oldRefresh);

    // Stored where the data store keeps them, and handed to the core.
    EXPECT_EQ(TokenRecords::loadSavedTokens(QStringLiteral("KEY_SAVE_ACCESS_TOKEN"))->token, newAccess);
    EXPECT_EQ(TokenRecords::loadSavedTokens(QStringLiteral("KEY_SAVE_REFRESH_TOKEN"))->token,
              session->refreshToken()->token);
    // One push from pushAuthToCore means one SetAPIToken and one SetAPIHostURL call, the latter
    // carrying the testbed's REST base URL.
    auto pushed = FakeCore::instance().callsTo("SetAPIToken");
    ASSERT_EQ(pushed.size(), 1u);
    auto texts = coreTexts(pushed[0]);
    EXPECT_EQ(texts[0], newAccess);
    EXPECT_EQ(texts[1], session->refreshToken()->token);
    EXPECT_EQ(texts[2], shell::AppSetting::shared().deviceInfoJson().toStdString());
    ASSERT_EQ(FakeCore::instance().callsTo("SetAPIHostURL").size(), 1u);
    EXPECT_EQ(coreTexts(FakeCore::instance().callsTo("SetAPIHostURL")[0])[0], testbed.restBaseUrl());

    // The log shows the refresh token's digest, never a token.
    auto lines = outputLines();
    // With debug lines on, the old refresh token appears only as its MD5 hex digest after
    // "[TOKEN]: ". The loop below checks that no line holds any of the four raw tokens, and the
    // regex requires exactly one line that is a 32-digit lowercase hex digest.
    EXPECT_TRUE(lines.contains(QStringLiteral("[TOKEN]: ") + QString::fromStdString(models::md5Hex(oldRefresh))));
    EXPECT_TRUE(lines.contains(QStringLiteral("[TOKEN] refresh token done ")));
    for (const auto& line : lines) {
        for (const auto& secret : {oldAccess, oldRefresh, newAccess, session->refreshToken()->token}) {
            EXPECT_FALSE(line.contains(QString::fromStdString(secret))) << line.toStdString();
        }
    }
    EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^\\[TOKEN\\]: [0-9a-f]{32}$"))).size() == 1);
}

// The base SetUp turned debug lines on; this test turns them off again, so the plain "refresh
// token done " line must still print while no "[TOKEN]: " digest line appears.
TEST_F(TokenRefresh, ANormalRunPrintsTheRefreshButNoDigestOfAToken) {
    kit::KitConsole::setDebugLinesWanted(false);
    signInFresh();
    testbed.accounts().expireAccessTokens();
    auto outcome = send(APIService::getUserInfo());
    ASSERT_TRUE(outcome && *outcome) << describe(errorOf(outcome)).toStdString();
    const auto lines = outputLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("[TOKEN] refresh token done ")));
    EXPECT_TRUE(lines.filter(QStringLiteral("[TOKEN]: ")).isEmpty()) << lines.join(u'\n').toStdString();
}

// Four different requests go out together while the access token is expired. The 200 ms delay on
// the refresh keeps it in flight, so every refusal arrives while it is still out and has to join
// it rather than start another.
TEST_F(TokenRefresh, RequestsRefusedAtOnceShareOneRefresh) {
    signInFresh();
    testbed.accounts().expireAccessTokens();
    // The refresh is slow, so every request is refused while it is out.
    delayNext(testbed::paths::RefreshTokens, std::chrono::milliseconds(200));

    // Each result sits behind a shared_ptr, so a callback that runs after this loop iteration
    // still writes into storage the test can read.
    std::vector<std::shared_ptr<std::optional<Outcome<Reply>>>> results;
    for (auto target : {APIService::getUserInfo(), APIService::getUserInfo(), APIService::addFavorite("1300"),
                        APIService::getListToday(std::make_shared<models::ProxyParamRequest>(20))}) {
        auto result = std::make_shared<std::optional<Outcome<Reply>>>();
        manager.request(target).subscribe([result](Outcome<Reply> outcome) { result->emplace(std::move(outcome)); });
        results.push_back(result);
    }
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(results.begin(), results.end(), [](const auto& result) { return result->has_value(); });
    }));
    for (const auto& result : results) EXPECT_TRUE(**result) << describe((*result)->error()).toStdString();
    // One shared refresh shows up as one refresh request, one counted refresh, one pushAuthToCore,
    // one digest line and one SetAPIToken, whatever the number of waiters.
    EXPECT_EQ(testbed.requestLog().forPath(testbed::paths::RefreshTokens).size(), 1u);
    EXPECT_EQ(testbed.accounts().refreshCount(), 1u);
    EXPECT_EQ(session->pushes, 1);
    EXPECT_EQ(outputLines().filter(QStringLiteral("[TOKEN]: ")).size(), 1);
    // The refresh's own request and the public call share it too.
    EXPECT_EQ(FakeCore::instance().callsTo("SetAPIToken").size(), 1u);
}

// The list-today request is held 400 ms at the testbed, so its refusal arrives only after the
// explicit refreshToken() has finished. It must retry with the token that is now saved, and the
// refresh count stays at 1.
TEST_F(TokenRefresh, ARequestRefusedAfterARefreshEndedRetriesWithTheNewTokenWithoutRefreshingAgain) {
    signInFresh();
    testbed.accounts().expireAccessTokens();
    // The first request is held back at the service until the refresh is over.
    delayNext("/app/module_px/v1/listTodayByAccount", std::chrono::milliseconds(400));
    auto lateResult = std::make_shared<std::optional<Outcome<Reply>>>();
    manager.request(APIService::getListToday(std::make_shared<models::ProxyParamRequest>(20)))
        .subscribe([lateResult](Outcome<Reply> outcome) { lateResult->emplace(std::move(outcome)); });
    auto refreshed = await(manager.refreshToken());
    ASSERT_TRUE(refreshed && *refreshed);
    ASSERT_TRUE(test::waitUntil([&] { return lateResult->has_value(); }));
    EXPECT_TRUE(**lateResult);
    EXPECT_EQ(testbed.accounts().refreshCount(), 1u);
}

// Both token kinds are made unusable, so the refresh itself is refused. The request fails with
// tokenExpired, the sign-out is queued, and the saved records end up cleared both in the session
// and on disk.
TEST_F(TokenRefresh, AFailedRefreshSignsTheUserOutAndStopsTheCore) {
    kit::KitConsole::setDebugLinesWanted(false);  // the terminal as a user sees it
    signInFresh();
    testbed.accounts().expireAccessTokens();
    testbed.accounts().revokeRefreshTokens();

    auto outcome = send(APIService::getUserInfo());
    ASSERT_TRUE(outcome && !*outcome);
    EXPECT_EQ(std::get<TokenError>(errorOf(outcome)), TokenError::tokenExpired);
    // Sign-out runs from the main thread's queue right after.
    ASSERT_TRUE(test::waitUntil([&] { return session->logouts == 1; }));
    EXPECT_FALSE(session->accessToken());
    EXPECT_FALSE(session->refreshToken());
    EXPECT_FALSE(TokenRecords::loadSavedTokens(QStringLiteral("KEY_SAVE_ACCESS_TOKEN")));
    EXPECT_FALSE(TokenRecords::loadSavedTokens(QStringLiteral("KEY_SAVE_REFRESH_TOKEN")));
    auto names = FakeCore::instance().callNames();
    // No new tokens were pushed, so the only recorded core calls are the two from
    // TestSession::logout, in that order.
    EXPECT_EQ(names, (std::vector<std::string>{"StopHTTP", "StopAll"}));
    EXPECT_EQ(testbed.requestLog().forPath(testbed::paths::UserInfo).size(), 1u);  // no retry
    EXPECT_EQ(testbed.requestLog().forPath(testbed::paths::RefreshTokens).size(), 1u);
    // The session's end says it in words; the refusal is a debug line.
    EXPECT_TRUE(outputLines().filter(QStringLiteral("[TOKEN] refresh error ")).isEmpty())
        << outputLines().join(u'\n').toStdString();
}

// Each case scripts one refresh reply; signsOut tells whether that reply ends the session. The
// expected error is tokenExpired when the case signs out or the status is 200 (for example a 200
// with no access record keeps the session but still fails). The 503 and 500 cases fail with a
// ResponseError instead.
TEST_F(TokenRefresh, TheRefreshReplyDecidesBetweenSignOutAndAPlainFailure) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool signsOut;
    };
    std::vector<Case> cases{
        {"400 envelope without result", 400, R"({"success":false,"message":"bad","result":null})", true},
        {"200 that is not an envelope", 200, "<html/>", true},
        {"401", 401, R"({"statusCode":401,"message":"no","error":"Unauthorized"})", true},
        {"200 without the access record", 200,
         R"({"success":true,"message":"OK","result":{"tokens":{"refresh":{"token":"r2"}}}})", false},
        {"503 envelope without result", 503, R"({"success":false,"message":"down","result":null})", false},
        {"500", 500, R"({"message":"boom","error":"Internal"})", false},
    };
    kit::KitConsole::setDebugLinesWanted(false);  // the terminal as a user sees it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // State is reset for each case: core calls and the logout count are cleared, and the demo
        // tokens are set again because an earlier case that signed out cleared them.
        FakeCore::instance().reset();
        session->logouts = 0;
        session->signIn("tb-demo-access-token", "tb-demo-refresh-token");
        scriptReply(testbed::paths::RefreshTokens, c.status, c.body);
        // The line count before the refresh lets mid(printed) look only at the lines this case
        // printed.
        const auto printed = outputLines().size();

        auto refreshed = await(manager.refreshToken());
        ASSERT_TRUE(refreshed && !*refreshed);
        // The 30 ms spin lets a queued sign-out run before the logout count is checked.
        test::spin(std::chrono::milliseconds(30));
        EXPECT_EQ(session->logouts, c.signsOut ? 1 : 0);
        // A failure that keeps the session is the refresh's one line; one
        // that ends it is said by the end, in words.
        EXPECT_EQ(outputLines().mid(printed).filter(QStringLiteral("[TOKEN] refresh error ")).size(),
                  c.signsOut ? 0 : 1);
        // A case that signs out leaves no access token; one that fails plainly keeps it.
        EXPECT_EQ(session->accessToken().has_value(), !c.signsOut);
        EXPECT_TRUE(FakeCore::instance().callsTo("SetAPIToken").empty());
        if (c.signsOut || c.status == 200) {
            EXPECT_EQ(std::get<TokenError>(errorOf(refreshed)), TokenError::tokenExpired);
        } else {
            EXPECT_TRUE(std::holds_alternative<models::ResponseError>(errorOf(refreshed)));
        }
    }
}

// User-info is refused with 401 twice. The first refusal triggers a refresh, the retry meets the
// second 401, and the call fails with tokenExpired after one refresh, with logouts still 0.
TEST_F(TokenRefresh, ASecondRefusalAfterTheRefreshFailsWithoutAnotherRefresh) {
    signInDemo();
    failNext(testbed::paths::UserInfo, 401, 2);
    auto outcome = send(APIService::getUserInfo());
    ASSERT_TRUE(outcome && !*outcome);
    EXPECT_EQ(std::get<TokenError>(errorOf(outcome)), TokenError::tokenExpired);
    EXPECT_EQ(testbed.requestLog().forPath(testbed::paths::UserInfo).size(), 2u);
    EXPECT_EQ(testbed.requestLog().forPath(testbed::paths::RefreshTokens).size(), 1u);
    EXPECT_EQ(session->logouts, 0);
}

// With nothing signed in, a 403 ends as notSignin and no refresh request is sent at all.
TEST_F(TokenRefresh, A403WithoutASavedTokenIsNotSignedInAndSendsNoRefresh) {
    failNext(testbed::paths::UserInfo, 403);
    auto outcome = send(APIService::getUserInfo());
    ASSERT_TRUE(outcome && !*outcome);
    EXPECT_EQ(std::get<TokenError>(errorOf(outcome)), TokenError::notSignin);
    EXPECT_TRUE(testbed.requestLog().forPath(testbed::paths::RefreshTokens).empty());
}

// The refresh is delayed, and the test waits until its request is logged, so the records are
// cleared while it is still out. It then ends as notSignin, nothing is saved back, and nothing is
// pushed to the core.
TEST_F(TokenRefresh, ASignOutWhileTheRefreshIsOutStoresNothing) {
    signInDemo();
    delayNext(testbed::paths::RefreshTokens, std::chrono::milliseconds(200));
    auto result = std::make_shared<std::optional<Outcome<bool>>>();
    manager.refreshToken().subscribe([result](Outcome<bool> outcome) { result->emplace(std::move(outcome)); });
    ASSERT_TRUE(test::waitUntil([&] { return !testbed.requestLog().forPath(testbed::paths::RefreshTokens).empty(); }));
    // Clearing the records directly skips logout(), so no StopHTTP or StopAll calls are recorded
    // and logouts stays 0.
    session->records.clear();
    ASSERT_TRUE(test::waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(std::get<TokenError>((*result)->error()), TokenError::notSignin);
    EXPECT_FALSE(session->accessToken());
    EXPECT_TRUE(FakeCore::instance().callsTo("SetAPIToken").empty());
}

// The testbed's access tokens now live 200 ms. The first call succeeds with the fresh token;
// sleep_for blocks past that lifetime without running the event loop, so the next call is refused
// and renewed with exactly one refresh.
TEST_F(TokenRefresh, TokensThatExpireAfterTheirLifetimeAreRenewedOnTheNextRequest) {
    testbed.accounts().setAccessTokenLifetime(std::chrono::milliseconds(200));
    signInFresh();
    EXPECT_TRUE(*send(APIService::getUserInfo()));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    auto outcome = send(APIService::getUserInfo());
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ(testbed.accounts().refreshCount(), 1u);
}

}  // namespace
}  // namespace zantaro::service
