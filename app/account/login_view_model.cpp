/*
 * Backs the login card: it holds the typed name, the passwords, the policy box and the error text,
 * and sends a sign-in, a sign-up or a Google token to the service, one at a time, guarded by
 * running_. Google sign-in takes two steps: a GoogleSignInClient yields an access token, then
 * send() exchanges it through loginSocial with Road::Google, which adds a success toast.
 * googlePending_ marks the wait, and each callback checks it and a QPointer, so an answer after
 * cancelGoogle or after the model is gone does nothing. finishRequest turns a failure into one of
 * its messages and emits signedIn only when acceptSignIn takes the result.
 */
#include "account/login_view_model.h"

#include "account/google_sign_in_settings.h"
#include "kit/base/assign_if_changed.h"

#include "service/api_service_manager.h"
#include "service/reply_decoding.h"
#include "shell/base/console.h"
#include "shell/base/displayed_text.h"
#include "shell/base/toash_message.h"
#include "shell/state/account_sign_in.h"
#include "shell/state/global_app_states.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <variant>

namespace zantaro::account {
namespace {

// Sets the flag at once on the calling thread.
void setLoading(bool on) {
    shell::GlobalAppStates::shared().setIsShowLoading(on);
}

// The desktop's browser takes the user through Google's pages; the card's
// window only has to be there for the button to have been pressed.
bool anyWindowOpen() {
    // Without a QGuiApplication there are no windows to ask about, so the answer is false.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           !QGuiApplication::topLevelWindows().isEmpty();
}

// Compared in NFC, so an "é" typed as one character and one typed as "e" plus a combining accent
// count as the same password.
bool sameText(const QString& a, const QString& b) {
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// The user left the browser's page to learn here how the sign-in ended.
void sayGoogleSignedIn(const models::AuthResult& result) {
    // No account or no email gives an empty string, which googleSignedInMessage turns into the
    // message without an address.
    const auto email = result.account ? result.account->email : std::nullopt;
    shell::showToast(LoginViewModel::googleSignedInMessage(QString::fromStdString(email.value_or(std::string()))),
                     shell::AppAlertType::Success);
}

}  // namespace

// The config source and the window check are kept as callables; signInWithGoogle calls both afresh
// at each press.
LoginViewModel::LoginViewModel(QObject* parent)
    : QObject(parent), googleConfig_(&googleSignInConfig), hasWindow_(&anyWindowOpen) {}

// The card that showed the wait for Google is gone (its close icon, a press
// beside it, Escape): the sign-in ends with it, unanswered, rather than wait
// on unseen, and says so as Cancel does.
LoginViewModel::~LoginViewModel() {
    // stopGoogleSignIn dereferences google_, so both conditions are checked first.
    if (googlePending_ && google_) stopGoogleSignIn();
}

QString LoginViewModel::policyMessage() {
    return QStringLiteral("You must accept the terms and conditions");
}

QString LoginViewModel::mismatchMessage() {
    return QStringLiteral("Confirm password does not match");
}

QString LoginViewModel::tryAgainMessage() {
    return QStringLiteral("An error occurred, please try again");
}

QString LoginViewModel::unreachableMessage() {
    return QStringLiteral("Unable to reach the server, please check your connection and try again");
}

QString LoginViewModel::noTokensMessage() {
    return QStringLiteral("The sign-in could not be completed, please try again");
}

QString LoginViewModel::googleNotSetUpMessage() {
    return QStringLiteral("Sign-in with Google is not set up in this build: it has no Google client id");
}

QString LoginViewModel::googleFailedMessage(const QString& reason) {
    return QStringLiteral("Sign-in with Google failed: ") + shell::displayedOutsideText(reason);
}

QString LoginViewModel::googleSignedInMessage(const QString& email) {
    if (email.isEmpty()) return QStringLiteral("Signed in with Google");
    return QStringLiteral("Signed in with Google as ") + email;
}

QString LoginViewModel::googleCancelledMessage() {
    return QStringLiteral("Sign-in with Google cancelled");
}

void LoginViewModel::setUserName(const QString& value) {
    // assignIfChanged is true only on a real change, so setting the same text twice emits
    // changed() once.
    if (kit::assignIfChanged(userName_, value)) emit changed();
}

void LoginViewModel::setPassword(const QString& value) {
    if (kit::assignIfChanged(password_, value)) emit changed();
}

void LoginViewModel::setConfirmPassword(const QString& value) {
    if (kit::assignIfChanged(confirmPassword_, value)) emit changed();
}

void LoginViewModel::setShowError(bool value) {
    if (kit::assignIfChanged(showError_, value)) emit changed();
}

void LoginViewModel::setAcceptPolicy(bool value) {
    if (kit::assignIfChanged(isAcceptPolicy_, value)) emit changed();
}

void LoginViewModel::setRunning(bool running) {
    if (kit::assignIfChanged(running_, running)) emit changed();
}

// Trimmed through the setters so the card sees the trimmed text; the confirmation is trimmed only
// on sign-up, the one path that compares it.
void LoginViewModel::trimFields(bool withConfirmation) {
    setUserName(userName_.trimmed());
    setPassword(password_.trimmed());
    if (withConfirmation) setConfirmPassword(confirmPassword_.trimmed());
}

// changed() is emitted even when the message is unchanged, so the card shows a repeated error
// again.
void LoginViewModel::failWith(const QString& message) {
    errorMessage_ = message;
    showError_ = true;
    emit changed();
}

void LoginViewModel::signIn() {
    // A press while a request or a Google wait runs is dropped.
    if (running_) return;
    trimFields(false);
    send(service::APIService::login(userName_, password_));
}

void LoginViewModel::signUp() {
    if (running_) return;
    trimFields(true);
    // The policy is checked before the passwords, both after trimming: "abc " and "abc" match.
    if (!isAcceptPolicy_) {
        failWith(policyMessage());
        return;
    }
    if (!sameText(password_, confirmPassword_)) {
        failWith(mismatchMessage());
        return;
    }
    send(service::APIService::register_(userName_, password_));
}

void LoginViewModel::signInWithGoogle() {
    // With no window check, or no window, the press does nothing and shows no error.
    if (running_ || !hasWindow_ || !hasWindow_()) return;
    GoogleSignInConfig config = googleConfig_();
    // The build's own id is missing, so the user sees why and nothing is sent to Google.
    if (config.clientId == QLatin1String(StandInGoogleClientId)) {
        shell::console::printLine(QStringLiteral(
            "[Google] sign-in with Google is not set up: this build has no client id of its own (build option "
            "ZANTARO_GOOGLE_CLIENT_ID, or the setting SETTING-GOOGLE-CLIENT-ID)"));
        failWith(googleNotSetUpMessage());
        return;
    }
    // An existing google_ is used as it is and not owned here; only one made here is kept in
    // ownGoogle_.
    if (!google_) {
        ownGoogle_ = std::make_unique<GoogleSignIn>();
        google_ = ownGoogle_.get();
    }
    // Set before signIn so that the answer callback, which checks googlePending_, finds the wait
    // open.
    googlePending_ = true;
    setRunning(true);
    emit googleChanged();
    QPointer<LoginViewModel> self(this);
    google_->signIn(
        config,
        [self](GoogleAnswer answer) {
            if (!self || !self->googlePending_) return;
            // The wait ends before the answer is judged; on success running_ stays true into
            // send().
            self->endGoogleWait();
            if (answer.error || !answer.accessToken || answer.accessToken->isEmpty()) {
                // An answer with no error but with no token, or an empty one, is reported as
                // "Google named no user".
                const QString reason = answer.error.value_or(QStringLiteral("Google named no user"));
                shell::console::printLine(QStringLiteral("[Google] sign-in failed: ") + reason);
                self->setRunning(false);
                self->failWith(googleFailedMessage(reason));
                return;
            }
            self->send(service::APIService::loginSocial(QStringLiteral("google"), *answer.accessToken), Road::Google);
        },
        [self](const QUrl& page) {
            // The address is kept for the card to show and copy; a new address resets the copied
            // mark.
            if (!self || !self->googlePending_) return;
            self->googlePage_ = page.toString();
            self->googlePageCopied_ = false;
            emit self->googleChanged();
        });
}

void LoginViewModel::cancelGoogle() {
    // The client is stopped first so it answers nothing, then the wait is cleared and the card is
    // freed.
    if (!googlePending_) return;
    stopGoogleSignIn();
    endGoogleWait();
    setRunning(false);
}

// The toast shows over the card and over the window the closed card leaves.
void LoginViewModel::stopGoogleSignIn() {
    google_->cancel();
    shell::console::printLine(QStringLiteral("[Google] sign-in cancelled"));
    shell::showToast(googleCancelledMessage(), shell::AppAlertType::Info);
}

void LoginViewModel::copyGooglePage() {
    if (googlePage_.isEmpty()) return;
    // The copied mark is set even when there is no QGuiApplication and no clipboard.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) app->clipboard()->setText(googlePage_);
    googlePageCopied_ = true;
    emit googleChanged();
}

void LoginViewModel::endGoogleWait() {
    googlePending_ = false;
    googlePage_.clear();
    googlePageCopied_ = false;
    emit googleChanged();
}

void LoginViewModel::send(service::APIService target, Road road) {
    setRunning(true);
    setLoading(true);
    QPointer<LoginViewModel> self(this);
    request_ = service::APIServiceManager::shared()
                   .request(std::move(target))
                   .map(service::decodeWith(models::decodeAuthResult))
                   .subscribe([self, road](service::Outcome<models::AuthResult> result) {
                       // While the model lives, finishRequest handles every outcome.
                       if (self) {
                           self->finishRequest(result, road);
                           return;
                       }
                       // The card went away; the sign-in the user asked for still holds.
                       setLoading(false);
                       // acceptSignIn still runs without the card; only a Google sign-in that it
                       // takes gets the toast.
                       if (result && shell::acceptSignIn(*result) && road == Road::Google) sayGoogleSignedIn(*result);
                   });
}

void LoginViewModel::finishRequest(const service::Outcome<models::AuthResult>& result, Road road) {
    // Loading and running go off before any branch, so every outcome frees the card.
    setLoading(false);
    setRunning(false);
    if (!result) {
        const auto& error = result.error();
        shell::console::printLine(QStringLiteral("[Login] failed: ") + service::inWords(error));
        const auto* refusal = std::get_if<models::ResponseError>(&error);
        // A refusal with an empty message falls through to tryAgainMessage, as any error that is
        // neither a refusal nor a transport error does.
        if (refusal && !refusal->message.empty()) {
            failWith(shell::displayedOutsideText(refusal->message));
        } else if (std::holds_alternative<service::TransportError>(error)) {
            failWith(unreachableMessage());
        } else {
            failWith(tryAgainMessage());
        }
        return;
    }
    // A decoded reply that acceptSignIn does not take shows noTokensMessage and emits no signedIn.
    if (!shell::acceptSignIn(*result)) {
        failWith(noTokensMessage());
        return;
    }
    if (road == Road::Google) sayGoogleSignedIn(*result);
    emit signedIn();
}

}  // namespace zantaro::account
