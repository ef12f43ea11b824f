// Escape on the shown window closes what is open in front, as it closes a
// row's right-click menu: the account menu, the forwarded-ports popup, the
// share-code popup and the update dialog. It chooses nothing, and each opens
// again as before: the share-code popup with what was typed still in its
// field, as Cancel leaves it. In the API history a card of its own goes
// first.
#include "app/e2e/app_window_fixture.h"

#include <functional>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class EscapeKey : public AppWindowTest {
protected:
    ::testing::AssertionResult press(const char* name) {
        auto* control = hand.waitFor(QString::fromLatin1(name), 5s);
        if (!control) return ::testing::AssertionFailure() << "no " << name << " shows";
        if (!hand.click(control)) return ::testing::AssertionFailure() << hand.lastError().toStdString();
        return ::testing::AssertionSuccess();
    }

    bool shows(const char* name) const { return hand.find(QString::fromLatin1(name)) != nullptr; }

    QString shareCodeShown() const {
        auto* field = hand.find(QStringLiteral("shareCodeField"));
        return field ? field->property("text").toString() : QStringLiteral("(no field)");
    }
};

TEST_F(EscapeKey, ClosesTheAccountMenuAndEachPopupWithoutActing) {
    ASSERT_TRUE(launchSignedIn());
    const auto shareCodesApplied = [&] { return testbed.requestLog().forPath("/shared/module_account/v1/applyCdKey").size(); };

    const struct {
        const char* what;
        std::function<::testing::AssertionResult()> open;
        // Shows while it is open.
        const char* shown;
        // Typed once it is open.
        QString typed;
    } cases[] = {
        {"the account menu", [&] { return press("accountRow"); }, "accountMenu", {}},
        {"the forwarded ports", [&] { return press("portForwardListButton"); }, "forwardTable", {}},
        {"the share code", [&] { return press("planShareCode"); }, "shareCodePopup", QStringLiteral("TB-SHARE-0001")},
        {"the update dialog",
         [&] {
             if (auto opened = press("accountRow"); !opened) return opened;
             return press("menuUpdate");
         },
         "forceUpdateCard",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first" : "again");
            ASSERT_TRUE(c.open());
            ASSERT_TRUE(waitForState([&] { return shows(c.shown); }, 5s)) << "it did not open";
            if (!c.typed.isEmpty()) {
                // What was typed before Escape is still there.
                EXPECT_EQ(shareCodeShown(), round == 0 ? QString() : c.typed);
                // Typed keys land in the field, which takes the focus as the card shows.
                auto* field = hand.find(QStringLiteral("shareCodeField"));
                ASSERT_TRUE(field);
                ASSERT_TRUE(waitForState([&] { return field->hasActiveFocus(); }, 5s)) << "the field never had the focus";
                if (round == 0) {
                    hand.type(c.typed);
                    ASSERT_EQ(shareCodeShown(), c.typed);
                }
            }
            if (round == 0) saveScreenshot(QStringLiteral("escape-before-%1").arg(QString::fromLatin1(c.shown)));

            hand.key(Qt::Key_Escape);
            EXPECT_TRUE(waitForState([&] { return !shows(c.shown); }, 3s)) << "Escape left it open";
            EXPECT_TRUE(waitForNoPopup());
        }
    }
    EXPECT_EQ(shareCodesApplied(), 0u) << "Escape applied the share code";
    EXPECT_TRUE(openedPages().isEmpty());
}

// In the API history, Escape closes the card in front of the history first,
// as its own × or Cancel does: a row's "API Proxy Detail" goes back to the
// history, the question before Clear goes without clearing; then Escape
// closes the history.
TEST_F(EscapeKey, InTheApiHistoryClosesTheDetailOrTheQuestionBeforeTheHistory) {
    ASSERT_TRUE(launchSignedIn());
    // A script's request that hands out a proxy: a row with a detail.
    ASSERT_EQ(callLocalApi(QStringLiteral("proxy?num=1&port=%1").arg(portStart)),
              QStringLiteral("127.0.0.1:%1\n").arg(portStart).toUtf8());
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(openScreen(QStringLiteral("Api")));

    const struct {
        const char* what;
        const char* control;
        const char* shown;
    } cases[] = {
        {"the detail", "detailButton", "apiHistoryDetail"},
        {"the question before Clear", "clearButton", "confirmClear"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(press("historyButton"));
        ASSERT_TRUE(hand.waitFor(QStringLiteral("apiHistory"), 5s));
        ASSERT_TRUE(waitForState([&] { return shows("detailButton"); }, 10s)) << "the history shows no request";
        ASSERT_TRUE(press(c.control));
        ASSERT_TRUE(waitForState([&] { return shows(c.shown); }, 5s)) << "it did not open";
        saveScreenshot(QStringLiteral("escape-history-%1").arg(QString::fromLatin1(c.shown)));

        hand.key(Qt::Key_Escape);
        EXPECT_TRUE(waitForState([&] { return !shows(c.shown); }, 3s)) << "Escape left it open";
        EXPECT_TRUE(shows("apiHistory")) << "Escape closed the whole history";
        EXPECT_TRUE(shows("detailButton")) << "the history lost its request";

        hand.key(Qt::Key_Escape);
        EXPECT_TRUE(waitForState([&] { return !shows("apiHistory"); }, 3s)) << "Escape left the history";
        EXPECT_TRUE(waitForNoPopup());
    }
}

}  // namespace
}  // namespace zantaro::test
