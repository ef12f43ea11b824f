// Sign-in with Google as a desktop program does it: the system browser shows
// Google's page, the answer comes back to a listener on 127.0.0.1, its random
// state is checked, and the authorization code is exchanged for the user's
// access token with the PKCE verifier. No client secret is involved. The
// state and the challenge are the sign-in's secret: whoever holds them can
// have the user's browser bring back a code of an account of their choosing.
// They stand in the address the browser is sent to, so no program gets that
// address as an argument (every account reads those): the opener is handed
// a private page that forwards the browser to it (account/sign_in_page.h),
// and nothing prints it. The listener's port is no secret (every account
// sees what listens): it serves only sockets of the user's own account, and
// takes the first answer with the state, once; any other answer (any
// process of the user's may send one) is answered with a page that says the
// sign-in did not complete, and the listener waits on for the browser's
// until the time-out. Where no browser could be started the window offers
// the page's address to open by hand (its file: URL, which tells nothing),
// and the sign-in waits for the answer all the same, until the user
// cancels; the offer goes when the page does.
#pragma once

#include "account/pkce.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QOAuth2AuthorizationCodeFlow;
class QOAuthOobReplyHandler;
class QTimer;

namespace zantaro::account {

class LoopbackAnswerListener;
class SignInPage;

struct GoogleSignInConfig {
    QString clientId;
    QUrl authorizationUrl;
    QUrl tokenUrl;
    QString scope;
    // How long the user may take in the browser before the sign-in gives up.
    std::chrono::milliseconds timeout{std::chrono::minutes(5)};
};

// One answer per sign-in: the signed-in user's access token, or an error
// (for the log and the sign-in card).
struct GoogleAnswer {
    std::optional<QString> accessToken;
    std::optional<QString> error;
};

// What the sign-in model needs of a Google client; tests put a fake behind it.
class GoogleSignInClient {
public:
    // No browser took the sign-in's page: its address, for the user to open
    // by hand while the sign-in waits.
    using OpenByHand = std::function<void(const QUrl& page)>;

    virtual ~GoogleSignInClient() = default;
    virtual void signIn(const GoogleSignInConfig& config, std::function<void(GoogleAnswer)> answer,
                        OpenByHand openByHand) = 0;
    // The user stopped waiting: the running sign-in ends, unanswered.
    virtual void cancel() = 0;
};

class GoogleSignIn : public QObject, public GoogleSignInClient {
    Q_OBJECT

public:
    // Opens a page in the browser (the sign-in hands it the private page's
    // file: URL); false when no opener could start, having offered the
    // page to open by hand.
    using BrowserOpener = std::function<bool(const QUrl& page)>;

    // The default opener is the application's link opener (xdg-open).
    explicit GoogleSignIn(BrowserOpener openBrowser = {}, QObject* parent = nullptr);
    ~GoogleSignIn() override;

    // Answers once, on the main thread, after this call has returned, unless
    // cancelled first. A second sign-in while one runs is answered with an
    // error.
    void signIn(const GoogleSignInConfig& config, std::function<void(GoogleAnswer)> answer,
                OpenByHand openByHand) override;
    // Its page, its listener and its wait go; nothing is answered.
    void cancel() override;

    // The loopback listener's port while a sign-in waits for its answer.
    std::optional<quint16> listeningPort() const;

private:
    // Whether the listener's answer is the browser's, which the flow then
    // hears (or which ends the sign-in with the provider's refusal).
    bool takeAnswer(const QVariantMap& values);
    // No browser took the page (the opener could not start, or said so
    // later): it waits to be opened by hand.
    void offerByHand();
    // Removes the page, and the window's offer of it.
    void removePage();
    void finish(GoogleAnswer answer);
    // Everything of the running sign-in goes, its answer unsaid.
    void end();

    BrowserOpener openBrowser_;
    QNetworkAccessManager* network_;
    QPointer<QOAuth2AuthorizationCodeFlow> flow_;
    QPointer<LoopbackAnswerListener> listener_;
    // What the flow hears: only the answer whose state matched.
    QPointer<QOAuthOobReplyHandler> checkedAnswers_;
    QPointer<QTimer> deadline_;
    // The page the browser was sent to, removed when the sign-in ends.
    std::unique_ptr<SignInPage> page_;
    // No browser took the page: its address waits to be opened by hand.
    bool browserMissing_ = false;
    // Emptied by the first answer that carries it.
    QByteArray state_;
    std::function<void(GoogleAnswer)> answer_;
    OpenByHand openByHand_;
};

}  // namespace zantaro::account
