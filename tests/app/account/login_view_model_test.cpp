// The sign-in model against the testbed's service and the recording fake
// core: what it sends, the checks of a sign-up, what a success leaves behind
// and in which order, and how each failure ends.
#include "app/account/account_fixture.h"

#include "account/google_sign_in_settings.h"
#include "app/support/service_address.h"
#include "service/cache_config.h"
#include "shell/settings/settings_keys.h"
#include "shell/settings/settings_store.h"
#include "support/free_ports.h"
#include "support/log_text_cases.h"

#include <QFile>

namespace zantaro::test {
namespace {

namespace paths = testbed::paths;
using namespace std::chrono_literals;

using SignIn = SignInTest;

// Both fields are padded with leading and trailing whitespace, including a tab and CR LF.
TEST_F(SignIn, SendsAndShowsTheTrimmedFields) {
    model->setUserName(QStringLiteral("  ") + demoEmail() + QStringLiteral("\n"));
    model->setPassword(QStringLiteral("\t") + demoPassword() + QStringLiteral("  \r\n"));
    // signIn trims the fields in place, which the model shows at once, before the reply arrives.
    model->signIn();
    EXPECT_EQ(model->userName(), demoEmail());
    EXPECT_EQ(model->password(), demoPassword());
    ASSERT_TRUE(settled());

    // Exactly one form posted to Login, and it holds the trimmed values.
    const auto forms = sent(paths::Login);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(field(forms[0], "email"), demoEmail());
    EXPECT_EQ(field(forms[0], "password"), demoPassword());
    // deviceInfo is only checked for being non-empty, because its content depends on the machine.
    EXPECT_FALSE(field(forms[0], "deviceInfo").isEmpty());
    EXPECT_EQ(completions, 1);
}

// The observer records what was true at the moment "onLogin" was posted. This checks the order:
// tokens stored and handed to the core first, the announcement next, completion last.
TEST_F(SignIn, ASuccessStoresHandsOverFetchesAnnouncesThenCompletesOnce) {
    // What had happened when "onLogin" was posted.
    bool storedFirst = false, coreHadTokens = false, completedBefore = true;
    shell::AppEvents::shared().observe(QString::fromLatin1(shell::notification::onLogin), model.get(),
                                       [&](const QVariantMap&) {
                                           auto& data = shell::AppDataManager::shared();
                                           storedFirst = data.user() && data.accessToken() && data.refreshToken();
                                           coreHadTokens = callCount("SetAPIToken") == 1;
                                           completedBefore = completions > 0;
                                       });
    model->setUserName(demoEmail());
    model->setPassword(demoPassword());
    model->signIn();
    // The loading flag is already on when signIn returns.
    EXPECT_TRUE(shell::GlobalAppStates::shared().isShowLoading());
    ASSERT_TRUE(settled());

    EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading());
    EXPECT_EQ(logins(), 1u);
    EXPECT_TRUE(storedFirst);
    EXPECT_TRUE(coreHadTokens);
    EXPECT_FALSE(completedBefore);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(model->showError());
    EXPECT_TRUE(shell::GlobalAppStates::shared().isLogin());
    EXPECT_EQ(QString::fromStdString(shell::AppDataManager::shared().user()->email.value_or("")), demoEmail());
    // The core got the new access token, and the user record was asked for with it.
    const auto token = shell::AppDataManager::shared().accessToken()->token;
    // The first recorded SetAPIToken call carries the new access token as its first text argument.
    EXPECT_EQ(FakeCore::instance().callsTo("SetAPIToken").front().texts.at(0).text, token);
    // The user-info request may go out after the sign-in has settled, so the request log is polled
    // for one that carries the new token as a bearer header.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& request : testbed.requestLog().forPath(paths::UserInfo)) {
            if (request.header("Authorization") == "Bearer " + token) return true;
        }
        return false;
    }));

    // Neither the password nor a token reaches the console.
    const auto refreshToken = shell::AppDataManager::shared().refreshToken()->token;
    const QStringList secrets{demoPassword(), QString::fromStdString(token), QString::fromStdString(refreshToken)};
    // Both the captured output lines and the system log lines are searched for the password and
    // both tokens.
    for (const auto& line : outputLines() + systemLogLines()) {
        for (const auto& secret : secrets) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }

    // The tokens live in the secrets store, never in the settings file.
    service::TokenRecords::waitForSaves();
    // Loading the access token back from the secrets store shows it was saved there; the preceding
    // waitForSaves lets the asynchronous save finish first.
    ASSERT_TRUE(shell::AppDataManager::loadSavedTokens(QString::fromLatin1(shell::settings::accessTokenKey)));
    QFile settingsFile(shell::settings::filePath());
    // A settings file that was never written cannot hold a token, so its absence is not treated as
    // a failure.
    if (settingsFile.open(QIODevice::ReadOnly)) {
        const QByteArray stored = settingsFile.readAll();
        // Compared as UTF-8 bytes, because the file is read raw.
        for (const auto& secret : secrets) EXPECT_FALSE(stored.contains(secret.toUtf8())) << secret.toStdString();
    }
}

