// Sign-in with Google end to end on loopback: the browser step is played by
// the fake provider and a scripted HTTP client, the loopback listener
// receives the answer, the code goes to the fake token endpoint with the PKCE
// verifier, and the access token signs in through the testbed's social
// sign-in. Plus the PKCE values themselves.
#include "app/account/account_fixture.h"
#include "app/account/fake_google_provider.h"

#include "account/google_sign_in.h"
#include "account/pkce.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>

#include <set>

namespace zantaro::test {
namespace {

namespace paths = testbed::paths;
using namespace std::chrono_literals;

TEST(Pkce, TheChallengeIsTheVerifiersSha256InBase64Url) {
    // RFC 7636, appendix B.
    EXPECT_EQ(account::codeChallengeS256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(Pkce, VerifiersAndStatesAreLongUnreservedAndFresh) {
    std::set<QByteArray> seen;
    for (int i = 0; i < 20; ++i) {
        for (const QByteArray& value : {account::makeCodeVerifier(), account::makeState()}) {
            EXPECT_EQ(value.size(), 43);
            for (char c : value) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
            EXPECT_TRUE(seen.insert(value).second);
        }
    }
}

class GoogleRoad : public SignInTest {
protected:
    void SetUp() override {
        SignInTest::SetUp();
        provider = std::make_unique<FakeGoogleProvider>(QStringLiteral("walker@example.com"));
        google = std::make_unique<account::GoogleSignIn>([this](const QUrl& url) {
            browserUrls.push_back(url);
            return true;
        });
        model->setGoogleClient(google.get());
        useTimeout(20s);
    }

    // The fake provider's endpoints, and how long the sign-in waits for an answer.
    void useTimeout(std::chrono::milliseconds timeout) {
        model->setGoogleConfig([this, timeout] {
            account::GoogleSignInConfig config;
            config.clientId = QStringLiteral("test-client");
            config.authorizationUrl = provider->authorizationUrl();
            config.tokenUrl = provider->tokenUrl();
            config.scope = QStringLiteral("openid email");
            config.timeout = timeout;
            return config;
        });
    }

    void TearDown() override {
        model.reset();
        google.reset();
        provider.reset();
        SignInTest::TearDown();
    }

    // The scripted browser: follows the redirect to the loopback listener.
    int follow(const QUrl& redirect) {
        QNetworkAccessManager browser;
        browser.setProxy(QNetworkProxy::NoProxy);
        QNetworkReply* reply = browser.get(QNetworkRequest(redirect));
        waitUntil([&] { return reply->isFinished(); }, 10s);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

    bool browserOpened() {
        return waitUntil([&] { return !browserUrls.empty(); });
    }

    static bool accepts(quint16 port) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(1000);
    }

    std::unique_ptr<FakeGoogleProvider> provider;
    std::unique_ptr<account::GoogleSignIn> google;
    std::vector<QUrl> browserUrls;
};

TEST_F(GoogleRoad, SignsInThroughTheBrowserTheLoopbackRedirectAndTheSocialSignIn) {
    model->signInWithGoogle();
    ASSERT_TRUE(browserOpened());
    const QUrl authorization = browserUrls.front();
    const QUrl redirect = provider->approve(authorization);
    const auto& asked = provider->lastAuthorization;
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("client_id")), QStringLiteral("test-client"));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
    EXPECT_GE(asked.queryItemValue(QStringLiteral("state")).size(), 32);
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    const auto port = google->listeningPort();
    ASSERT_TRUE(port);
    EXPECT_EQ(redirect.port(), *port);

    EXPECT_EQ(follow(redirect), 200);
    ASSERT_TRUE(settled());

    // The verifier reached the token endpoint and matched the challenge.
    ASSERT_EQ(provider->tokenRequests.size(), 1u);
    const auto& exchange = provider->tokenRequests.front();
    EXPECT_FALSE(exchange.queryItemValue(QStringLiteral("code_verifier")).isEmpty());
    EXPECT_EQ(exchange.queryItemValue(QStringLiteral("client_id")), QStringLiteral("test-client"));
    EXPECT_FALSE(exchange.hasQueryItem(QStringLiteral("client_secret")));

    const auto forms = sent(paths::LoginSocial);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(field(forms[0], "provider"), QStringLiteral("google"));
    EXPECT_EQ(field(forms[0], "accessToken"), QStringLiteral("tb-google:walker@example.com"));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(model->showError()) << model->errorMessage().toStdString();
    EXPECT_EQ(QString::fromStdString(shell::AppDataManager::shared().user()->email.value_or("")),
              QStringLiteral("walker@example.com"));

    // One answer, then the listener is gone.
    EXPECT_FALSE(google->listeningPort());
    EXPECT_FALSE(accepts(*port));
}

// The listener's port is no secret on this machine. Answers without the
// request's state, whoever sends them first (with a code, with an error, with
// no state at all), are ignored: no code is exchanged, the sign-in goes on
// waiting, and the browser's own answer still signs in.
TEST_F(GoogleRoad, AnswersWithAnotherStateAreIgnoredUntilTheBrowsersOwnArrives) {
    model->signInWithGoogle();
    ASSERT_TRUE(browserOpened());
    const QUrl redirect = provider->approve(browserUrls.front());
    const quint16 port = static_cast<quint16>(redirect.port());
    const QString code = QUrlQuery(redirect).queryItemValue(QStringLiteral("code"));
    for (const QString& query : {QStringLiteral("code=%1&state=forged-state").arg(code),
                                 QStringLiteral("error=access_denied&state=forged-state"),
                                 QStringLiteral("code=%1").arg(code), QStringLiteral("error=access_denied")}) {
        QUrl forged = redirect;
        forged.setQuery(query);
        EXPECT_EQ(follow(forged), 200) << query.toStdString();
    }
    // Whatever the forged answers set going has had its turn.
    spin(200ms);
    EXPECT_TRUE(provider->tokenRequests.empty());
    EXPECT_TRUE(model->isRunning());
    EXPECT_FALSE(model->showError());
    ASSERT_EQ(google->listeningPort(), port);

    EXPECT_EQ(follow(redirect), 200);
    ASSERT_TRUE(settled());
    EXPECT_EQ(provider->tokenRequests.size(), 1u);
    EXPECT_EQ(testbed.requestLog().forPath(paths::LoginSocial).size(), 1u);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(model->showError()) << model->errorMessage().toStdString();
    EXPECT_FALSE(accepts(port));
}

// Forged answers alone never sign in: the wait ends at the time-out, and the
// listener with it.
TEST_F(GoogleRoad, OnlyAnswersWithAnotherStateEndInTheTimeOut) {
    useTimeout(1s);
    model->signInWithGoogle();
    ASSERT_TRUE(browserOpened());
    QUrl forged = provider->approve(browserUrls.front());
    QUrlQuery query(forged);
    query.removeQueryItem(QStringLiteral("state"));
    query.addQueryItem(QStringLiteral("state"), QStringLiteral("forged-state"));
    forged.setQuery(query);
    const quint16 port = static_cast<quint16>(forged.port());

    EXPECT_EQ(follow(forged), 200);
    ASSERT_TRUE(settled());

    EXPECT_TRUE(provider->tokenRequests.empty());
    EXPECT_TRUE(testbed.requestLog().forPath(paths::LoginSocial).empty());
    EXPECT_EQ(model->errorMessage(), account::LoginViewModel::googleFailedMessage(QStringLiteral("no answer in time")));
    EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading());
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(accepts(port));
}

TEST_F(GoogleRoad, ARefusedCodeExchangeEndsInTheGoogleError) {
    model->signInWithGoogle();
    ASSERT_TRUE(browserOpened());
    const QUrl redirect = provider->approve(browserUrls.front());
    provider->approve(browserUrls.front());  // a newer code: the one sent back is stale

    follow(redirect);
    ASSERT_TRUE(settled());

    EXPECT_EQ(provider->tokenRequests.size(), 1u);
    EXPECT_TRUE(testbed.requestLog().forPath(paths::LoginSocial).empty());
    EXPECT_EQ(model->errorMessage(),
              account::LoginViewModel::googleFailedMessage(QStringLiteral("the token exchange did not grant a token")));
    EXPECT_EQ(completions, 0);
}

TEST_F(GoogleRoad, NoAnswerInTimeEndsInTheGoogleErrorAndClosesTheListener) {
    useTimeout(200ms);
    model->signInWithGoogle();
    ASSERT_TRUE(browserOpened());
    const auto port = google->listeningPort();
    ASSERT_TRUE(port);
    ASSERT_TRUE(settled());

    EXPECT_EQ(model->errorMessage(), account::LoginViewModel::googleFailedMessage(QStringLiteral("no answer in time")));
    EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading());
    EXPECT_FALSE(accepts(*port));
}

}  // namespace
}  // namespace zantaro::test
