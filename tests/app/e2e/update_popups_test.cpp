// The main window's update cards, named as the update road names them, open
// the update road's own cards (never a stand-in), and each card closes
// through its own control: the offer by its close icon or a tap beside it,
// the up-to-date card by "Got it", the failure by its close icon.
#include "app/e2e/app_window_fixture.h"

#include "home/home_view_model.h"
#include "update/update_popup_state.h"

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

namespace cards = update::update_cards;

class UpdatePopups : public AppWindowTest {
protected:
    home::HomeViewModel* model() const { return qobject_cast<home::HomeViewModel*>(homeModel()); }
    bool flag(const char* card) { return model()->isOpen(QString::fromLatin1(card)); }
    void raise(const char* card) {
        ASSERT_NE(home::cardNamed(QString::fromLatin1(card)), home::Popup::None) << card << " names no card";
        model()->setOpen(QString::fromLatin1(card), true);
    }
};

TEST_F(UpdatePopups, EachFlagOpensTheRealCardWhichClosesByItsOwnControl) {
    ASSERT_TRUE(launchSignedIn());

    // The offer.
    raise(cards::offer);
    auto* offer = hand.waitFor(QStringLiteral("forceUpdateCard"), 5s);
    ASSERT_TRUE(offer) << "the offer did not open";
    EXPECT_FALSE(hand.find(QStringLiteral("popup_UpdateOffer"))) << "a stand-in shows";
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("closeIcon"), offer))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !flag(cards::offer); }, 3s));
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("forceUpdateCard")); }, 3s));

    // Offered again, a tap beside it puts it away too.
    raise(cards::offer);
    ASSERT_TRUE(hand.waitFor(QStringLiteral("forceUpdateCard"), 5s));
    hand.clickAt(QPointF(20, window->height() - 20));
    EXPECT_TRUE(waitForState([&] { return !flag(cards::offer); }, 3s)) << "a tap beside the offer left it";

    // Up to date.
    raise(cards::done);
    auto* result = hand.waitFor(QStringLiteral("upToDate"), 5s);
    ASSERT_TRUE(result) << "the up-to-date card did not open";
    EXPECT_FALSE(hand.find(QStringLiteral("popup_UpdateDone")));
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("confirmButton"), result))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !flag(cards::done); }, 3s));

    // A failed download.
    raise(cards::failed);
    auto* failure = hand.waitFor(QStringLiteral("failure"), 5s);
    ASSERT_TRUE(failure) << "the failure card did not open";
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("closeIcon"), failure))) << hand.lastError().toStdString();
    EXPECT_TRUE(waitForState([&] { return !flag(cards::failed); }, 3s));
    EXPECT_TRUE(waitForNoPopup());
}

}  // namespace
}  // namespace zantaro::test
