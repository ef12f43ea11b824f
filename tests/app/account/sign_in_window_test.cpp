// The application's window against the testbed, from a fresh data folder: the
// user opens the sign-in card from the account area, types the demo account
// and signs in; the card closes and the account area shows the account. The
// core is the recording fake: what is under test is the road from the card
// to the screen. With ZANTARO_SCREENSHOT set, the filled card (as
// "<name>-card.png") and the signed-in window are saved there
// (render_sign_in.sh runs this under Xvfb for a look).
#include "app/main/main_window_loader.h"
#include "app/shell/app_fixture.h"

#include "app/support/window_cards.h"
#include "shell/window/app_delegate.h"

#include <QImage>
#include <QKeyEvent>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class SignInWindow : public AppTest, protected MainWindowLoader {
protected:
    void TearDown() override {
        engine.reset();
        AppTest::TearDown();
    }

    QQuickItem* waitForItem(QQuickWindow* window, const char* name) {
        QQuickItem* found = nullptr;
        waitUntil([&] { return (found = child(window, name)) && found->isVisible(); }, 10s);
        return found;
    }

    void click(QQuickWindow* window, QQuickItem* item) {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    void type(QQuickWindow* window, QQuickItem* box, const std::string& text) {
        auto* input = box->findChild<QQuickItem*>(QStringLiteral("input"));
        ASSERT_TRUE(input);
        click(window, input);
        ASSERT_TRUE(waitUntil([&] { return input->hasActiveFocus(); }));
        // One key event per character, as a keyboard types it.
        for (const QChar c : QString::fromStdString(text)) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QGuiApplication::sendEvent(window, &press);
            QGuiApplication::sendEvent(window, &release);
        }
    }
};

TEST_F(SignInWindow, TheDemoAccountSignsInThroughTheCardAndShowsInTheAccountArea) {
    FakeCore::instance().setConnectOnComunicate(true);
    static auto* delegate = new shell::AppDelegate;  // one per process, as in the application
    delegate->applicationDidFinishLaunching();
    auto* window = load();
    ASSERT_TRUE(window);
    auto* model = child(window, "homeView")->property("viewModel").value<QObject*>();
    ASSERT_TRUE(model);
    // The testbed offers a newer version; its dialog is not this test's business.
    waitUntil([&] { return cardOpen(model, "UpdateOffer"); }, 3s);
    setCardOpen(model, "UpdateOffer", false);

    auto* signInButton = waitForItem(window, "accountSignIn");
    ASSERT_TRUE(signInButton);
    click(window, signInButton);
    auto* card = waitForItem(window, "loginView");
    ASSERT_TRUE(card) << "the sign-in card did not open";
    auto* email = waitForItem(window, "emailBox");
    auto* password = waitForItem(window, "passwordBox");
    ASSERT_TRUE(email && password);
    type(window, email, "  " + testbed.demoAccount().email);
    type(window, password, testbed.demoAccount().password);
    auto* primary = child(window, "loginPrimaryButton");
    ASSERT_TRUE(primary && primary->isEnabled());
    const QString screenshot = qEnvironmentVariable("ZANTARO_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        spin(500ms);
        EXPECT_TRUE(window->grabWindow().save(
            QString(screenshot).replace(QStringLiteral(".png"), QStringLiteral("-card.png"))));
    }
    click(window, primary);

    auto* name = child(window, "accountName");
    ASSERT_TRUE(name);
    ASSERT_TRUE(waitUntil(
        [&] {
            return name->isVisible() &&
                   name->property("text").toString() == QString::fromStdString(testbed.demoAccount().email);
        },
        15s))
        << name->property("text").toString().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !child(window, "loginView"); })) << "the card stays open";
    EXPECT_FALSE(cardOpen(model, "SignIn"));
    EXPECT_EQ(callCount("SetAPIToken"), 1u);

    if (!screenshot.isEmpty()) {
        waitUntil([&] { return !cardOpen(model, "UpdateOffer"); }, 2s);
        setCardOpen(model, "UpdateOffer", false);
        spin(1500ms);
        EXPECT_TRUE(window->grabWindow().save(screenshot));
    }
}

}  // namespace
}  // namespace zantaro::test

int main(int argc, char** argv) {
    return zantaro::test::runWindowTests(argc, argv);
}
