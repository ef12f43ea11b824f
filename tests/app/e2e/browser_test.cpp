// The actions that open a web page, on a machine where no browser can be
// started (no xdg-open, no browser on the PATH, none named by $BROWSER), or
// where the opener fails: "Recharge", the API screen's tips, a help entry's
// "Learn more", the sign-in card's "Forgot your password?" and a link in
// rich text each say so in the window with the address, which Copy puts on
// the clipboard; the notice leaves the card in front free to use, and Escape
// closes it. An opener that takes its time is said to be opening the
// browser meanwhile. The links go through the opener the application
// installs at start, as a user's run has it. The Google button's failure
// says why, as the terminal does.
#include "app/e2e/app_window_fixture.h"

#include "account/google_sign_in_settings.h"
#include "account/login_view_model.h"
#include "api/api_strings.h"
#include "home/plan_card_model.h"

#include "shell/window/external_links.h"
#include "support/temp_dir.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class WithoutABrowser : public AppWindowTest {
protected:
    // From now on links go to the application's own opener, as its start
    // installs it (in place of the test's page catcher), looked for in
    // `folder` alone, as on a PATH that holds only `folder`.
    void openLinksThroughTheApplicationWithPath(const std::filesystem::path& folder) {
        shell::openLinksThrough(QStringLiteral("xdg-open"), folder.string());
    }

    // Nothing can start a browser: there is no opener on the PATH.
    void removeTheBrowser() { openLinksThroughTheApplicationWithPath(emptyFolder_.path()); }

    // The PATH's only program is an xdg-open that runs `script`.
    void installOpener(const std::string& script) {
        const std::string opener = openerFolder_.file("xdg-open");
        TempDir::write(opener, "#!/bin/sh\n" + script + "\n");
        ::chmod(opener.c_str(), 0755);
        openLinksThroughTheApplicationWithPath(openerFolder_.path());
    }

    QQuickItem* notice() const { return hand.find(QStringLiteral("browserNotice")); }

    // A link to `page` in the kit's rich text, laid on the window and
    // clicked where it is drawn; it lives until the test ends.
    ::testing::AssertionResult clickLinkInRichText(const QString& page) {
        QQmlComponent component(qmlEngine(window));
        component.setData(QStringLiteral(R"(import QtQuick
                                             import Zantaro.Kit
                                             AttributedText {
                                                 objectName: "richLink"
                                                 x: 400
                                                 y: 300
                                                 z: 100
                                                 text: '<a href="%1">the guide</a>'
                                             })")
                              .arg(page)
                              .toUtf8(),
                          QUrl());
        link_.reset(component.create());
        auto* link = qobject_cast<QQuickItem*>(link_.get());
        if (!link) return ::testing::AssertionFailure() << component.errorString().toStdString();
        link->setParentItem(window->contentItem());
        if (!waitForIdle()) return ::testing::AssertionFailure() << "the window stays busy";
        if (!hand.click(link)) return ::testing::AssertionFailure() << hand.lastError().toStdString();
        return ::testing::AssertionSuccess();
    }

    // The notice shows `address`; Copy puts it on the clipboard and the
    // close icon sends the notice away.
    ::testing::AssertionResult noticeOffers(const QString& address) {
        if (!waitForState([&] { return notice() != nullptr; }, 3s)) {
            return ::testing::AssertionFailure() << "the window said nothing";
        }
        auto* shown = hand.find(QStringLiteral("browserNoticeAddress"), notice());
        if (!shown || shown->property("text").toString() != address) {
            return ::testing::AssertionFailure()
                   << "the notice shows " << (shown ? shown->property("text").toString().toStdString() : "nothing")
                   << ", not " << address.toStdString();
        }
        if (!hand.click(hand.find(QStringLiteral("browserNoticeCopy"), notice()))) {
            return ::testing::AssertionFailure() << hand.lastError().toStdString();
        }
        if (!waitForState([&] { return QGuiApplication::clipboard()->text() == address; }, 3s)) {
            return ::testing::AssertionFailure()
                   << "the clipboard holds " << QGuiApplication::clipboard()->text().toStdString();
        }
        if (!hand.click(hand.find(QStringLiteral("browserNoticeClose"), notice()))) {
            return ::testing::AssertionFailure() << hand.lastError().toStdString();
        }
        if (!waitForState([&] { return notice() == nullptr; }, 3s)) {
            return ::testing::AssertionFailure() << "the notice stayed";
        }
        return ::testing::AssertionSuccess();
    }

