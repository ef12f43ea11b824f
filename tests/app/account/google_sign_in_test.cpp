// Sign-in with Google end to end on loopback: the browser step is played by
// the fake provider and a scripted HTTP client (reading the private page the
// opener is handed), the loopback listener receives the answer, the code
// goes to the fake token endpoint with the PKCE verifier, and the access
// token signs in through the testbed's social sign-in. Plus the PKCE values
// themselves, and what every account of the machine can read of a sign-in.
#include "app/account/account_fixture.h"
#include "app/account/fake_google_provider.h"

#include "account/google_sign_in.h"
#include "account/pkce.h"
#include "account/sign_in_page.h"
#include "shell/window/external_links.h"
#include "support/file_mode.h"
#include "support/free_ports.h"
#include "support/listening_sockets.h"
#include "support/other_account.h"
#include "support/process_environment.h"
#include "threads/executors.h"

#include <QAbstractEventDispatcher>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

// Percent-encoding leaves "&" and ";" as they are: an address may hold text
// that a page would read as character references ("&quot;", "&lt;"), which
// must reach the browser as that text, not as the characters they name.
TEST(SignInPage, ItsLinkIsTheAddressAndNothingOfTheAddressIsMarkup) {
    TempDir folder;
    const QUrl address = QUrl::fromEncoded(
        "https://accounts.example.com/o/oauth2/v2/auth?client_id=a%22b&state=s%3Cscript%3E&redirect_uri="
        "http%3A%2F%2F127.0.0.1%3A5%2F&x=\"><script>alert(1)</script>"
        "&note=&quot;&gt;&lt;script&gt;alert(2)&lt;/script&gt;&amp;");
    ASSERT_TRUE(address.isValid());
    auto page = account::SignInPage::write(address, folder.path() / "pages");
    ASSERT_TRUE(page);
    EXPECT_EQ(test::modeOf(page->path()), 0600u);
    EXPECT_EQ(test::modeOf(folder.path() / "pages"), 0700u);
    EXPECT_EQ(addressOnSignInPage(page->url()).toString(QUrl::FullyEncoded).toStdString(),
              address.toString(QUrl::FullyEncoded).toStdString());
    const std::string text = TempDir::read(page->path().string());
    // One script, the page's own: the address opens no element.
    EXPECT_EQ(text.find("<script"), text.rfind("<script"));
    EXPECT_EQ(text.find("<script>alert"), std::string::npos);

    const std::filesystem::path path = page->path();
    page.reset();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The command lines of every process of the machine, each with its pid.
std::vector<std::pair<pid_t, std::string>> commandLines() {
    std::vector<std::pair<pid_t, std::string>> lines;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string line = TempDir::read(entry.path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        lines.emplace_back(static_cast<pid_t>(std::stol(name)), std::move(line));
    }
    return lines;
}

// A stand-in for xdg-open and the browser it starts: real programs whose
// command lines stand in /proc for every account, as a real opener's do.
// The opener records its arguments and starts the "browser" with them,
// which holds them until released.
class StandInOpener {
public:
    StandInOpener() {
        const std::string dir = folder.path().string();
        program = folder.file("opener");
        TempDir::write(program, "#!/bin/sh\n"
                                "printf '%s\\n' \"$@\" > '" + dir + "/arguments'\n"
                                "echo $$ > '" + dir + "/opener.pid'\n"
                                "sh -c 'echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\" && read -r line < \"$0.release\"' '" +
                                    dir + "/browser.pid' \"$@\" &\n"
                                "wait\n");
        ::chmod(program.c_str(), 0755);
        ::mkfifo(folder.file("browser.pid.release").c_str(), 0600);
    }
    ~StandInOpener() { release(); }

    bool browserStarted() const { return std::filesystem::exists(folder.file("browser.pid")); }
    pid_t openerPid() const { return std::atoi(TempDir::read(folder.file("opener.pid")).c_str()); }
    pid_t browserPid() const { return std::atoi(TempDir::read(folder.file("browser.pid")).c_str()); }
    std::vector<std::string> arguments() const {
        std::vector<std::string> words;
        std::istringstream lines(TempDir::read(folder.file("arguments")));
        for (std::string line; std::getline(lines, line);) words.push_back(line);
        return words;
    }

    // Lets the browser end, and the opener with it.
    void release() {
        if (!browserStarted()) return;
        waitUntil(
            [&] {
                const int fd = ::open(folder.file("browser.pid.release").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
                return fd >= 0;
            },
            10s);
    }

    TempDir folder;
    std::string program;
};

// What Qt's message handler is given while it lives.
class QtLines {
public:
    QtLines() { previous_ = qInstallMessageHandler(&QtLines::take); }
    ~QtLines() { qInstallMessageHandler(previous_); }

    static QStringList lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    static void take(QtMsgType, const QMessageLogContext&, const QString& line) {
        std::lock_guard lock(mutex_);
        lines_.append(line);
    }

    QtMessageHandler previous_ = nullptr;
    static inline std::mutex mutex_;
    static inline QStringList lines_;
};

class GoogleRoad : public SignInTest {
protected:
    void SetUp() override {
        // The sign-in's pages go into a runtime folder of the test's own, set
        // before SetUp starts the testbed's threads (and kept: once they ran,
        // the environment may not change).
        std::filesystem::create_directory(home.path() / "run");
        ::chmod((home.path() / "run").c_str(), 0700);
        test::setEnvironment("XDG_RUNTIME_DIR", home.path() / "run");
        SignInTest::SetUp();
        provider = std::make_unique<FakeGoogleProvider>(QStringLiteral("walker@example.com"));
        google = std::make_unique<account::GoogleSignIn>([this](const QUrl& page) {
            browserUrls.push_back(addressOnSignInPage(page));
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
            config.tokenUrl = tokenUrl.isEmpty() ? provider->tokenUrl() : tokenUrl;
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
    using Page = BrowserPage;
    Page open(const QUrl& redirect) { return followToListener(redirect); }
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

    // A connection of another account that says nothing: how the listener
    // ended it (ECONNRESET for a reset, 0 for an ordinary close), or -1
    // when it never did.
    static int endOfASilentConnectionOfAnotherAccount(quint16 port) {
        const int fd = test::socketOfNobody(AF_INET, SOCK_STREAM);
        if (fd < 0) return -1;
        sockaddr_in listener{};
        listener.sin_family = AF_INET;
        listener.sin_port = htons(port);
        listener.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&listener), sizeof listener) != 0) {
            ::close(fd);
            return -1;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        int end = -1;
        waitUntil(
            [&] {
                char byte;
                const ssize_t count = ::recv(fd, &byte, 1, 0);
                if (count == 0) end = 0;
                if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) end = errno;
                return end != -1;
            },
            10s);
        ::close(fd);
        return end;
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

    // `answer` sent on a connection of the user's own made earlier: the page
    // that came back once the listener closed the connection.
    QByteArray pageOn(QTcpSocket& connection, const QUrl& answer) {
        connection.write("GET " + answer.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray page;
        waitUntil(
            [&] {
                page += connection.readAll();
                return connection.state() == QAbstractSocket::UnconnectedState;
            },
            10s);
        return page + connection.readAll();
    }

    static bool accepts(quint16 port) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        return probe.waitForConnected(1000);
    }

    std::unique_ptr<FakeGoogleProvider> provider;
    // Where the code is exchanged, when not at the provider's token endpoint.
    QUrl tokenUrl;
    std::unique_ptr<account::GoogleSignIn> google;
    // The address on each page the opener was handed.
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
// request's state, whoever of the user's sends them first (with a code, with
// an error, with no state at all), are ignored: no code is exchanged, the
// sign-in goes on waiting, and the browser's own answer still signs in.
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
    EXPECT_TRUE(page.body.contains("Return to Zantaro to finish signing in")) << page.body.toStdString();
    ASSERT_TRUE(settled());
    EXPECT_EQ(provider->tokenRequests.size(), 1u);
    EXPECT_EQ(testbed.requestLog().forPath(paths::LoginSocial).size(), 1u);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(model->showError()) << model->errorMessage().toStdString();
    EXPECT_FALSE(accepts(port));
}

// Every account of the machine sees the listener's port. Another account's
// answer, were it to hold the right state and code, is refused at its
// connection: reset unanswered (a connection that says nothing too), no
// code exchanged, and the listener still listens; the browser's own answer
// then signs in.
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
    // One that says nothing is reset at once as well: neither end keeps its
    // socket through a closing handshake, however many there are.
    EXPECT_EQ(endOfASilentConnectionOfAnotherAccount(port), ECONNRESET);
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

// Another account's connects come in a burst while the listener's thread is
// busy (held here, as judging a crowd holds it): the kernel keeps every one
// of them waiting to be accepted, and the browser's behind them, which is
// not dropped to be made again a second or more later (the listener's
// backlog has room for a crowd). Once the thread is free the crowd is
// refused, each reset, and the browser's answer signs in.
TEST_F(GoogleRoad, ABurstOfAnotherAccountsConnectsWaitsBesideTheBrowsersUntilTheListenerIsFree) {
    if (const auto why = test::otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    constexpr int kCrowd = 200;
    model->signInWithGoogle();
    ASSERT_TRUE(browserOpened());
    const QUrl redirect = provider->approve(browserUrls.front());
    sockaddr_in listener{};
    listener.sin_family = AF_INET;
    listener.sin_port = htons(static_cast<uint16_t>(redirect.port()));
    listener.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    auto free = std::make_shared<std::promise<void>>();
    std::promise<void> held;
    QMetaObject::invokeMethod(
        QAbstractEventDispatcher::instance(&executors::signInAnswerDoor()),
        [&held, busy = free->get_future().share()] {
            held.set_value();
            busy.wait();
        },
        Qt::QueuedConnection);
    ASSERT_EQ(held.get_future().wait_for(10s), std::future_status::ready) << "the listener's thread never came";
    std::vector<int> crowd;
    const auto connectFrom = [&](int fd) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&listener), sizeof listener);
        return fd;
    };
    for (int made = 0; made < kCrowd; ++made) {
        const int fd = test::socketOfNobody(AF_INET, SOCK_STREAM);
        if (fd >= 0) crowd.push_back(connectFrom(fd));
    }
    const int browser = connectFrom(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto established = [](int fd) {
        tcp_info info{};
        socklen_t length = sizeof info;
        return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_ESTABLISHED;
    };
    int waiting = 0;
    const bool allKept = waitUntil(
        [&] {
            waiting = static_cast<int>(std::count_if(crowd.begin(), crowd.end(), established));
            return waiting == kCrowd && established(browser);
        },
        5s);
    free->set_value();
    EXPECT_EQ(waiting, kCrowd) << "connects of the burst the kernel dropped";
    EXPECT_TRUE(allKept) << "the browser's connect waits to be made again";

    QTcpSocket answer;
    ASSERT_TRUE(answer.setSocketDescriptor(browser));
    const QByteArray page = pageOn(answer, redirect);
    EXPECT_TRUE(page.contains("Return to Zantaro to finish signing in")) << page.toStdString();
    ASSERT_TRUE(settled());
    EXPECT_EQ(provider->tokenRequests.size(), 1u);
    EXPECT_EQ(completions, 1);
    int reset = 0;
    for (const int fd : crowd) {
        char byte;
        if (::recv(fd, &byte, 1, 0) < 0 && errno == ECONNRESET) ++reset;
        ::close(fd);
    }
    EXPECT_EQ(reset, kCrowd) << "connections of the crowd were not refused";
}

// Two connections of the user's, both taken by the listener before either
// speaks: the first to bring the state is taken; the second, the state with
// another code, is refused though the listener took its connection before it
// closed; only the first code is exchanged.
TEST_F(GoogleRoad, OnlyTheFirstAnswerWithTheStateIsTaken) {
    provider->holdTokenReplies();  // the sign-in stays open while both answer
    model->signInWithGoogle();
    ASSERT_TRUE(browserOpened());
    const QUrl redirect = provider->approve(browserUrls.front());
    QUrl another = redirect;
    QUrlQuery query(another);
    query.removeQueryItem(QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("code"), QStringLiteral("a-code-of-someone-else"));
    another.setQuery(query);

    QTcpSocket first;
    QTcpSocket second;
    for (QTcpSocket* connection : {&first, &second}) {
        connection->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(redirect.port()));
        ASSERT_TRUE(connection->waitForConnected(5000));
    }
    // The kernel makes a connection before the listener's thread accepts
    // it: the first speaks once the listener has taken both.
    ASSERT_TRUE(waitUntil([&] { return test::connectionsNotYetAccepted(redirect.port()) == 0; }, 5s));
    const QByteArray taken = pageOn(first, redirect);
    EXPECT_TRUE(taken.contains("Return to Zantaro to finish signing in")) << taken.toStdString();
    const QByteArray late = pageOn(second, another);
    EXPECT_TRUE(late.contains("The sign-in did not complete.")) << late.toStdString();

    provider->releaseTokenReplies();
    ASSERT_TRUE(settled());
    ASSERT_EQ(provider->tokenRequests.size(), 1u);
    EXPECT_EQ(provider->tokenRequests.front().queryItemValue(QStringLiteral("code")),
              QUrlQuery(redirect).queryItemValue(QStringLiteral("code")));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(model->showError()) << model->errorMessage().toStdString();
}

// During a sign-in through the application's own opener (a real program
// here, which starts a "browser" of its own), no command line of any
// process holds the sign-in's state or challenge: the opener and the
// browser get a private page that forwards to the address. Nor do their
// environments, the terminal's lines or Qt's own, all of Qt's OAuth lines
// asked for. The page leads to the sign-in and goes with it.
TEST_F(GoogleRoad, NoCommandLineHoldsTheStateOrTheChallenge) {
    StandInOpener opener;
    shell::openLinksThrough(QString::fromStdString(opener.program));
    google = std::make_unique<account::GoogleSignIn>();
    model->setGoogleClient(google.get());
    QtLines qtLines;
    QLoggingCategory::setFilterRules(QStringLiteral("qt.networkauth*=true"));

    model->signInWithGoogle();
    const bool started = waitUntil([&] { return opener.browserStarted(); }, 20s);
    QLoggingCategory::setFilterRules(QString());
    shell::openLinksThrough();
    for (const char* scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    ASSERT_TRUE(started) << "the opener never started its browser";

    const auto arguments = opener.arguments();
    ASSERT_EQ(arguments.size(), 1u);
    const std::string& handed = arguments.front();
    const QUrl page(QString::fromStdString(handed));
    // Where the browser is sent: the page's link (or what the opener was
    // handed, were it the address itself).
    const QUrl address = page.isLocalFile() ? addressOnSignInPage(page) : page;
    EXPECT_EQ(address.adjusted(QUrl::RemoveQuery), provider->authorizationUrl());
    const QUrlQuery asked(address);
    const std::string state = asked.queryItemValue(QStringLiteral("state")).toStdString();
    const std::string challenge = asked.queryItemValue(QStringLiteral("code_challenge")).toStdString();
    ASSERT_GE(state.size(), 32u);
    ASSERT_EQ(challenge.size(), 43u);

    const auto holdsSecret = [&](const std::string& text) {
        return text.find(state) != std::string::npos || text.find(challenge) != std::string::npos;
    };
    std::set<pid_t> seen;
    for (const auto& [pid, line] : commandLines()) {
        EXPECT_FALSE(holdsSecret(line)) << "the command line of " << pid << ": " << line;
        if (line.find(handed) != std::string::npos) seen.insert(pid);
    }
    EXPECT_EQ(seen, (std::set<pid_t>{opener.openerPid(), opener.browserPid()}));
    for (const pid_t pid : {opener.openerPid(), opener.browserPid()}) {
        EXPECT_FALSE(holdsSecret(TempDir::read("/proc/" + std::to_string(pid) + "/environ"))) << pid;
    }
    for (const QString& line : outputLines() + systemLogLines() + QtLines::lines()) {
        EXPECT_FALSE(holdsSecret(line.toStdString())) << line.toStdString();
    }

    // The page: the user's alone, in the runtime folder.
    ASSERT_TRUE(page.isLocalFile()) << handed;
    const std::filesystem::path pageFile = page.toLocalFile().toStdString();
    EXPECT_EQ(pageFile.parent_path().parent_path(), home.path() / "run");
    EXPECT_EQ(test::modeOf(pageFile), 0600u);
    EXPECT_EQ(test::modeOf(pageFile.parent_path()), 0700u);

    EXPECT_EQ(follow(provider->approve(address)), 200);
    ASSERT_TRUE(settled());
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(model->showError()) << model->errorMessage().toStdString();
    EXPECT_FALSE(std::filesystem::exists(pageFile));
}

// An opener that starts but then finds no browser (it ends with a failure)
// is told after the sign-in began: the page is offered to open by hand all
// the same, while the sign-in waits. Cancel ends the wait: the page and the
// listener go, and no failure is said.
TEST_F(GoogleRoad, AnOpenerThatFailsLaterOffersThePageAndCancelEndsTheWait) {
    shell::openLinksThrough(QStringLiteral("/bin/false"));
    google = std::make_unique<account::GoogleSignIn>();
    model->setGoogleClient(google.get());

    model->signInWithGoogle();
    const bool offered = waitUntil([&] { return !model->googlePage().isEmpty(); }, 20s);
    shell::openLinksThrough();
    for (const char* scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    ASSERT_TRUE(offered) << "the page was never offered";
    const QUrl page(model->googlePage());
    ASSERT_TRUE(page.isLocalFile());
    EXPECT_TRUE(std::filesystem::exists(page.toLocalFile().toStdString()));
    EXPECT_TRUE(model->googleWaiting());
    const auto port = google->listeningPort();
    ASSERT_TRUE(port);

    model->cancelGoogle();
    EXPECT_FALSE(model->googleWaiting());
    EXPECT_FALSE(model->isRunning());
    EXPECT_TRUE(model->googlePage().isEmpty());
    EXPECT_FALSE(google->listeningPort());
    EXPECT_FALSE(accepts(*port));
    EXPECT_FALSE(std::filesystem::exists(page.toLocalFile().toStdString()));
    spin(100ms);
    EXPECT_FALSE(model->showError()) << model->errorMessage().toStdString();
    EXPECT_EQ(completions, 0);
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

// A token endpoint that answers with a refusal (Google's own, for a code
// it has since replaced) is said as a refusal; one that cannot be reached
// at all (a loopback port nothing listens on) as Google out of reach.
struct ExchangeCase {
    const char* name;
    bool reachable;
    const char* reason;  // what the card says after "Sign-in with Google failed: "
};

class GoogleExchange : public GoogleRoad, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(GoogleExchange, AFailedCodeExchangeSaysWhetherGoogleRefusedOrCouldNotBeReached) {
    if (!GetParam().reachable) tokenUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/token").arg(test::refusingPort()));

    model->signInWithGoogle();
    ASSERT_TRUE(browserOpened());
    const QUrl redirect = provider->approve(browserUrls.front());
    provider->approve(browserUrls.front());  // a newer code: the one sent back is stale

    follow(redirect);
    ASSERT_TRUE(settled());

    EXPECT_EQ(provider->tokenRequests.size(), GetParam().reachable ? 1u : 0u);
    EXPECT_TRUE(testbed.requestLog().forPath(paths::LoginSocial).empty());
    EXPECT_EQ(model->errorMessage(), account::LoginViewModel::googleFailedMessage(QString::fromLatin1(GetParam().reason)));
    EXPECT_EQ(completions, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Google, GoogleExchange,
    ::testing::Values(ExchangeCase{"refused", true, "the token exchange did not grant a token"},
                      ExchangeCase{"unreachable", false, "Google could not be reached (Connection refused)"}),
    [](const auto& info) { return std::string(info.param.name); });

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
