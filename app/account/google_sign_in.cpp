#include "account/google_sign_in.h"

#include "account/loopback_answer_listener.h"
#include "account/sign_in_page.h"
#include "shell/state/szantaro_state.h"
#include "shell/state/web_pages.h"
#include "shell/window/external_links.h"

#include <QLoggingCategory>
#include <QMultiMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthOobReplyHandler>
#include <QTimer>
#include <QVariant>

namespace zantaro::account {
namespace {

GoogleAnswer failed(const QString& why) {
    return GoogleAnswer{std::nullopt, why};
}

// The flow's reply handler in place of the listener: it hears the answers
// the sign-in hands over (those whose state matched) and reads the token
// reply as Qt's own handlers do. The redirect URI is taken while the
// listener listens, so the flow still names it once the listener is closed.
class CheckedAnswers : public QOAuthOobReplyHandler {
public:
    CheckedAnswers(QString redirectUri, QObject* parent)
        : QOAuthOobReplyHandler(parent), redirectUri_(std::move(redirectUri)) {}
    QString callback() const override { return redirectUri_; }

private:
    QString redirectUri_;
};

// Why a token reply that granted nothing did not: a reply without an HTTP
// status never came from Google (no connection, no name, no TLS), which is
// not Google's refusal.
QString exchangeFailure(const QNetworkReply& reply) {
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        return QStringLiteral("Google could not be reached (%1)").arg(reply.errorString());
    }
    return QStringLiteral("the token exchange did not grant a token");
}

QLoggingCategory::CategoryFilter otherFilter = nullptr;

// Qt's OAuth classes write the address they make (state and challenge in
// it) and the replies they read into their debug and warning lines, which
// rules such as QT_LOGGING_RULES may turn on and which may end in the
// journal: they stay off whatever the rules say, and the sign-in says in
// its own words what failed.
void keepOAuthQuiet(QLoggingCategory* category) {
    if (otherFilter) otherFilter(category);
    if (qstrncmp(category->categoryName(), "qt.networkauth", 14) != 0) return;
    for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg}) category->setEnabled(type, false);
}

}  // namespace

GoogleSignIn::GoogleSignIn(BrowserOpener openBrowser, QObject* parent)
    : QObject(parent), openBrowser_(std::move(openBrowser)), network_(new QNetworkAccessManager(this)) {
    if (!openBrowser_) openBrowser_ = [](const QUrl& page) { return shell::openLink(page); };
    static const bool quiet = [] {
        otherFilter = QLoggingCategory::installFilter(keepOAuthQuiet);
        return true;
    }();
    Q_UNUSED(quiet);
}

GoogleSignIn::~GoogleSignIn() {
    removePage();
}

std::optional<quint16> GoogleSignIn::listeningPort() const {
    if (!listener_ || !listener_->isListening()) return std::nullopt;
    return listener_->serverPort();
}

