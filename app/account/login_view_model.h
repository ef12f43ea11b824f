// The model behind the sign-in card: what the user types, the card's error
// state, and the ways in (e-mail sign-in, sign-up, Google). A success
// keeps the account and its tokens, hands them to the core, asks for the
// user record, posts "onLogin" and emits `signedIn` once (a Google sign-in
// says so in a toast too); a failure shows a message and stores nothing. One
// request at a time: a submit while one runs does nothing. The service's
// requests cover the window with the loading overlay; the wait for Google,
// which lasts as long as the user takes in the browser, shows on the card
// instead, with a Cancel (and the page's address where no browser took it).
#pragma once

#include "account/google_sign_in.h"

#include "service/api_service.h"
#include "service/service_error.h"
#include "service/single.h"

#include "service/models/account_models.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace zantaro::account {

class LoginViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool isEditingEmail MEMBER isEditingEmail_ NOTIFY changed)
    Q_PROPERTY(bool isEditingPassword MEMBER isEditingPassword_ NOTIFY changed)
    Q_PROPERTY(bool isEditingConfirmPassword MEMBER isEditingConfirmPassword_ NOTIFY changed)
    Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY changed)
    Q_PROPERTY(bool isAcceptPolicy READ isAcceptPolicy WRITE setAcceptPolicy NOTIFY changed)
    Q_PROPERTY(bool showError READ showError WRITE setShowError NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    // A Google sign-in waits for Google's answer (the user in the browser,
    // or the code's exchange): the card says so, with a way to stop.
    Q_PROPERTY(bool googleWaiting READ googleWaiting NOTIFY googleChanged)
    // The sign-in's page no browser took, to open by hand while the wait
    // lasts; empty otherwise.
    Q_PROPERTY(QString googlePage READ googlePage NOTIFY googleChanged)
    // Whether that address went to the clipboard.
    Q_PROPERTY(bool googlePageCopied READ googlePageCopied NOTIFY googleChanged)

public:
    explicit LoginViewModel(QObject* parent = nullptr);
    ~LoginViewModel() override;

    // Seams for tests: the Google client, its configuration and whether a
    // window is open to sign in from.
    void setGoogleClient(GoogleSignInClient* client) { google_ = client; }
    void setGoogleConfig(std::function<GoogleSignInConfig()> config) { googleConfig_ = std::move(config); }
    void setHasWindow(std::function<bool()> hasWindow) { hasWindow_ = std::move(hasWindow); }

    Q_INVOKABLE void signIn();
    Q_INVOKABLE void signUp();
    Q_INVOKABLE void signInWithGoogle();
    // Stops waiting for Google: the sign-in ends, said in the terminal and a
    // toast as no failure. The card closed under the wait ends it the same.
    Q_INVOKABLE void cancelGoogle();
    Q_INVOKABLE void copyGooglePage();

    QString userName() const { return userName_; }
    void setUserName(const QString& value);
    QString password() const { return password_; }
    void setPassword(const QString& value);
    QString confirmPassword() const { return confirmPassword_; }
    void setConfirmPassword(const QString& value);
    bool showError() const { return showError_; }
    void setShowError(bool value);
    QString errorMessage() const { return errorMessage_; }
    bool isRunning() const { return running_; }
    bool googleWaiting() const { return googlePending_; }
    QString googlePage() const { return googlePage_; }
    bool googlePageCopied() const { return googlePageCopied_; }
    bool isAcceptPolicy() const { return isAcceptPolicy_; }
    void setAcceptPolicy(bool value);

    // The texts the user sees when a step fails.
    static QString policyMessage();
    static QString mismatchMessage();
    static QString tryAgainMessage();
    static QString unreachableMessage();
    static QString noTokensMessage();
    // Sign-in with Google: why it cannot run in this build, and why it failed
    // (the reason the terminal shows too).
    static QString googleNotSetUpMessage();
    static QString googleFailedMessage(const QString& reason);
    // Said once the service took Google's answer: the browser's page only
    // sent the user back here, before the sign-in could end either way.
    static QString googleSignedInMessage(const QString& email);
    // Said when the user stopped the wait (Cancel, or the card closed).
    static QString googleCancelledMessage();

signals:
    void changed();
    // The Google wait's own: the focus it moves changes what `changed` tells.
    void googleChanged();
    // The sign-in (or sign-up) is complete; the card closes on it.
    void signedIn();

private:
    void trimFields(bool withConfirmation);
    enum class Road { Card, Google };
    void send(service::APIService target, Road road = Road::Card);
    void finishRequest(const service::Outcome<models::AuthResult>& result, Road road);
    void failWith(const QString& message);
    void setRunning(bool running);
    // The Google wait is over (answered or cancelled).
    void endGoogleWait();
    // The user ended the wait: the sign-in stops, and says so.
    void stopGoogleSignIn();

    bool isEditingEmail_ = false;
    bool isEditingPassword_ = false;
    bool isEditingConfirmPassword_ = false;
    QString userName_;
    QString password_;
    QString confirmPassword_;
    bool isAcceptPolicy_ = false;
    bool showError_ = false;
    QString errorMessage_;

    bool running_ = false;
    bool googlePending_ = false;  // waiting for the Google client's answer
    QString googlePage_;
    bool googlePageCopied_ = false;
    service::Subscription request_;
    std::unique_ptr<GoogleSignIn> ownGoogle_;
    GoogleSignInClient* google_ = nullptr;
    std::function<GoogleSignInConfig()> googleConfig_;
    std::function<bool()> hasWindow_;
};

}  // namespace zantaro::account