TEST_F(SignIn, ARefusalShowsTheServicesMessageAndStoresNothing) {
    model->setUserName(demoEmail());
    // A wrong password, so the service refuses the sign-in.
    model->setPassword(QStringLiteral("not the password"));
    model->signIn();
    ASSERT_TRUE(settled());

    EXPECT_TRUE(model->showError());
    // The card shows the service's own text for the refusal.
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Incorrect email or password"));
    EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading());
    EXPECT_FALSE(shell::AppDataManager::shared().accessToken());
    // On refusal nothing reaches the core, the token store or the completion count.
    EXPECT_EQ(callCount("SetAPIToken"), 0u);
    EXPECT_EQ(logins(), 0u);
    EXPECT_EQ(completions, 0);
    // The fields stay for another try.
    EXPECT_EQ(model->userName(), demoEmail());
}

// The service's message, in the table of outside bytes every log answers
// to, reaches the terminal escaped as the core's log lines carry it; the
// card shows it so too.
TEST_F(SignIn, TheServicesMessageReachesTheTerminalAndTheCardWrittenOut) {
    model->setUserName(demoEmail());
    model->setPassword(QStringLiteral("not the password"));
    // Each case pairs some outside text with the escaped form the logs write it in.
    for (const auto& c : test::logTextCases()) {
        if (!test::isUtf8(c.outside)) continue;  // a JSON reply carries text only
        SCOPED_TRACE(c.name);
        testbed::RestRule refusal;
        refusal.path = paths::Login;
        // Setting times to 1 makes the rule answer only this attempt's request, so each case adds
        // a fresh rule of its own.
        refusal.times = 1;
        refusal.status = 400;
        refusal.message = "refused: " + c.outside;
        testbed.faults().addRestRule(refusal);
        // Remembers how much output already exists, so only this attempt's lines are examined.
        const qsizetype before = outputLines().size();
        model->signIn();
        ASSERT_TRUE(settled());
        // The card shows the escaped form c.written, not the raw outside text.
        EXPECT_EQ(model->errorMessage(), QString::fromStdString("refused: " + c.written));
        QStringList failed;
        for (const QString& line : outputLines().mid(before)) {
            if (line.startsWith(QStringLiteral("[Login] failed: "))) failed << line;
        }
        // Exactly one failure line per attempt; on a mismatch the whole output of the attempt is
        // printed.
        ASSERT_EQ(failed.size(), 1) << outputLines().mid(before).join(u'\n').toStdString();
        // A short line in words, not the reply's record.
        EXPECT_EQ(failed.front(), QStringLiteral("[Login] failed: the service refused it: refused: ") +
                                      QString::fromStdString(c.written) + QStringLiteral(" (400)"));
    }
}

TEST_F(SignIn, ATransportFailureShowsAMessage) {
    // A loopback port that nobody listens on.
    const quint16 port = test::refusingPort();
    // A zero port means none could be found, so the test stops rather than aiming the service at
    // port 0.
    ASSERT_NE(port, 0);
    // Points the service address at that port for this test, so the connection is refused.
    test::useServiceAt(QStringLiteral("http://127.0.0.1:%1").arg(port));
    model->setUserName(demoEmail());
    model->setPassword(demoPassword());
    model->signIn();
    ASSERT_TRUE(settled());

    EXPECT_TRUE(model->showError());
    // A transport failure shows the fixed unreachableMessage, since there is no service text to
    // show.
    EXPECT_EQ(model->errorMessage(), account::LoginViewModel::unreachableMessage());
    EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading());
    EXPECT_EQ(completions, 0);
}