private:
    std::unique_ptr<QObject> link_;
    TempDir emptyFolder_;

protected:
    TempDir openerFolder_;
};

TEST_F(WithoutABrowser, RechargeTheApiTipsAndLearnMoreOfferTheAddressToCopy) {
    ASSERT_TRUE(launchSignedIn());
    removeTheBrowser();
    EXPECT_FALSE(notice());

    ASSERT_TRUE(hand.click(QStringLiteral("planRecharge"))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return notice() != nullptr; }, 3s)) << "Recharge said nothing";
    saveScreenshot(QStringLiteral("no-browser-recharge"));
    EXPECT_TRUE(noticeOffers(home::PlanCardModel::pricingUrl().toString()));
    // One line for the press, with its cause.
    EXPECT_TRUE(consoleHas(QStringLiteral("[Browser] no web browser could be started for ") +
                           home::PlanCardModel::pricingUrl().toString() +
                           QStringLiteral(": cannot start xdg-open: no such program")));
    EXPECT_FALSE(consoleHas(QStringLiteral("Cannot open a link")));

    ASSERT_TRUE(openScreen(QStringLiteral("Api")));
    ASSERT_TRUE(hand.click(hand.waitFor(QStringLiteral("tipsButton"), 5s))) << hand.lastError().toStdString();
    EXPECT_TRUE(noticeOffers(QUrl(api::ApiStrings::apiGuidePage()).toString()));

    ASSERT_TRUE(openScreen(QStringLiteral("More")));
    ASSERT_TRUE(hand.click(QStringLiteral("helpTab"))) << hand.lastError().toStdString();
    auto* learnMore = hand.waitFor(QStringLiteral("learnMore"), 10s);
    ASSERT_TRUE(learnMore) << "no help entry showed";
    ASSERT_TRUE(waitForIdle());
    ASSERT_TRUE(hand.click(learnMore)) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return notice() != nullptr; }, 3s)) << "Learn more said nothing";
    const QString page = hand.find(QStringLiteral("browserNoticeAddress"), notice())->property("text").toString();
    EXPECT_TRUE(page.startsWith(QStringLiteral("http"))) << page.toStdString();
    EXPECT_TRUE(noticeOffers(page));
    EXPECT_TRUE(openedPages().isEmpty());
}

