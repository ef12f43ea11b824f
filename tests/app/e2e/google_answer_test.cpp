// Sign-in with Google from the card, as a user meets it: the Google button
// pressed where it is drawn, the browser's part played against a stand-in
// for Google on loopback. The page the browser shows once Google answered
// comes before the code is exchanged and the service asked, either of which
// may still fail: it sends the user back to the window, and claims nothing.
// The window then says how the sign-in ended: a toast when it went through,
// the card's error when it did not. Where no browser can be started the
// window offers the sign-in's page to open by hand, and the sign-in waits
// for that, as it would for a browser.
#include "app/e2e/app_window_fixture.h"
#include "app/e2e/connect_flood.h"

#include "app/account/fake_google_provider.h"

#include "account/google_sign_in.h"
#include "account/login_view_model.h"
#include "kit/popups/app_alert_type.h"
#include "shell/state/global_app_states.h"

#include "shell/window/external_links.h"
#include "support/temp_dir.h"
#include "testbed/rest/app_routes.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class GoogleFromTheCard : public AppWindowTest {
protected:
    // Opens the sign-in card and points its Google sign-in at the stand-in,
    // with a browser that only records the page it is handed; or, with
    // `theApplicationsOpener`, with the opener the application starts.
    ::testing::AssertionResult openCardWithTheStandIn(bool theApplicationsOpener = false) {
        if (!hand.click(QStringLiteral("accountSignIn"))) return ::testing::AssertionFailure() << hand.lastError().toStdString();
        auto* card = hand.waitFor(QStringLiteral("loginView"), 5s);
        auto* model = card ? qobject_cast<account::LoginViewModel*>(card->property("viewModel").value<QObject*>())
                           : nullptr;
        if (!model) return ::testing::AssertionFailure() << "no sign-in card with its model";
        account::GoogleSignIn::BrowserOpener recorder = [this](const QUrl& page) {
            browserPages.push_back(addressOnSignInPage(page));
            return true;
        };
        google = std::make_unique<account::GoogleSignIn>(theApplicationsOpener ? nullptr : std::move(recorder));
        model->setGoogleClient(google.get());
        model->setGoogleConfig([this] {
            account::GoogleSignInConfig config;
            config.clientId = QStringLiteral("test-client");
            config.authorizationUrl = provider.authorizationUrl();
            config.tokenUrl = provider.tokenUrl();
            config.scope = QStringLiteral("openid email");
            config.timeout = timeout;
            return config;
        });
        return ::testing::AssertionSuccess();
    }

    // The Google button, then Google's page as the user agrees on it: where
    // the browser is sent back to (`stale`: Google has since handed out a
    // newer code, so the one sent back is refused in the exchange).
    QUrl pressGoogleAndAgree(bool stale) {
        if (!hand.click(hand.find(QStringLiteral("googleButton"), hand.find(QStringLiteral("loginPanel"))))) {
            ADD_FAILURE() << hand.lastError().toStdString();
            return {};
        }
        if (!waitForState([&] { return !browserPages.empty(); }, 10s)) {
            ADD_FAILURE() << "no browser was asked to open the sign-in";
            return {};
        }
        const QUrl redirect = provider.approve(browserPages.front());
        if (stale) provider.approve(browserPages.front());
        return redirect;
    }

    static bool pageSendsTheUserBack(const BrowserPage& page) {
        return page.status == 200 && page.body.contains("Return to Zantaro to finish signing in") &&
               !page.body.contains("Signed in");
    }

    bool signedIn(const QString& email) const {
        auto* shown = hand.find(QStringLiteral("accountName"));
        return shown && shown->property("text").toString() == email;
    }

    const QString email = QStringLiteral("walker@example.com");
    FakeGoogleProvider provider{email};
    std::unique_ptr<account::GoogleSignIn> google;
    std::vector<QUrl> browserPages;
    // How long the sign-in waits for Google's answer.
    std::chrono::milliseconds timeout = std::chrono::minutes(5);
};

