// The application's start-up and its window together against the testbed:
// launched, signed in to the demo account as the demo run does, the window
// shows the main window with the public IP the service reported and the
// signed-in bottom bar. The core is the recording fake: what is under test is
// the road from the service to the screen.
#include "app/main/main_window_loader.h"
#include "app/shell/app_fixture.h"

#include "app/support/window_cards.h"
#include "shell/settings/app_setting.h"
#include "shell/state/demo_sign_in.h"
#include "shell/window/app_delegate.h"

namespace zantaro::shell {
namespace {

using test::cardOpen;
using test::FakeCore;
using test::setCardOpen;
using test::waitUntil;
using namespace std::chrono_literals;

class MainWindowEndToEnd : public test::AppTest, protected test::MainWindowLoader {
protected:
    void TearDown() override {
        engine.reset();
        AppTest::TearDown();
    }

    // Launches the application signed in to the testbed's demo account.
    QQuickWindow* launchSignedIn() {
        FakeCore::instance().setConnectOnComunicate(true);
        // One per process, as in the application.
        static auto* delegate = new AppDelegate;
        delegate->applicationDidFinishLaunching();
        auto* window = load();
        const auto& demo = testbed.demoAccount();
        if (window) signInDemoAccount({QString::fromStdString(demo.email), QString::fromStdString(demo.password)});
        return window;
    }
};

TEST_F(MainWindowEndToEnd, SignedInToTheDemoAccountTheWindowShowsItsPublicIp) {
    auto* window = launchSignedIn();
    ASSERT_TRUE(window);

    auto* publicIp = child(window, "publicIp");
    ASSERT_TRUE(publicIp);
    ASSERT_TRUE(waitUntil([&] { return publicIp->property("text").toString() == QStringLiteral("203.0.113.77"); },
                          10s))
        << publicIp->property("text").toString().toStdString();
    // The testbed offers a version newer than this build: its popup locks the content.
    auto* model = child(window, "homeView")->property("viewModel").value<QObject*>();
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitUntil([&] { return cardOpen(model, "UpdateOffer"); }));
    EXPECT_TRUE(model->property("anyPopupShown").toBool());
    auto* forward = child(window, "portForwardListButton");
    ASSERT_TRUE(forward);
    EXPECT_FALSE(forward->isEnabled());
    // (The version is asked again after the sign-in, which may force it again.)
    ASSERT_TRUE(waitUntil([&] {
        setCardOpen(model, "UpdateOffer", false);
        return forward->isEnabled();
    })) << "signed in "
        << model->property("isSignedIn").toBool() << " popup " << model->property("anyPopupShown").toBool();
    EXPECT_TRUE(child(window, "ProxyListView")->isVisible());
    // The loopback format is offered and chosen.
    auto* format = child(window, "ipFormatTitle");
    ASSERT_TRUE(format);
    ASSERT_TRUE(waitUntil([&] { return !format->property("text").toString().isEmpty(); }))
        << AppDataManager::shared().lastIPS.join(QLatin1Char(',')).toStdString() << " / "
        << AppSetting::shared().ipFormat().toStdString();
}

TEST_F(MainWindowEndToEnd, TheAccountAreaShowsTheDemoAccountsPlanAndPromotions) {
    auto* window = launchSignedIn();
    ASSERT_TRUE(window);

    auto* name = child(window, "accountName");
    ASSERT_TRUE(name);
    ASSERT_TRUE(waitUntil([&] { return name->property("text").toString() == QString::fromStdString(testbed.demoAccount().email); }, 10s))
        << name->property("text").toString().toStdString();
    EXPECT_TRUE(name->isVisible());

    // The card counts the first plan's remaining IPs that the service reported.
    auto* card = child(window, "planCard");
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return !AppDataManager::shared().listPlan.empty(); }, 10s));
    const auto remaining = AppDataManager::shared().listPlan.front().numberOfIps.value_or(0);
    EXPECT_GT(remaining, 0);
    EXPECT_TRUE(waitUntil([&] { return card->property("totalIPS").toLongLong() == remaining; }, 10s))
        << card->property("totalIPS").toLongLong() << " of " << remaining;

    // Both promotions are pages of the slider, which turns to the second.
    ASSERT_TRUE(waitUntil([&] { return child(window, "promotionPager") != nullptr; }, 10s));
    auto* pager = child(window, "promotionPager");
    EXPECT_EQ(pager->property("maxIndex").toInt(), 1);
    pager->setProperty("index", 1);
    EXPECT_EQ(child(window, "promotionSlider")->property("item").value<QObject*>()->property("index").toInt(), 1);
}

}  // namespace
}  // namespace zantaro::shell

int main(int argc, char** argv) {
    return zantaro::test::runWindowTests(argc, argv);
}