// The notice lies over nothing of the sign-in card: its close icon and both
// tabs take their clicks while it shows, on either tab; Escape closes the
// notice first, then the card.
TEST_F(WithoutABrowser, ForgotYourPasswordOffersTheAddressBesideTheCard) {
    ASSERT_TRUE(launchSignedOut());
    removeTheBrowser();
    ASSERT_TRUE(hand.click(QStringLiteral("accountSignIn"))) << hand.lastError().toStdString();
    auto* card = hand.waitFor(QStringLiteral("loginView"), 5s);
    ASSERT_TRUE(card);
    const QString page = card->property("forgotPasswordUrl").toUrl().toString();
    ASSERT_FALSE(page.isEmpty());
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("forgotPassword"), card))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return notice() != nullptr; }, 3s)) << "the window said nothing";
    saveScreenshot(QStringLiteral("no-browser-sign-in"));

    auto* panel = hand.find(QStringLiteral("loginPanel"), card);
    ASSERT_TRUE(panel);
    const auto sceneRect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    for (const char* tab : {"tab1", "tab0"}) {
        SCOPED_TRACE(tab);
        EXPECT_FALSE(sceneRect(notice()).intersects(sceneRect(panel))) << "the notice lies over the card";
        for (const char* name : {"loginClose", "tab0", "tab1"}) {
            auto* control = hand.find(QString::fromLatin1(name), card);
            ASSERT_TRUE(control) << name;
            EXPECT_EQ(hand.whyNotReachable(control, UserHand::spotOf(control)).toStdString(), "") << name;
        }
        // The other tab, pressed where it is drawn: the card grows or shrinks.
        const qreal grown = QLatin1String(tab) == QLatin1String("tab1") ? 587 : 500;
        ASSERT_TRUE(hand.click(hand.find(QString::fromLatin1(tab), card))) << hand.lastError().toStdString();
        ASSERT_TRUE(waitForState([&] { return panel->height() == grown; }, 3s)) << panel->height();
    }

    // Escape: the notice goes, the card stays; Escape again closes the card.
    hand.key(Qt::Key_Escape);
    EXPECT_TRUE(waitForState([&] { return notice() == nullptr; }, 3s)) << "Escape left the notice";
    EXPECT_TRUE(hand.find(QStringLiteral("loginPanel"))) << "Escape closed the card under the notice";
    hand.key(Qt::Key_Escape);
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("loginPanel")); }, 3s)) << "Escape left the card";

    // The address to copy all the same.
    ASSERT_TRUE(hand.click(QStringLiteral("accountSignIn"))) << hand.lastError().toStdString();
    card = hand.waitFor(QStringLiteral("loginView"), 5s);
    ASSERT_TRUE(card);
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("forgotPassword"), card))) << hand.lastError().toStdString();
    EXPECT_TRUE(noticeOffers(page));
    EXPECT_TRUE(openedPages().isEmpty());
}

// A row's menu opened while the notice shows: Escape closes the notice
// first, as it does before every card, then the menu; neither press is lost
// between the two.
TEST_F(WithoutABrowser, EscapeClosesTheNoticeThenARowMenuOpenBesideIt) {
    ASSERT_TRUE(launchSignedIn());
    removeTheBrowser();
    ASSERT_TRUE(hand.click(QStringLiteral("planRecharge"))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return notice() != nullptr; }, 3s)) << "Recharge said nothing";
    auto* row = hand.waitFor(QStringLiteral("tableRow0"), 10s);
    ASSERT_TRUE(row);
    ASSERT_TRUE(hand.rightClick(hand.find(QStringLiteral("rowClickCatcher"), row))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("contentMenu"), 5s)) << "the right click opened no menu";

    hand.key(Qt::Key_Escape);
    EXPECT_TRUE(waitForState([&] { return notice() == nullptr; }, 3s)) << "Escape left the notice";
    EXPECT_TRUE(hand.find(QStringLiteral("contentMenu"))) << "Escape closed the menu before the notice";
    hand.key(Qt::Key_Escape);
    EXPECT_TRUE(waitForState([&] { return !hand.find(QStringLiteral("contentMenu")); }, 3s)) << "Escape left the menu";
}

// The notice lies in front of every card: with the new-version card open
// (which the account menu's "Update" opens), its Copy takes the click, not
// the card's dimmed ground, and the card stays.
TEST_F(WithoutABrowser, TheNoticesCopyIsInFrontOfTheUpdateCard) {
    ASSERT_TRUE(launchSignedIn());
    removeTheBrowser();
    ASSERT_TRUE(hand.click(QStringLiteral("planRecharge"))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return notice() != nullptr; }, 3s)) << "Recharge said nothing";
    ASSERT_TRUE(hand.click(QStringLiteral("accountRow"))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.click(hand.waitFor(QStringLiteral("menuUpdate"), 5s))) << hand.lastError().toStdString();
    ASSERT_TRUE(hand.waitFor(QStringLiteral("forceUpdateCard"), 5s)) << "the update card did not open";
    saveScreenshot(QStringLiteral("no-browser-over-update"));

    EXPECT_TRUE(noticeOffers(home::PlanCardModel::pricingUrl().toString()));
    EXPECT_TRUE(hand.find(QStringLiteral("forceUpdateCard"))) << "the click on the notice closed the card";
}

