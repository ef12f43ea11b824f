// The main window's update flags open the update road's own cards (never a
// stand-in), and each card closes through its own control: the offer by its
// close icon or a tap beside it, the up-to-date card by "Got it", the
// failure by its close icon.
#include "app/e2e/app_window_fixture.h"

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class UpdatePopups : public AppWindowTest {
protected:
    bool flag(const char* name) { return homeModel()->property(name).toBool(); }
    void raise(const char* name) { homeModel()->setProperty(name, true); }
};

TEST_F(UpdatePopups, EachFlagOpensTheRealCardWhichClosesByItsOwnControl) {
    ASSERT_TRUE(launchSignedIn());

    // The offer.
    raise("isShowUpdate");
    auto* offer = hand.waitFor(QStringLiteral("forceUpdateCard"), 5s);
    ASSERT_TRUE(offer) << "the offer did not open";
    EXPECT_FALSE(hand.find(QStringLiteral("popup_isShowUpdate"))) << "a stand-in shows";
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("closeIcon"), offer))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !flag("isShowUpdate"); }, 3s));
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("forceUpdateCard")); }, 3s));

    // Offered again, a tap beside it puts it away too.
    raise("isShowUpdate");
    ASSERT_TRUE(hand.waitFor(QStringLiteral("forceUpdateCard"), 5s));
    hand.clickAt(QPointF(20, window->height() - 20));
    EXPECT_TRUE(waitForState([&] { return !flag("isShowUpdate"); }, 3s)) << "a tap beside the offer left it";

    // Up to date.
    raise("isShowUpdateDone");
    auto* result = hand.waitFor(QStringLiteral("upToDate"), 5s);
    ASSERT_TRUE(result) << "the up-to-date card did not open";
    EXPECT_FALSE(hand.find(QStringLiteral("popup_isShowUpdateDone")));
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("confirmButton"), result))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !flag("isShowUpdateDone"); }, 3s));

    // A failed download.
    raise("showDownloadFail");
    auto* failure = hand.waitFor(QStringLiteral("failure"), 5s);
    ASSERT_TRUE(failure) << "the failure card did not open";
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("closeIcon"), failure))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !flag("showDownloadFail"); }, 3s));
    EXPECT_TRUE(waitForNoPopup());
}

}  // namespace
}  // namespace zantaro::test
