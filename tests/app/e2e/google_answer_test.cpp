// Sign-in with Google from the card, as a user meets it: the Google button
// pressed where it is drawn, the browser's part played against a stand-in
// for Google on loopback. The page the browser shows once Google answered
// comes before the code is exchanged and the service asked, either of which
// may still fail: it sends the user back to the window, and claims nothing.
// The window then says how the sign-in ended: a toast when it went through,
// the card's error when it did not.
#include "app/e2e/app_window_fixture.h"

#include "app/account/fake_google_provider.h"

#include "account/google_sign_in.h"
#include "account/login_view_model.h"
#include "kit/popups/app_alert_type.h"
#include "shell/state/global_app_states.h"

#include "testbed/rest/app_routes.h"

#include <memory>
#include <vector>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class GoogleFromTheCard : public AppWindowTest {
protected:
    // Opens the sign-in card and points its Google sign-in at the stand-in,
    // with a browser that only records the page it is handed.
    ::testing::AssertionResult openCardWithTheStandIn() {
        if (!hand.click(QStringLiteral("accountSignIn"))) return ::testing::AssertionFailure() << hand.lastError().toStdString();
        auto* card = hand.waitFor(QStringLiteral("loginView"), 5s);
        auto* model = card ? qobject_cast<account::LoginViewModel*>(card->property("viewModel").value<QObject*>())
                           : nullptr;
        if (!model) return ::testing::AssertionFailure() << "no sign-in card with its model";
        google = std::make_unique<account::GoogleSignIn>([this](const QUrl& page) {
            browserPages.push_back(addressOnSignInPage(page));
            return true;
        });
        model->setGoogleClient(google.get());
        model->setGoogleConfig([this] {
            account::GoogleSignInConfig config;
            config.clientId = QStringLiteral("test-client");
            config.authorizationUrl = provider.authorizationUrl();
            config.tokenUrl = provider.tokenUrl();
            config.scope = QStringLiteral("openid email");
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

}  // namespace
}  // namespace zantaro::test
