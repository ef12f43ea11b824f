// The update road end to end in the application's window: signed in to the
// testbed, the start-up's version request finds a newer version, the window
// offers it, "Update Now" downloads the testbed's archive with the progress
// popup showing, the bundle is verified (a fake check) and handed to the
// updater (a fake), and the application is asked to quit. The progress popup
// and the offer are saved as pictures for people to look at: update-offer.png
// and update-progress.png in the working folder, or in the folder that
// ZANTARO_UPDATE_SCREENSHOTS names.
#include "kit/base/kit_fonts.h"
#include "shell/settings/app_setting.h"
#include "shell/window/app_delegate.h"
#include "shell/window/window_setup.h"
#include "update/manifest_verifier.h"
#include "update/update_services.h"

#include "app/main/main_window_loader.h"
#include "app/shell/app_fixture.h"
#include "app/update/update_fixture.h"

#include "support/process_environment.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class UpdateWindowTest : public AppTest, public MainWindowLoader {
protected:
    void SetUp() override {
        AppTest::SetUp();
        saved = update::UpdateServices::shared();
        auto& services = update::UpdateServices::shared();
        services.verifier = verifier;
        services.handOver = handOver;
        app::connectUpdateRoad();
        services.quitApplication = [this] { ++quits; };
        services.quitDelay = 0ms;
    }

    void TearDown() override {
        engine.reset();
        update::UpdateServices::shared() = saved;
        AppTest::TearDown();
    }

    QQuickItem* visibleChild(QQuickWindow* window, const char* name) {
        for (auto* item : window->findChildren<QQuickItem*>(QString::fromLatin1(name))) {
            if (item->isVisible()) return item;
        }
        return nullptr;
    }

    static QString picture(const char* name) {
        const QString folder = qEnvironmentVariable("ZANTARO_UPDATE_SCREENSHOTS");
        return folder.isEmpty() ? QString::fromLatin1(name) : folder + QLatin1Char('/') + QString::fromLatin1(name);
    }

    // Signed in, the window loaded, the service's newest version offered
    // with `archive` as its update: the window once the offer is up, with
    // its "Update Now" button.
    QQuickWindow* offering(const std::string& archive, QQuickItem*& updateNow) {
        saveDemoSignIn();
        testbed.service().setUpdateUrl(testbed.updateArchiveUrl(archive));
        auto* window = load();
        if (!window) return nullptr;
        // One request of the start-up: this build is below the newest
        // version, and above the forced one.
        static auto* delegate = new shell::AppDelegate;
        delegate->requestVersion();
        if (!waitUntil([&] { return (updateNow = visibleChild(window, "updateNowButton")) != nullptr; }, 10s))
            return nullptr;
        return window;
    }

    void click(QQuickWindow* window, QQuickItem* item) {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

    std::shared_ptr<FakeVerifier> verifier = std::make_shared<FakeVerifier>();
    std::shared_ptr<FakeHandOver> handOver = std::make_shared<FakeHandOver>();
    int quits = 0;

private:
    update::UpdateServices saved;
};

TEST_F(UpdateWindowTest, ASignedInUserIsOfferedTheNewVersionDownloadsItAndReachesTheUpdater) {
    QQuickItem* updateNow = nullptr;
    // Slowly, so the progress popup can be seen at work.
    auto* window = offering("slow/valid.zip", updateNow);
    ASSERT_TRUE(window);
    EXPECT_EQ(visibleChild(window, "title")->property("text").toString(), QStringLiteral("New version 1.2.0"));
    EXPECT_TRUE(visibleChild(window, "closeIcon"));  // optional
    EXPECT_TRUE(window->grabWindow().save(picture("update-offer.png")));

    click(window, updateNow);
    QQuickItem* status = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            status = visibleChild(window, "status");
            return status && status->property("text").toString().contains(QStringLiteral(" MB / "));
        },
        10s));
    // Far enough along for the picture to show the bar filling.
    ASSERT_TRUE(waitUntil([&] { return visibleChild(window, "percent")->property("text").toString().chopped(1).toInt() >= 30; },
                          20s));
    EXPECT_TRUE(window->grabWindow().save(picture("update-progress.png")));
    EXPECT_EQ(visibleChild(window, "title")->property("text").toString(),
              QStringLiteral("Update Zantaro version 1.2.0"));

    ASSERT_TRUE(waitUntil([&] { return quits == 1; }, 20s));
    ASSERT_EQ(handOver->installRequests.size(), 1);
    EXPECT_EQ(verifier->verified(), handOver->installRequests);
    EXPECT_TRUE(handOver->installRequests[0].endsWith(QStringLiteral("/Zantaro.app")));
    EXPECT_EQ(events.named(QStringLiteral("downloadFail")).size(), 0u);
    EXPECT_EQ(status->property("text").toString(), QStringLiteral("Installing"));
}

// The publisher's signature on an older archive, offered as the newest
// version: the real check refuses it, and the failure card the user sees
// says why.
TEST_F(UpdateWindowTest, AnOlderSignedArchiveOfferedAsTheNewestEndsInAFailureCardThatSaysWhy) {
    update::UpdateServices::shared().verifier = std::make_shared<update::ManifestVerifier>(testbed.updatePublicKey());
    QQuickItem* updateNow = nullptr;
    auto* window = offering("older.zip", updateNow);
    ASSERT_TRUE(window);
    click(window, updateNow);

    QQuickItem* reason = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (reason = visibleChild(window, "failReason")) != nullptr; }, 20s));
    EXPECT_EQ(reason->property("text").toString(),
              QStringLiteral("The update's signed version 90 is older than the running build %1.")
                  .arg(shell::AppSetting::shared().buildNumber()));
    EXPECT_TRUE(visibleChild(window, "retryButton"));
    EXPECT_TRUE(handOver->installRequests.isEmpty());
    EXPECT_EQ(quits, 0);
}

}  // namespace
}  // namespace zantaro::test

int main(int argc, char** argv) {
    zantaro::test::setEnvironmentDefault("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    zantaro::kit::KitFonts::install();
    zantaro::shell::registerShellQmlTypes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
