// The request pipeline's answers: which statuses are results and which
// become errors, time-outs, transport failures and cancellation, and what a
// user reads of each failure.
#include "app/service/service_fixture.h"
#include "app/support/service_address.h"
#include "service/reply_decoding.h"

#include <QNetworkReply>
#include <QTcpServer>

namespace zantaro::service {
namespace {

using models::ResponseError;
using test::errorOf;

// script defaults the reply's content type to JSON.
class Pipeline : public test::ServiceTest {
protected:
    void script(const char* path, int status, std::string body, std::string contentType = "application/json") {
        scriptReply(path, status, std::move(body), std::move(contentType));
    }
};

// Each of these statuses reaches the caller as a reply with its status, its body and the request
// that was sent. 204 is scripted with an empty body.
TEST_F(Pipeline, StatusesInTheSuccessRange400And503AreResultsForTheCallerToDecode) {
    const std::string envelope = R"({"success":false,"message":"Busy","result":null,"errors":["busy"]})";
    for (int status : {200, 201, 204, 299, 400, 503}) {
        SCOPED_TRACE(status);
        script(testbed::paths::ListCountry, status, status == 204 ? "" : envelope);
        auto outcome = send(APIService::getListCountry());
        // Both layers must hold: an outcome arrived, and it is a reply, not an error.
        ASSERT_TRUE(outcome && *outcome);
        EXPECT_EQ((*outcome)->status, status);
        EXPECT_EQ((*outcome)->body.toStdString(), status == 204 ? "" : envelope);
        ASSERT_TRUE((*outcome)->request);
        EXPECT_EQ((*outcome)->request->method, "GET");
    }
    // A 400 whose envelope has no result reaches the caller as the service's words.
    script(testbed::paths::ListCountry, 400, envelope);
    // Decoding then turns the null result into a ResponseError that carries status 400, the
    // envelope's message, and the first of its errors.
    auto decoded = await(manager.request(APIService::getListCountry()).map(decodeWith(models::decodeBaseCodable)));
    ASSERT_TRUE(decoded && !*decoded);
    const auto* error = std::get_if<ResponseError>(&errorOf(decoded));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode, 400);
    EXPECT_EQ(error->message, "Busy");
    EXPECT_EQ(error->error, "busy");
}

// The body is used only when it parses as a full error record, which needs both message and error.
// Otherwise the generic text is used and error is empty. That is why 500 with only a message falls
// back.
TEST_F(Pipeline, OtherStatusesBecomeResponseErrorsFromTheBodyOrTheGenericMessage) {
    struct Case {
        int status;
        std::string body;
        std::string contentType;
        std::string message;
        std::string error;
    };
    const std::string generic = "Oops, something went wrong. Please try again later!";
    std::vector<Case> cases{
        {404, R"({"statusCode":999,"message":"Proxy not found","error":"Not Found"})", "application/json",
         "Proxy not found", "Not Found"},
        {404, "<html><body>404 Not Found</body></html>", "text/html", generic, ""},
        {500, R"({"message":"Boom"})", "application/json", generic, ""},  // no "error": not an error record
        {502, "", "text/plain", generic, ""},
        {409, R"({"message":"Taken","error":"Conflict"})", "application/json", "Taken", "Conflict"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        script(testbed::paths::ListCountry, c.status, c.body, c.contentType);
        auto outcome = send(APIService::getListCountry());
        ASSERT_TRUE(outcome && !*outcome);
        const auto* error = std::get_if<ResponseError>(&errorOf(outcome));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->statusCode, c.status);  // the HTTP status, never the body's
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->error, c.error);
    }
}