void GoogleSignIn::signIn(const GoogleSignInConfig& config, std::function<void(GoogleAnswer)> answer,
                          OpenByHand openByHand) {
    if (answer_) {
        QMetaObject::invokeMethod(
            this, [answer] { answer(failed(QStringLiteral("a Google sign-in is already running"))); },
            Qt::QueuedConnection);
        return;
    }
    answer_ = std::move(answer);
    openByHand_ = std::move(openByHand);
    browserMissing_ = false;

    auto* flow = new QOAuth2AuthorizationCodeFlow(this);
    flow_ = flow;
    // The flow never hears the listener itself: an answer reaches it only
    // once its state matched, so no other answer can end the sign-in.
    auto* listener =
        new LoopbackAnswerListener([this](const QVariantMap& values) { return takeAnswer(values); }, flow);
    listener_ = listener;
    // Never on a port the core takes. Its port cannot move once the
    // browser has it: a range chosen meanwhile that covers it gets that port
    // when the sign-in ends (the core tries a busy port again every few
    // seconds).
    if (!listener->listenOnLoopback(shell::SZantaroState::portsOfTheCore())) {
        QMetaObject::invokeMethod(
            this, [this] { finish(failed(QStringLiteral("the loopback listener could not start"))); },
            Qt::QueuedConnection);
        return;
    }
    auto* checkedAnswers = new CheckedAnswers(listener->redirectUri(), flow);
    checkedAnswers_ = checkedAnswers;

    state_ = makeState();
    const QByteArray verifier = makeCodeVerifier();
    const QByteArray challenge = codeChallengeS256(verifier);
    flow->setNetworkAccessManager(network_);
    flow->setClientIdentifier(config.clientId);
    flow->setAuthorizationUrl(config.authorizationUrl);
    flow->setAccessTokenUrl(config.tokenUrl);
    flow->setScope(config.scope);
    flow->setState(QString::fromLatin1(state_));
    flow->setReplyHandler(checkedAnswers);
    flow->setModifyParametersFunction(
        [verifier, challenge](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
            if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
                parameters->insert(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
                parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
                parameters->insert(QStringLiteral("code_verifier"), QString::fromLatin1(verifier));
            }
        });

    connect(flow, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl& address) {
        page_ = SignInPage::write(address);
        if (!page_) {
            finish(failed(QStringLiteral("the sign-in page could not be written")));
        } else if (!openBrowser_(page_->url())) {
            // The opener offers the page's address to open by hand (the
            // window's notice): the page and the listener wait for the
            // answer as they would for a browser's, and only a wait that
            // ends without one says that no browser could be opened.
            offerByHand();
        }
    });
    // An opener that started may still find no browser, and says so later.
    connect(&shell::WebPages::shared(), &shell::WebPages::unopenedChanged, flow, [this] {
        if (page_ && shell::WebPages::shared().unopenedAddress() == page_->url().toString()) offerByHand();
    });
    connect(flow, &QAbstractOAuth::granted, this, [this] {
        if (!flow_) return;
        const QString token = flow_->token();
        finish(token.isEmpty() ? failed(QStringLiteral("the token reply carries no access token"))
                               : GoogleAnswer{token, std::nullopt});
    });
    connect(flow, &QAbstractOAuth2::error, this, [this](const QString& error, const QString&, const QUrl&) {
        finish(failed(QStringLiteral("the provider refused: ") + error));
    });
    connect(flow, &QAbstractOAuth::requestFailed, this,
            [this](QAbstractOAuth::Error) { finish(failed(QStringLiteral("the token request failed"))); });

    // Qt's flow stays silent about a token request that failed or came back
    // without a token; the exchange is over once its reply has been read.
    connect(network_, &QNetworkAccessManager::finished, flow,
            [this, flow, tokenUrl = config.tokenUrl](QNetworkReply* reply) {
                if (reply->url() != tokenUrl) return;
                const QString why = exchangeFailure(*reply);
                QMetaObject::invokeMethod(
                    this,
                    [this, why, guard = QPointer<QOAuth2AuthorizationCodeFlow>(flow)] {
                        if (guard && flow_ == guard) finish(failed(why));
                    },
                    Qt::QueuedConnection);
            });

    auto* deadline = new QTimer(flow);
    deadline_ = deadline;
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this] {
        finish(failed(browserMissing_ ? QStringLiteral("the browser could not be opened, and no answer came in time")
                                      : QStringLiteral("no answer in time")));
    });
    deadline->start(config.timeout);

    flow->grant();
}

bool GoogleSignIn::takeAnswer(const QVariantMap& values) {
    // Any process of the user's can find the port and answer first; only the
    // browser's answer carries the state, and the listener waits for it.
    if (state_.isEmpty() || values.value(QStringLiteral("state")).toString().toLatin1() != state_) return false;
    // One answer per sign-in: whatever the right one says, nobody else is
    // heard, a connection the listener had already taken included.
    state_.clear();
    if (listener_) listener_->close();
    if (values.contains(QStringLiteral("error"))) {
        finish(failed(QStringLiteral("the provider refused: ") + values.value(QStringLiteral("error")).toString()));
        return false;
    }
    if (values.value(QStringLiteral("code")).toString().isEmpty()) {
        finish(failed(QStringLiteral("the answer carries no authorization code")));
        return false;
    }
    if (!checkedAnswers_) return false;
    Q_EMIT checkedAnswers_->callbackReceived(values);
    return true;
}

void GoogleSignIn::offerByHand() {
    if (browserMissing_ || !page_) return;
    browserMissing_ = true;
    if (openByHand_) openByHand_(page_->url());
}

void GoogleSignIn::cancel() {
    if (!answer_) return;
    end();
}

void GoogleSignIn::removePage() {
    if (!page_) return;
    // A notice that offers the page to open by hand would lead nowhere.
    shell::WebPages::shared().withdraw(page_->url());
    page_.reset();
}

void GoogleSignIn::finish(GoogleAnswer answer) {
    if (!answer_) return;
    auto deliver = std::move(answer_);
    end();
    QMetaObject::invokeMethod(
        this, [deliver = std::move(deliver), answer = std::move(answer)] { deliver(answer); }, Qt::QueuedConnection);
}

void GoogleSignIn::end() {
    answer_ = nullptr;
    openByHand_ = nullptr;
    state_.clear();
    removePage();
    // Nobody, the flow included, hears another word from the listener: an
    // answer still on its way finds no state to match.
    if (listener_) listener_->close();
    if (deadline_) deadline_->stop();
    // The flow may be inside one of its own signals.
    if (flow_) {
        flow_->disconnect(this);
        flow_->deleteLater();
    }
    flow_ = nullptr;
    listener_ = nullptr;
    checkedAnswers_ = nullptr;
    deadline_ = nullptr;
}

}  // namespace zantaro::account