TEST_F(SignIn, AReplyWithoutTokensSignsNobodyIn) {
    // A reply marked successful that names an account but carries no tokens object.
    scriptReply(testbed, paths::Login, 200, R"({"success":true,"result":{"account":{"email":"someone@example.com"}}})");
    model->setUserName(demoEmail());
    model->setPassword(demoPassword());
    model->signIn();
    ASSERT_TRUE(settled());

    EXPECT_TRUE(model->showError());
    EXPECT_EQ(model->errorMessage(), account::LoginViewModel::noTokensMessage());
    EXPECT_FALSE(shell::AppDataManager::shared().accessToken());
    EXPECT_FALSE(shell::AppDataManager::shared().user());
    // Nor the account the reply named, in memory or in its saved file.
    const auto named = [](const std::optional<models::AuthUser>& user) {
        return user && user->email == std::optional<std::string>("someone@example.com");
    };
    EXPECT_FALSE(named(shell::AppDataManager::shared().userInfo));
    // The cached user file is read back too, so the reply's account must not have reached disk
    // either.
    EXPECT_FALSE(named(service::CacheConfig::loadValue<models::AuthUser>(QString::fromLatin1(shell::settings::userDataFile))));
    EXPECT_EQ(callCount("SetAPIToken"), 0u);
    EXPECT_EQ(logins(), 0u);
    EXPECT_EQ(completions, 0);
}

TEST_F(SignIn, TheAccountRecordComesOnlyFromItsOwnRequest) {
    // The sign-in reply names an account; the account request fails.
    scriptReply(testbed, paths::Login, 200,
                R"({"success":true,"result":{"account":{"email":"reply@example.com"},)"
                R"("tokens":{"access":{"token":"a1","expires":4102444800},)"
                R"("refresh":{"token":"r1","expires":4102444800}}}})");
    scriptReply(testbed, paths::UserInfo, 500, R"({"success":false,"message":"down"})");
    model->setUserName(demoEmail());
    model->setPassword(demoPassword());
    model->signIn();
    ASSERT_TRUE(settled());
    // An assertion, because the checks that follow need a completed sign-in.
    ASSERT_EQ(completions, 1);
    // The sign-in's account is the signed-in user ...
    EXPECT_EQ(shell::AppDataManager::shared().user()->email, std::optional<std::string>("reply@example.com"));
    // ... but not the account record, which only its request fills.
    ASSERT_TRUE(waitUntil([&] { return !testbed.requestLog().forPath(paths::UserInfo).empty(); }));
    spin(100ms);
    EXPECT_FALSE(shell::AppDataManager::shared().userInfo.has_value());
}

TEST_F(SignIn, ASecondSubmitWhileOneRunsDoesNothing) {
    // Holds the first Login reply for 300 ms, so the later calls arrive while it is still running.
    delayNext(testbed, paths::Login, 300ms);
    model->setUserName(demoEmail());
    model->setPassword(demoPassword());
    model->signIn();
    model->signIn();
    // signUp and signInWithGoogle are ignored as well while a sign-in runs; no Register request
    // may appear.
    model->signUp();
    model->signInWithGoogle();
    ASSERT_TRUE(settled());
    // The extra spin gives any wrongly queued request time to reach the log before it is counted.
    spin(100ms);

    EXPECT_EQ(testbed.requestLog().forPath(paths::Login).size(), 1u);
    EXPECT_TRUE(testbed.requestLog().forPath(paths::Register).empty());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(logins(), 1u);
}

// One sign-up attempt's inputs and the error it should show.
struct SignUpCase {
    const char* name;
    bool acceptPolicy;
    QString password;
    QString confirmation;
    QString message;  // empty: the request goes out
};

class SignUpChecks : public SignInTest, public ::testing::WithParamInterface<SignUpCase> {};

TEST_P(SignUpChecks, RunInOrderBeforeAnythingIsSent) {
    const auto& c = GetParam();
    // Each case gets its own email built from its name, so the cases that pass do not collide with
    // an already registered account.
    model->setUserName(QStringLiteral("new-%1@example.com").arg(QString::fromLatin1(c.name)));
    model->setPassword(c.password);
    model->setConfirmPassword(c.confirmation);
    model->setAcceptPolicy(c.acceptPolicy);
    model->signUp();

    // An expected error appears straight after signUp. The model is not running, the loading flag
    // stays off, and no Register request shows up even 50 ms later.
    if (!c.message.isEmpty()) {
        EXPECT_TRUE(model->showError());
        EXPECT_EQ(model->errorMessage(), c.message);
        EXPECT_FALSE(model->isRunning());
        EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading());
        spin(50ms);
        EXPECT_TRUE(testbed.requestLog().forPath(paths::Register).empty());
        return;
    }
    ASSERT_TRUE(settled());
    const auto forms = sent(paths::Register);
    ASSERT_EQ(forms.size(), 1u);
    // The password is sent trimmed, and the model keeps the confirmation trimmed as well.
    EXPECT_EQ(field(forms[0], "password"), c.password.trimmed());
    EXPECT_EQ(model->confirmPassword(), c.confirmation.trimmed());
    EXPECT_FALSE(model->showError()) << model->errorMessage().toStdString();
    EXPECT_EQ(completions, 1);
}