// No browser can be started (no opener on the PATH): the window offers the
// sign-in's page to open by hand, and the sign-in waits for its answer
// meanwhile, its page and its listener there for a user who does.
class GoogleWithoutABrowser : public GoogleFromTheCard {
protected:
    void SetUp() override {
        GoogleFromTheCard::SetUp();
        shell::openLinksThrough(QStringLiteral("xdg-open"), emptyFolder_.path().string());
    }

    QQuickItem* notice() const { return hand.find(QStringLiteral("browserNotice")); }
    // The address the notice offers; empty while none shows.
    QString offered() const {
        auto* shown = notice() ? hand.find(QStringLiteral("browserNoticeAddress"), notice()) : nullptr;
        return shown ? shown->property("text").toString() : QString();
    }

    // The card's Google button, then the notice with the page's address.
    QUrl pressGoogleWithoutABrowser() {
        if (!hand.click(hand.find(QStringLiteral("googleButton"), hand.find(QStringLiteral("loginPanel"))))) {
            ADD_FAILURE() << hand.lastError().toStdString();
            return {};
        }
        if (!waitForState([&] { return !offered().isEmpty(); }, 10s)) {
            ADD_FAILURE() << "the window offered no address";
            return {};
        }
        return QUrl(offered());
    }

    // Signed out, "Google" pressed on the card: the page offered, and the
    // sign-in waiting for it.
    ::testing::AssertionResult launchAndWaitForThePage(QUrl& page) {
        if (!launchSignedOut()) return ::testing::AssertionFailure() << "the window did not start";
        if (auto opened = openCardWithTheStandIn(true); !opened) return opened;
        page = pressGoogleWithoutABrowser();
        if (page.isEmpty()) return ::testing::AssertionFailure() << "no page offered";
        return signInWaits(page);
    }

    // The page is there and leads to the sign-in, whose listener listens;
    // the card has said nothing of a failure.
    ::testing::AssertionResult signInWaits(const QUrl& page) {
        if (!page.isLocalFile() || !std::filesystem::exists(page.toLocalFile().toStdString())) {
            return ::testing::AssertionFailure() << "no page at " << page.toString().toStdString();
        }
        if (addressOnSignInPage(page).adjusted(QUrl::RemoveQuery) != provider.authorizationUrl()) {
            return ::testing::AssertionFailure() << "the page leads elsewhere";
        }
        const auto port = google->listeningPort();
        if (!port || !listensOnLoopback(*port)) return ::testing::AssertionFailure() << "no listener waits";
        if (auto* banner = hand.find(QStringLiteral("errorBanner"))) {
            return ::testing::AssertionFailure() << "the card says " << banner->property("message").toString().toStdString();
        }
        return ::testing::AssertionSuccess();
    }

private:
    TempDir emptyFolder_;
};

TEST_F(GoogleFromTheCard, ThePageSendsTheUserBackAndTheWindowSaysTheSignInWentThrough) {
    ASSERT_TRUE(launchSignedOut());
    ASSERT_TRUE(openCardWithTheStandIn());
    provider.holdTokenReplies();
    const QUrl redirect = pressGoogleAndAgree(false);
    ASSERT_FALSE(redirect.isEmpty());

    // The browser's page comes while the code's exchange is still under way.
    const BrowserPage page = followToListener(redirect);
    EXPECT_TRUE(pageSendsTheUserBack(page)) << page.body.toStdString();
    ASSERT_TRUE(waitForState([&] { return provider.tokenRequests.size() == 1; }, 10s)) << "no code was exchanged";
    EXPECT_FALSE(shell::GlobalAppStates::shared().isLogin());

    provider.releaseTokenReplies();
    ASSERT_TRUE(waitForState([&] { return signedIn(email); }, 15s)) << "the window never showed the account";
    EXPECT_TRUE(waitForState([&] { return toastText() == account::LoginViewModel::googleSignedInMessage(email); }, 5s))
        << "the window says " << toastText().toStdString();
    auto* toast = window->findChild<QQuickItem*>(QStringLiteral("toast"));
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->property("type").toInt(), static_cast<int>(kit::AppAlertType::Success));
    waitForState([&] { return toast->opacity() == 1; }, 1s);
    saveScreenshot(QStringLiteral("google-signed-in"));
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("loginPanel")); }, 5s)) << "the card stayed";
}