// "Copied" shows whole: the button is as wide as its longer label.
TEST_F(WithoutABrowser, TheNoticesCopyShowsCopiedWhole) {
    ASSERT_TRUE(launchSignedIn());
    removeTheBrowser();
    ASSERT_TRUE(hand.click(QStringLiteral("planRecharge"))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return notice() != nullptr; }, 3s)) << "Recharge said nothing";
    auto* copy = hand.find(QStringLiteral("browserNoticeCopy"), notice());
    ASSERT_TRUE(copy);
    auto* label = copy->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Copy"));
    EXPECT_FALSE(label->property("truncated").toBool());

    ASSERT_TRUE(hand.click(copy)) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return label->property("text").toString() == QStringLiteral("Copied"); }, 3s))
        << "the button says " << label->property("text").toString().toStdString();
    saveScreenshot(QStringLiteral("no-browser-copied"));
    EXPECT_FALSE(label->property("truncated").toBool()) << "\"Copied\" is cut short";
    EXPECT_LE(label->property("contentWidth").toReal(), label->width());
}

// An address longer than the field shows from its first letter: the field
// is at its start, not scrolled to the end where a new text puts the
// cursor, which cut the first letters.
TEST_F(WithoutABrowser, TheNoticeShowsALongAddressFromItsFirstLetter) {
    ASSERT_TRUE(launchSignedIn());
    removeTheBrowser();
    const QString page = QStringLiteral("https://zantaro.test/guide/") + QString(120, u'a');
    ASSERT_TRUE(clickLinkInRichText(page));
    ASSERT_TRUE(waitForState([&] { return notice() != nullptr; }, 3s)) << "the link said nothing";
    auto* field = hand.find(QStringLiteral("browserNoticeAddress"), notice());
    ASSERT_TRUE(field);
    ASSERT_EQ(field->property("text").toString(), page);
    ASSERT_GT(field->property("contentWidth").toReal(), field->width()) << "the address fits: nothing to cut";
    saveScreenshot(QStringLiteral("no-browser-long-address"));
    QRectF first;
    ASSERT_TRUE(QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0)));
    EXPECT_GE(first.x(), 0) << "the first letter is cut: it starts at " << first.x();
}

// A link in the kit's rich text that names no opener of its own goes where
// every page goes.
TEST_F(WithoutABrowser, ALinkInRichTextOffersTheAddressToCopy) {
    ASSERT_TRUE(launchSignedIn());
    removeTheBrowser();
    ASSERT_TRUE(clickLinkInRichText(QStringLiteral("https://zantaro.test/guide")));
    EXPECT_TRUE(noticeOffers(QStringLiteral("https://zantaro.test/guide")));
    EXPECT_TRUE(openedPages().isEmpty());
}

// xdg-open is there but finds no browser, as on a desktop without one: it
// ends with a failure, and the window says so.
TEST_F(WithoutABrowser, AnOpenerThatFailsLeavesTheAddressToCopy) {
    ASSERT_TRUE(launchSignedIn());
    installOpener("echo 'xdg-open: no method available for opening' >&2; exit 3");
    ASSERT_TRUE(hand.click(QStringLiteral("planRecharge"))) << hand.lastError().toStdString();
    EXPECT_TRUE(noticeOffers(home::PlanCardModel::pricingUrl().toString()));
    EXPECT_TRUE(consoleHas(QStringLiteral(": xdg-open ended with status 3")));
}

