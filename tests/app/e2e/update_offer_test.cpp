// The update offer in a copy that cannot update itself, as a user meets it:
// this test runs the application from its build tree, which carries neither
// the updater nor its installer. The offer says why and offers no "Update
// Now" that cannot work; a forced offer can still be put away.
#include "app_window_fixture.h"

#include "app_events.h"
#include "notification_names.h"

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class UpdateOffer : public AppWindowTest {};

TEST_F(UpdateOffer, ACopyThatCannotUpdateItselfSaysWhyAndOffersNoUpdateNow) {
    ASSERT_TRUE(launchSignedIn());
    shell::AppEvents::shared().post(QString::fromLatin1(shell::notification::isShowForceUpdate));
    auto* offer = hand.waitFor(QStringLiteral("forceUpdateCard"), 5s);
    ASSERT_TRUE(offer) << "the forced offer did not open";
    saveScreenshot(QStringLiteral("update-offer-without-updater"));

    auto* updateNow = hand.find(QStringLiteral("updateNowButton"), offer);
    EXPECT_FALSE(updateNow) << "an \"Update Now\" that cannot work is offered";
    auto* why = hand.find(QStringLiteral("cannotUpdateText"), offer);
    ASSERT_TRUE(why) << "the offer does not say why it cannot be installed";
    EXPECT_TRUE(why->property("text").toString().contains(QStringLiteral("cannot replace itself")))
        << why->property("text").toString().toStdString();

    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("installLaterButton"), offer))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("forceUpdateCard")); }, 3s))
        << "the forced offer of a copy that cannot update could not be put away";
}

}  // namespace
}  // namespace zantaro::test