TEST_F(GoogleFromTheCard, ThePageSendsTheUserBackAndTheCardSaysTheExchangeFailed) {
    ASSERT_TRUE(launchSignedOut());
    ASSERT_TRUE(openCardWithTheStandIn());
    const QUrl redirect = pressGoogleAndAgree(true);
    ASSERT_FALSE(redirect.isEmpty());

    const BrowserPage page = followToListener(redirect);
    EXPECT_TRUE(pageSendsTheUserBack(page)) << page.body.toStdString();

    auto* banner = hand.waitFor(QStringLiteral("errorBanner"), 10s);
    ASSERT_TRUE(banner) << "the card said nothing";
    EXPECT_EQ(banner->property("message").toString(),
              account::LoginViewModel::googleFailedMessage(QStringLiteral("the token exchange did not grant a token")));
    auto* slide = hand.find(QStringLiteral("loginErrorPopup"));
    if (slide) waitForState([&] { return banner->y() + banner->height() + 12 <= slide->height(); }, 1s);
    saveScreenshot(QStringLiteral("google-exchange-failed"));
    EXPECT_TRUE(hand.find(QStringLiteral("loginPanel"))) << "the card went";
    EXPECT_FALSE(shell::GlobalAppStates::shared().isLogin());
    EXPECT_TRUE(testbed.requestLog().forPath(testbed::paths::LoginSocial).empty());
    EXPECT_NE(toastText(), account::LoginViewModel::googleSignedInMessage(email));
}

// Another account floods the sign-in's listener with connects, from four
// threads as fast as they can, from the moment the browser is sent to
// Google: the browser's answer is served all the same and the window signs
// in, while the flood goes on.
TEST_F(GoogleFromTheCard, AnotherAccountsConnectFloodKeepsNoAnswerOut) {
    if (const auto why = otherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
    // Longer than the sign-in takes by far, and it ends by itself.
    ConnectFlood flood(2, 90);
    ASSERT_TRUE(flood.started());
    ASSERT_TRUE(launchSignedOut());
    ASSERT_TRUE(openCardWithTheStandIn());
    const QUrl redirect = pressGoogleAndAgree(false);
    ASSERT_FALSE(redirect.isEmpty());
    const auto port = google->listeningPort();
    ASSERT_TRUE(port);
    flood.onlyAt(*port);
    const long before = flood.connects();
    ASSERT_GE(before, 0) << "the flood did not answer";
    long underWay = before;
    ASSERT_TRUE(waitForState([&] { return (underWay = flood.connects()) >= before + 10'000; }, 20s))
        << "the flood never got going";

    const BrowserPage page = followToListener(redirect);
    EXPECT_TRUE(pageSendsTheUserBack(page)) << page.status << " " << page.body.toStdString();
    ASSERT_TRUE(waitForState([&] { return signedIn(email); }, 15s)) << "the window never showed the account";
    // The flood went on all the while.
    const long after = flood.connects();
    EXPECT_GE(after - underWay, 1000) << underWay << " connects before the answer, " << after << " after";
    EXPECT_LE(consoleLines().filter(QStringLiteral("an answer to the sign-in: a connection refused")).size(), 1);
}

// The address offered, copied and opened by hand (its page read and
// followed as a browser does): Google's answer reaches the listener and the
// window signs in; the page, and the notice with it, go.
TEST_F(GoogleWithoutABrowser, TheOfferedPageOpenedByHandSignsIn) {
    ASSERT_TRUE(launchSignedOut());
    ASSERT_TRUE(openCardWithTheStandIn(true));
    const QUrl page = pressGoogleWithoutABrowser();
    ASSERT_FALSE(page.isEmpty());
    saveScreenshot(QStringLiteral("google-without-a-browser"));
    ASSERT_TRUE(signInWaits(page));

    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("browserNoticeCopy"), notice()))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return QGuiApplication::clipboard()->text() == page.toString(); }, 3s))
        << "the clipboard holds " << QGuiApplication::clipboard()->text().toStdString();
    const QUrl redirect = provider.approve(addressOnSignInPage(QUrl(QGuiApplication::clipboard()->text())));
    const BrowserPage answered = followToListener(redirect);
    EXPECT_TRUE(pageSendsTheUserBack(answered)) << answered.status << " " << answered.body.toStdString();

    ASSERT_TRUE(waitForState([&] { return signedIn(email); }, 15s)) << "the window never showed the account";
    EXPECT_TRUE(waitForState([&] { return toastText() == account::LoginViewModel::googleSignedInMessage(email); }, 5s))
        << "the window says " << toastText().toStdString();
    EXPECT_FALSE(std::filesystem::exists(page.toLocalFile().toStdString()));
    EXPECT_TRUE(waitForState([&] { return notice() == nullptr; }, 3s)) << "the notice offers a page that is gone";
}