// A 401 whose body is not an error record gets the session text rather than the generic one.
TEST_F(Pipeline, AnUndecodable401OfTheRefreshSaysTheSessionExpired) {
    auto filtered = APIServiceManager::filterStatus(Reply{401, "<html/>", std::nullopt});
    ASSERT_FALSE(filtered);
    const auto* error = std::get_if<ResponseError>(&filtered.error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Your session has expired. Please sign in again.");
    EXPECT_EQ(error->error, "");
}

// What a user reads of each failure: the service's message where it gave
// one, else a short text of ours; never the record (its type, status or
// fields).
TEST_F(Pipeline, AFailureReadsAsTheServicesMessageOrAShortTextOfOurs) {
    // A service message is used when it is non-empty. A TransportError reads differently depending
    // on timedOut. A parse error reads as generic, and an expired token reads as the session text.
    const std::string generic = "Oops, something went wrong. Please try again later!";
    const struct {
        const char* what;
        ServiceError error;
        std::string text;
    } cases[] = {
        {"the service's message", ResponseError{500, "Oops, the service is resting", "Internal"},
         "Oops, the service is resting"},
        {"a refusal without a message", ResponseError{500, "", "Internal"}, generic},
        {"no reply", TransportError{1, "Connection refused", false}, "The service could not be reached."},
        {"no reply in time", TransportError{5, "Operation canceled", true}, "The service did not answer in time."},
        {"an unreadable reply", models::JsonParseError{"unexpected end"}, generic},
        {"a refused session", models::TokenError::tokenExpired, "Your session has expired. Please sign in again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(userText(c.error).toStdString(), c.text);
    }
}

// One limit is 5 s and the other 300 ms. The hung request must end near the short one: at least
// 250 ms and under 3 s.
TEST_F(Pipeline, ARequestThatGetsNoReplyInTimeFailsWithATimeOut) {
    hangNext(testbed::paths::ListCountry);
    manager.setTimeouts({std::chrono::milliseconds(5000), std::chrono::milliseconds(300)});
    QElapsedTimer clock;
    clock.start();
    auto outcome = send(APIService::getListCountry());
    ASSERT_TRUE(outcome && !*outcome);
    const auto* error = std::get_if<TransportError>(&errorOf(outcome));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->timedOut);
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 3000);
}

// With the limits swapped, the hang still ends as a time-out.
TEST_F(Pipeline, AStalledTransferTimesOutOnTheRequestTimeOut) {
    hangNext(testbed::paths::ListCountry);
    manager.setTimeouts({std::chrono::milliseconds(300), std::chrono::milliseconds(5000)});
    auto outcome = send(APIService::getListCountry());
    ASSERT_TRUE(outcome && !*outcome);
    const auto* error = std::get_if<TransportError>(&errorOf(outcome));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->timedOut);
}

TEST_F(Pipeline, TheDefaultTimeOutsAreTenSeconds) {
    HttpClient client;
    EXPECT_EQ(client.timeouts().request, std::chrono::seconds(10));
    EXPECT_EQ(client.timeouts().resource, std::chrono::seconds(10));
}

// The connection is refused, so the session is left alone: there is no logout and the access token
// remains.
TEST_F(Pipeline, AServiceThatCannotBeReachedFailsWithTheTransportErrorAndNoRetry) {
    signInDemo();
    // A port that was free a moment ago: the connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const auto port = probe.serverPort();
    probe.close();
    test::useServiceAt(QStringLiteral("http://127.0.0.1:%1").arg(port));
    auto outcome = send(APIService::getUserInfo());
    ASSERT_TRUE(outcome && !*outcome);
    const auto* error = std::get_if<TransportError>(&errorOf(outcome));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->timedOut);
    EXPECT_EQ(error->code, QNetworkReply::ConnectionRefusedError);
    EXPECT_EQ(session->logouts, 0);
    EXPECT_TRUE(session->accessToken());
}

// The request stays idle until it is subscribed to. Each await sends it again, so two requests are
// logged.
TEST_F(Pipeline, NothingIsSentBeforeSubscribingAndEachSubscriptionSendsAnew) {
    auto single = manager.request(APIService::getListCountry());
    test::spin(std::chrono::milliseconds(50));
    EXPECT_TRUE(testbed.requestLog().forPath(testbed::paths::ListCountry).empty());
    await(single);
    await(single);
    EXPECT_EQ(testbed.requestLog().forPath(testbed::paths::ListCountry).size(), 2u);
}

// The reply is delayed by 300 ms, and the cancel comes once the request has been logged. Spinning
// 500 ms outlasts the delay, so a late delivery would set heard.
TEST_F(Pipeline, ACancelledRequestIsAbortedAndDeliversNothing) {
    delayNext(testbed::paths::ListCountry, std::chrono::milliseconds(300));
    bool heard = false;
    auto subscription = manager.request(APIService::getListCountry()).subscribe([&](auto) { heard = true; });
    ASSERT_TRUE(test::waitUntil([&] { return !testbed.requestLog().forPath(testbed::paths::ListCountry).empty(); }));
    subscription.cancel();
    test::spin(std::chrono::milliseconds(500));
    EXPECT_FALSE(heard);
}

// The flags are atomic because the callback may write them from another thread while the test
// thread reads them. The callback must run on the application's main thread.
TEST_F(Pipeline, ResultsArriveOnTheMainThreadAlsoForASubscriberOnAnotherThread) {
    std::atomic<bool> onMain{false};
    std::atomic<bool> heard{false};
    auto single = manager.request(APIService::getListCountry());
    std::thread([&] {
        single.subscribe([&](auto) {
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            heard = true;
        });
    }).join();
    ASSERT_TRUE(test::waitUntil([&] { return heard.load(); }));
    EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace zantaro::service