// An opener that takes its time says that the browser is being opened, with
// the address to copy, until it ends: when it fails, the window says that no
// browser could be started.
TEST_F(WithoutABrowser, ASlowOpenerSaysTheBrowserIsBeingOpenedUntilItFails) {
    ASSERT_TRUE(launchSignedIn());
    const std::string go = openerFolder_.file("go");
    // It runs until the test lets it end (at most 30 s, should the test stop
    // first); the PATH holds nothing but the opener.
    installOpener("i=0; while [ $i -lt 600 ] && [ ! -e '" + go + "' ]; do i=$((i + 1)); /bin/sleep 0.05; done; "
                  "echo 'xdg-open: no method available' >&2; exit 3");
    ASSERT_TRUE(hand.click(QStringLiteral("planRecharge"))) << hand.lastError().toStdString();
    const QString page = home::PlanCardModel::pricingUrl().toString();
    const auto title = [&] {
        auto* shown = notice() ? hand.find(QStringLiteral("browserNoticeTitle"), notice()) : nullptr;
        return shown ? shown->property("text").toString() : QString();
    };
    ASSERT_TRUE(waitForState([&] { return title() == QStringLiteral("Opening your browser\u2026"); }, 5s))
        << "the window says nothing while the opener runs";
    EXPECT_EQ(hand.find(QStringLiteral("browserNoticeAddress"), notice())->property("text").toString(), page);
    saveScreenshot(QStringLiteral("browser-opening"));

    TempDir::write(go, "");
    ASSERT_TRUE(waitForState([&] { return title() == QStringLiteral("No web browser could be started:"); }, 10s))
        << "the window says " << title().toStdString();
    EXPECT_TRUE(noticeOffers(page));
    EXPECT_TRUE(consoleHas(QStringLiteral(": xdg-open ended with status 3")));
}

// An opener that takes the page says nothing in the window once it ended.
TEST_F(WithoutABrowser, AnOpenerThatTakesThePageLeavesNoNotice) {
    ASSERT_TRUE(launchSignedIn());
    const std::string taken = openerFolder_.file("taken");
    installOpener("printf '%s' \"$1\" > '" + taken + "'");
    ASSERT_TRUE(hand.click(QStringLiteral("planRecharge"))) << hand.lastError().toStdString();
    ASSERT_TRUE(waitForState([&] { return std::filesystem::exists(taken) && !TempDir::read(taken).empty(); }, 10s))
        << "the opener never ran";
    EXPECT_EQ(TempDir::read(taken), home::PlanCardModel::pricingUrl().toString().toStdString());
    // Its end has been heard by now: it ended well.
    EXPECT_FALSE(waitForState([&] { return notice() != nullptr; }, 2s)) << "the window says the page did not open";
}

TEST_F(WithoutABrowser, TheGoogleButtonSaysWhyItFailed) {
    ASSERT_TRUE(launchSignedOut());
    removeTheBrowser();
    ASSERT_TRUE(hand.click(QStringLiteral("accountSignIn"))) << hand.lastError().toStdString();
    auto* card = hand.waitFor(QStringLiteral("loginPanel"), 5s);
    ASSERT_TRUE(card);
    ASSERT_TRUE(hand.click(hand.find(QStringLiteral("googleButton"), card))) << hand.lastError().toStdString();

    // A build without a Google client id of its own says so; one with an id
    // meets the missing browser: the window offers the sign-in's page to
    // open by hand, and the sign-in waits for it, saying nothing of a
    // failure yet (GoogleWithoutABrowser follows it to its end).
    if (*account::BuiltGoogleClientId != '\0') {
        ASSERT_TRUE(waitForState([&] { return notice() != nullptr; }, 10s)) << "the window said nothing";
        const QUrl page(hand.find(QStringLiteral("browserNoticeAddress"), notice())->property("text").toString());
        EXPECT_TRUE(page.isLocalFile() && std::filesystem::exists(page.toLocalFile().toStdString()))
            << page.toString().toStdString();
        EXPECT_FALSE(hand.find(QStringLiteral("errorBanner"))) << "the card told of a failure at once";
        saveScreenshot(QStringLiteral("google-without-a-browser-built-id"));
        return;
    }
    auto* banner = hand.waitFor(QStringLiteral("errorBanner"), 10s);
    ASSERT_TRUE(banner) << "the card said nothing";
    EXPECT_EQ(banner->property("message").toString(), account::LoginViewModel::googleNotSetUpMessage());
    saveScreenshot(QStringLiteral("google-without-client-id"));
}

}  // namespace
}  // namespace zantaro::test