// While the sign-in waits for the page to be opened by hand, the card says
// so, with the page's address, Copy and a Cancel, and the window is free
// (no overlay takes the presses). The notice's close icon closes the notice
// alone: the wait goes on, and the address stays on the card for as long as
// it lasts. The card's Cancel ends the wait and leaves the card as it was
// before "Google"; the card's close icon, a press beside the card (on the
// left menu) or Escape ends it with the card. Either way the page and the listener
// go, no failure is said, and the end is: one terminal line and a toast,
// the same however the wait ended; typing goes to the e-mail field (of the
// card that stays, or of the card opened again).
struct StopCase {
    const char* name;
    const char* control;  // pressed on the sign-in card; null: a press on the left menu
    bool cardStays;
    bool escape = false;  // Escape instead of a press
};

class GoogleWaitStopped : public GoogleWithoutABrowser, public ::testing::WithParamInterface<StopCase> {};

TEST_P(GoogleWaitStopped, TheCardKeepsTheAddressAndAPressEndsTheWaitAndSaysSo) {
    QUrl page;
    ASSERT_TRUE(launchAndWaitForThePage(page));
    const quint16 port = *google->listeningPort();
    auto* panel = hand.find(QStringLiteral("loginPanel"));
    ASSERT_TRUE(panel);
    const auto onCard = [&] {
        auto* shown = hand.find(QStringLiteral("googlePageAddress"), hand.find(QStringLiteral("loginPanel")));
        return shown ? shown->property("text").toString() : QString();
    };
    ASSERT_TRUE(waitForState([&] { return onCard() == page.toString(); }, 5s)) << "the card shows " << onCard().toStdString();
    EXPECT_TRUE(hand.find(QStringLiteral("googleCancel"), panel)) << "the card shows no Cancel";
    EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading()) << "the overlay covers the window";
    waitForState([&] { return panel->height() == 500; }, 1s);
    saveScreenshot(QStringLiteral("google-waits-for-the-page-opened-by-hand"));

    // The notice goes; the wait, and the address on the card, stay.
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("browserNoticeClose"), notice()))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return notice() == nullptr; }, 3s)) << "the notice stayed";
    EXPECT_TRUE(signInWaits(page));
    EXPECT_EQ(onCard(), page.toString());
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("googlePageCopy"), panel))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return QGuiApplication::clipboard()->text() == page.toString(); }, 3s))
        << "the clipboard holds " << QGuiApplication::clipboard()->text().toStdString();

    const QString stopped = QStringLiteral("[Google] sign-in cancelled");
    ASSERT_EQ(consoleLines().filter(stopped).size(), 0);
    if (GetParam().escape) {
        hand.key(Qt::Key_Escape);
    } else if (GetParam().control) {
        ASSERT_TRUE(hand.click(hand.find(QString::fromLatin1(GetParam().control), panel)))
            << hand.lastError().toStdString();
    } else {
        auto* menu = hand.find(QStringLiteral("leftMenu"));
        ASSERT_TRUE(menu);
        hand.clickAt(UserHand::spotOf(menu));
    }
    EXPECT_TRUE(waitForState([&] { return !google->listeningPort(); }, 5s)) << "the sign-in still waits";
    EXPECT_FALSE(listensOnLoopback(port));
    EXPECT_FALSE(std::filesystem::exists(page.toLocalFile().toStdString()));
    if (GetParam().cardStays) {
        EXPECT_TRUE(waitForState([&] { return hand.find(QStringLiteral("googleButton"), panel); }, 3s))
            << "the card never came back to its Google button";
        EXPECT_FALSE(hand.find(QStringLiteral("googlePageAddress"), panel));
    } else {
        EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("loginPanel")); }, 3s)) << "the card stayed";
    }
    EXPECT_TRUE(waitForState([&] { return toastText() == account::LoginViewModel::googleCancelledMessage(); }, 3s))
        << "the window says " << toastText().toStdString();
    EXPECT_EQ(consoleLines().filter(stopped).size(), 1) << consoleLines().join(u'\n').toStdString();
    if (auto* toast = window->findChild<QQuickItem*>(QStringLiteral("toast"))) {
        waitForState([&] { return toast->opacity() == 1; }, 1s);
    }
    saveScreenshot(QStringLiteral("google-wait-stopped-") + QString::fromLatin1(GetParam().name));
    EXPECT_FALSE(hand.find(QStringLiteral("errorBanner")));
    EXPECT_FALSE(shell::GlobalAppStates::shared().isShowLoading());
    EXPECT_FALSE(shell::GlobalAppStates::shared().isLogin());

    if (!GetParam().cardStays) {
        ASSERT_TRUE(hand.click(QStringLiteral("accountSignIn"))) << hand.lastError().toStdString();
        panel = hand.waitFor(QStringLiteral("loginPanel"), 5s);
        ASSERT_TRUE(panel) << "the card did not open again";
    }
    auto* email = hand.find(QStringLiteral("input"), hand.find(QStringLiteral("emailBox"), panel));
    ASSERT_TRUE(email);
    EXPECT_TRUE(waitForState([&] { return email->hasActiveFocus(); }, 3s))
        << "the keyboard is on " << describeItem(window->activeFocusItem()).toStdString();
    hand.type(QStringLiteral("walker"));
    EXPECT_EQ(email->property("text").toString(), QStringLiteral("walker"));
}

