// The update offer in a copy that cannot update itself, as a user meets it:
// this test runs the application from its build tree, which carries neither
// the updater nor its installer. The offer says why, offers neither "Update
// Now" nor "Install on Next Launch", gives the package's address to copy,
// and "Close" puts even a forced offer away.
#include "app/e2e/app_window_fixture.h"

#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"

#include <QClipboard>
#include <QGuiApplication>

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

    EXPECT_FALSE(hand.find(QStringLiteral("updateNowButton"), offer)) << "an \"Update Now\" that cannot work";
    EXPECT_FALSE(hand.find(QStringLiteral("installLaterButton"), offer)) << "an \"Install on Next Launch\" that only closes";
    auto* why = hand.find(QStringLiteral("cannotUpdateText"), offer);
    ASSERT_TRUE(why) << "the offer does not say why it cannot be installed";
    EXPECT_TRUE(why->property("text").toString().contains(QStringLiteral("cannot replace itself")))
        << why->property("text").toString().toStdString();

    // The testbed names the offered version's package.
    auto* address = hand.find(QStringLiteral("packageAddress"), offer);
    ASSERT_TRUE(address) << "the offer gives no address for the package";
    const QString package = address->property("text").toString();
    EXPECT_TRUE(package.startsWith(QStringLiteral("https://downloads.zantaro.test/Zantaro-"))) << package.toStdString();
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("copyPackageAddress"), offer))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return QGuiApplication::clipboard()->text() == package; }, 3s))
        << QGuiApplication::clipboard()->text().toStdString();

    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("closeOfferButton"), offer))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("forceUpdateCard")); }, 3s))
        << "the forced offer of a copy that cannot update could not be put away";
}

}  // namespace
}  // namespace zantaro::test