// policyFirst has both faults yet shows the policy message, so the policy is checked before the
// match. trailingSpaces passes because both sides are compared after trimming. canonicallyEqual
// pairs a precomposed é with e plus a combining acute, and it passes, so canonically equal
// passwords count as matching.
INSTANTIATE_TEST_SUITE_P(
    SignUp, SignUpChecks,
    ::testing::Values(
        SignUpCase{"policyFirst", false, QStringLiteral("password-one"), QStringLiteral("password-two"),
                   QStringLiteral("You must accept the terms and conditions")},
        SignUpCase{"policyAlone", false, QStringLiteral("password-one"), QStringLiteral("password-one"),
                   QStringLiteral("You must accept the terms and conditions")},
        SignUpCase{"mismatch", true, QStringLiteral("password-one"), QStringLiteral("password-two"),
                   QStringLiteral("Confirm password does not match")},
        SignUpCase{"trailingSpaces", true, QStringLiteral("password-one"), QStringLiteral("password-one  \n"), {}},
        SignUpCase{
            "canonicallyEqual", true, QStringLiteral("caf\u00e9-password"), QStringLiteral("cafe\u0301-password"), {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A successful sign-up counts as one login, completes once and hands the access token to the core.
TEST_F(SignIn, ASignUpHandsTheTokensToTheCoreAtOnce) {
    model->setUserName(QStringLiteral("fresh@example.com"));
    model->setPassword(QStringLiteral("a long password"));
    model->setConfirmPassword(QStringLiteral("a long password"));
    model->setAcceptPolicy(true);
    model->signUp();
    ASSERT_TRUE(settled());

    EXPECT_EQ(completions, 1);
    EXPECT_EQ(logins(), 1u);
    ASSERT_EQ(callCount("SetAPIToken"), 1u);
    // The token given to the core is the one the data manager stores.
    EXPECT_EQ(FakeCore::instance().callsTo("SetAPIToken").front().texts.at(0).text,
              shell::AppDataManager::shared().accessToken()->token);
}

// demoEmail is already registered, so the service refuses the sign-up.
TEST_F(SignIn, ARefusedSignUpShowsTheServicesMessage) {
    model->setUserName(demoEmail());
    model->setPassword(QStringLiteral("a long password"));
    model->setConfirmPassword(QStringLiteral("a long password"));
    model->setAcceptPolicy(true);
    model->signUp();
    ASSERT_TRUE(settled());

    EXPECT_EQ(model->errorMessage(), QStringLiteral("Email already exists"));
    EXPECT_EQ(completions, 0);
    EXPECT_FALSE(shell::AppDataManager::shared().accessToken());
}

// A Google client that answers as told.
class ScriptedGoogle : public account::GoogleSignInClient {
public:
    // Records each config and answers with a copy of `next` on a later turn of the event loop, as
    // an asynchronous client would; the OpenByHand argument is ignored.
    void signIn(const account::GoogleSignInConfig& config, std::function<void(account::GoogleAnswer)> done,
                OpenByHand) override {
        configs.push_back(config);
        auto answer = next;
        // Queued, so the answer arrives only after signInWithGoogle has returned, which lets the
        // test see the waiting state.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, answer] { done(answer); }, Qt::QueuedConnection);
    }
    // There is nothing to cancel, because each answer is already queued.
    void cancel() override {}
    account::GoogleAnswer next;
    std::vector<account::GoogleSignInConfig> configs;
};

// One answer from Google, and the message the card should show for it.
struct GoogleCase {
    const char* name;
    account::GoogleAnswer answer;
    const char* shown;  // the card's message
};

class GoogleAnswers : public SignInTest, public ::testing::WithParamInterface<GoogleCase> {};

TEST_P(GoogleAnswers, WithoutAUserShowTheGoogleErrorAndSendNothing) {
    ScriptedGoogle google;
    google.next = GetParam().answer;
    model->setGoogleClient(&google);
    model->setGoogleConfig([] {
        account::GoogleSignInConfig config;
        config.clientId = QStringLiteral("configured-id");  // not the stand-in, which never reaches Google
        return config;
    });
    model->signInWithGoogle();
    // The wait for Google shows on the card, which it leaves usable.
    EXPECT_TRUE(model->googleWaiting());
    EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading());
    ASSERT_TRUE(settled());

    EXPECT_FALSE(model->googleWaiting());
    EXPECT_EQ(model->errorMessage(), QString::fromLatin1(GetParam().shown));
    EXPECT_TRUE(model->showError());
    EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading());
    EXPECT_TRUE(testbed.requestLog().forPath(paths::LoginSocial).empty());
    EXPECT_EQ(completions, 0);
}

// An error is shown even when a token came with it. A missing token and an empty token both read
// as "Google named no user". Every message starts with "Sign-in with Google failed: ".
INSTANTIATE_TEST_SUITE_P(Google, GoogleAnswers,
                         ::testing::Values(GoogleCase{"error",
                                                      {std::nullopt, QStringLiteral("the browser could not be opened")},
                                                      "Sign-in with Google failed: the browser could not be opened"},
                                           GoogleCase{"errorWithToken",
                                                      {QStringLiteral("tb-google:a@example.com"), QStringLiteral("x")},
                                                      "Sign-in with Google failed: x"},
                                           GoogleCase{"noUser", {std::nullopt, std::nullopt},
                                                      "Sign-in with Google failed: Google named no user"},
                                           GoogleCase{"emptyToken", {QString(), std::nullopt},
                                                      "Sign-in with Google failed: Google named no user"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignIn, GoogleTokenGoesToTheSocialSignInAsProviderGoogle) {
    ScriptedGoogle google;
    google.next = {QStringLiteral("tb-google:someone@example.com"), std::nullopt};
    model->setGoogleClient(&google);
    model->setGoogleConfig([] {
        account::GoogleSignInConfig config;
        config.clientId = QStringLiteral("configured-id");
        return config;
    });
    model->signInWithGoogle();
    ASSERT_TRUE(settled());

    // The client was called exactly once, with the configured client id.
    ASSERT_EQ(google.configs.size(), 1u);
    EXPECT_EQ(google.configs[0].clientId, QStringLiteral("configured-id"));
    const auto forms = sent(paths::LoginSocial);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(field(forms[0], "provider"), QStringLiteral("google"));
    EXPECT_EQ(field(forms[0], "accessToken"), QStringLiteral("tb-google:someone@example.com"));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(callCount("SetAPIToken"), 1u);
    EXPECT_EQ(QString::fromStdString(shell::AppDataManager::shared().user()->email.value_or("")),
              QStringLiteral("someone@example.com"));
}

TEST_F(SignIn, GoogleDoesNothingWithoutAWindow) {
    ScriptedGoogle google;
    model->setGoogleClient(&google);
    // With no window to show Google in, signInWithGoogle never calls the client and shows no
    // error.
    model->setHasWindow([] { return false; });
    model->signInWithGoogle();
    spin(50ms);
    EXPECT_TRUE(google.configs.empty());
    EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading());
    EXPECT_FALSE(model->showError());
}

TEST_F(SignIn, TheGoogleClientIdIsASettingWithTheApplicationsDefault) {
    // With no setting written, the config uses DefaultGoogleClientId.
    EXPECT_EQ(account::googleSignInConfig().clientId, QString::fromLatin1(account::DefaultGoogleClientId));
    // The build's own id, or the stand-in when the publisher set none.
    EXPECT_EQ(QString::fromLatin1(account::DefaultGoogleClientId),
              QString::fromLatin1(*account::BuiltGoogleClientId ? account::BuiltGoogleClientId
                                                                : account::StandInGoogleClientId));
    // A written setting overrides the default and is trimmed: " own-id " becomes "own-id".
    shell::settings::write(shell::settings::TextSetting{account::GoogleClientIdKey}, QStringLiteral(" own-id "));
    EXPECT_EQ(account::googleSignInConfig().clientId, QStringLiteral("own-id"));
}

// A build without a client id of its own never sends the user to Google
// with the stand-in: the card says why at once.
TEST_F(SignIn, TheStandInGoogleClientIdIsNeverSentToGoogle) {
    ScriptedGoogle google;
    model->setGoogleClient(&google);
    // With StandInGoogleClientId configured, the client is never called, no LoginSocial form is
    // sent and the loading flag stays off.
    model->setGoogleConfig([] {
        account::GoogleSignInConfig config;
        config.clientId = QString::fromLatin1(account::StandInGoogleClientId);
        return config;
    });
    model->signInWithGoogle();
    spin(50ms);
    EXPECT_TRUE(google.configs.empty());
    EXPECT_TRUE(model->showError());
    EXPECT_EQ(model->errorMessage(),
              QStringLiteral("Sign-in with Google is not set up in this build: it has no Google client id"));
    EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading());
    EXPECT_TRUE(sent(paths::LoginSocial).empty());
}

}  // namespace
}  // namespace zantaro::test