INSTANTIATE_TEST_SUITE_P(Google, GoogleWaitStopped,
                         ::testing::Values(StopCase{"Cancel", "googleCancel", true},
                                           StopCase{"CloseTheCard", "loginClose", false},
                                           StopCase{"PressBesideTheCard", nullptr, false},
                                           StopCase{"Escape", nullptr, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nobody opens it: the card says why once the wait has ended, not before,
// and the page, the listener and the notice go; the keyboard is back in the
// e-mail field.
TEST_F(GoogleWithoutABrowser, WithoutAnAnswerTheFailureIsToldWhenTheWaitEnds) {
    timeout = 8s;
    QUrl page;
    ASSERT_TRUE(launchAndWaitForThePage(page));
    const quint16 port = *google->listeningPort();

    auto* banner = hand.waitFor(QStringLiteral("errorBanner"), 30s);
    ASSERT_TRUE(banner) << "the card said nothing";
    EXPECT_EQ(banner->property("message").toString(),
              account::LoginViewModel::googleFailedMessage(
                  QStringLiteral("the browser could not be opened, and no answer came in time")));
    EXPECT_FALSE(std::filesystem::exists(page.toLocalFile().toStdString()));
    EXPECT_FALSE(listensOnLoopback(port));
    EXPECT_TRUE(waitForState([&] { return notice() == nullptr; }, 3s)) << "the notice offers a page that is gone";
    EXPECT_FALSE(shell::GlobalAppStates::shared().isLogin());

    // The card is as before "Google": typing goes to the e-mail field.
    auto* email = hand.find(QStringLiteral("input"), hand.find(QStringLiteral("emailBox")));
    ASSERT_TRUE(email);
    EXPECT_TRUE(waitForState([&] { return email->hasActiveFocus(); }, 3s))
        << "the keyboard is on " << describeItem(window->activeFocusItem()).toStdString();
    hand.type(QStringLiteral("walker"));
    EXPECT_EQ(email->property("text").toString(), QStringLiteral("walker"));
}

}  // namespace
}  // namespace zantaro::test
