// Where the keyboard stops and how it shows: a pointer press takes the
// ring away.
#include "app/e2e/keyboard_window_fixture.h"

#include <string>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

// A click on a control that does not take the keyboard (the plan's
// refresh) takes the ring away from the one that holds it, a button, a
// control of the account area or a row; the next Tab shows the ring again.
TEST_F(WindowKeyboard, APointerPressTakesTheRingAway) {
    ASSERT_TRUE(launchSignedIn());
    for (const char* name : {"portForwardListButton", "accountRow", "tableRow0"}) {
        SCOPED_TRACE(name);
        const QString held = QString::fromLatin1(name);
        ASSERT_TRUE(tabTo(held));
        ASSERT_TRUE(ringShowsOn(hand.find(held)));
        ASSERT_TRUE(hand.click(QStringLiteral("planRefresh"))) << hand.lastError().toStdString();
        ASSERT_EQ(focusedAmong({held}), name) << "the click took the keyboard";
        EXPECT_FALSE(ringShowsOn(hand.find(held))) << "the ring stayed after the click";
        tab();
        EXPECT_TRUE(showsFocus());
        ASSERT_TRUE(waitForIdle());
    }
}

}  // namespace
}  // namespace zantaro::test
