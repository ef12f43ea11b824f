// Sign-in with Google end to end on loopback: the browser step is played by
// the fake provider and a scripted HTTP client, the loopback listener
// receives the answer, the code goes to the fake token endpoint with the PKCE
// verifier, and the access token signs in through the testbed's social
// sign-in. Plus the PKCE values themselves.
#include "app/account/account_fixture.h"
#include "app/account/fake_google_provider.h"

#include "account/google_sign_in.h"
#include "account/pkce.h"
#include "support/other_account.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>

#include <cerrno>
#include <optional>
#include <set>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

    struct Page {
        int status = 0;
        QByteArray body;
    };

    // The scripted browser: follows the redirect to the loopback listener.
    Page open(const QUrl& redirect) {
        QNetworkAccessManager browser;
        browser.setProxy(QNetworkProxy::NoProxy);
        QNetworkReply* reply = browser.get(QNetworkRequest(redirect));
        waitUntil([&] { return reply->isFinished(); }, 10s);
        Page page{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return page;
    }
    int follow(const QUrl& redirect) { return open(redirect).status; }

    // `redirect` sent from a socket of another account of this machine, as
    // a raw client: what came back before the listener closed the
    // connection, or nothing when it was never closed.
    std::optional<QByteArray> answerToAnotherAccount(const QUrl& redirect) {
        const int fd = test::socketOfNobody(AF_INET, SOCK_STREAM);
        if (fd < 0) return std::nullopt;
        sockaddr_in listener{};
        listener.sin_family = AF_INET;
        listener.sin_port = htons(static_cast<uint16_t>(redirect.port()));
        listener.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the handshake from the backlog; the listener
        // runs on this thread and is heard once the loop spins below.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&listener), sizeof listener) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        const QByteArray request = "GET " + redirect.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        QByteArray received;
        const bool closed = waitUntil(
            [&] {
                char buffer[4096];
                const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
                if (count > 0) received.append(buffer, count);
                return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            },
            10s);
        ::close(fd);
        if (!closed) return std::nullopt;
        return received;
    }

    bool browserOpened() {
        return waitUntil([&] { return !browserUrls.empty(); });
    }

    // No code went to the token endpoint: none arrived, and none is on its
    // way. The flow sends the exchange the moment it hears an answer, so
    // once the listener has answered (or closed) a connection, an exchange
    // that answer set going has either arrived or is still in flight.
    bool noCodeExchanged() {
        return provider->tokenRequests.empty() && google->findChildren<QNetworkReply*>().isEmpty();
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
        SCOPED_TRACE(query.toStdString());
        QUrl forged = redirect;
        forged.setQuery(query);
        const Page page = open(forged);
        EXPECT_EQ(page.status, 200);
        EXPECT_TRUE(page.body.contains("The sign-in did not complete.")) << page.body.toStdString();
        EXPECT_FALSE(page.body.contains("Signed in")) << page.body.toStdString();
        // The page came back: whatever the answer set going has gone out.
        EXPECT_TRUE(noCodeExchanged());
    }
    EXPECT_TRUE(model->isRunning());
    EXPECT_FALSE(model->showError());
    ASSERT_EQ(google->listeningPort(), port);

    const Page page = open(redirect);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("Signed in. You may close this page")) << page.body.toStdString();
    ASSERT_TRUE(settled());
    EXPECT_EQ(provider->tokenRequests.size(), 1u);
    EXPECT_EQ(testbed.requestLog().forPath(paths::LoginSocial).size(), 1u);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(model->showError()) << model->errorMessage().toStdString();
    EXPECT_FALSE(accepts(port));
}

// The port and the state stand on the browser opener's command line, which
// every account of the machine can read. Another account's answer, the
// right state and code included, is refused at its connection: closed
// unanswered, no code exchanged, and the listener still listens; the
// browser's own answer then signs in.
TEST_F(GoogleRoad, AnAnswerFromAnotherAccountIsRefusedAndTheListenerWaitsOn) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    model->signInWithGoogle();
    ASSERT_TRUE(browserOpened());
    const QUrl redirect = provider->approve(browserUrls.front());
    const quint16 port = static_cast<quint16>(redirect.port());

    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto answered = answerToAnotherAccount(redirect);
        ASSERT_TRUE(answered) << "the connection was never closed";
        EXPECT_EQ(*answered, QByteArray()) << "another account was answered";
        // The listener closed the connection: what it set going has gone out.
        EXPECT_TRUE(noCodeExchanged()) << "another account's code was exchanged";
    }
    EXPECT_TRUE(model->isRunning());
    EXPECT_FALSE(model->showError());
    ASSERT_EQ(google->listeningPort(), port);

    EXPECT_EQ(follow(redirect), 200);
    ASSERT_TRUE(settled());
    EXPECT_EQ(provider->tokenRequests.size(), 1u);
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
