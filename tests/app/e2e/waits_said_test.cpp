// What the window says of the ports that wait at a start, as a user reads
// it in the toast: the saved forwards whose ports another program holds,
// each holder named once after its ports (as the terminal's line of the
// restore names them), and their return in place of the wait once they are
// back; and the local API's own wait beside them, when its port is held too.
#include "app/e2e/app_window_fixture.h"

#include "kit/popups/app_alert_type.h"
#include "port_listeners.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"

#include <QTimer>

#include <algorithm>

#include "support/port_holders.h"

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

class WaitsSaid : public AppWindowTest {
protected:
    void SetUp() override {
        AppWindowTest::SetUp();
        // What the toast shows once each message asked of it is in, from
        // the start on (the start's toasts come while the launch waits).
        shell::AppEvents::shared().observe(QString::fromLatin1(shell::notification::needShowAlert), &watcher_,
                                           [this](const QVariantMap&) {
                                               QTimer::singleShot(0, &watcher_, [this] {
                                                   if (!toastShown()) return;
                                                   shown << toastSays();
                                                   // For a reviewer's eye, once it has faded in.
                                                   QTimer::singleShot(400, &watcher_, [this, n = shown.size()] {
                                                       saveScreenshot(QStringLiteral("%1-toast-%2")
                                                                          .arg(testName())
                                                                          .arg(n));
                                                   });
                                               });
                                           });
    }

    // The toast as its banner has it, also while it fades in.
    bool toastShown() const {
        auto* toast = window ? window->findChild<QQuickItem*>(QStringLiteral("toast")) : nullptr;
        return toast && toast->property("shown").toBool();
    }
    QString toastSays() const {
        auto* message = window ? window->findChild<QQuickItem*>(QStringLiteral("alertMessage")) : nullptr;
        return message ? message->property("text").toString() : QString();
    }
    int toastType() const { return homeModel() ? homeModel()->property("errorType").toInt() : -1; }
    // Whether the toast showed `text` (whole) since the start.
    bool showed(const QString& text) const { return shown.contains(text); }
    static QString testName() {
        return QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    QStringList shown;

private:
    QObject watcher_;
};

TEST_F(WaitsSaid, TheRestoreToastNamesEachHolderOnceAndGivesWayOnceTheForwardsAreBack) {
    const int64_t first = portStart + 1;
    auto holder = std::make_unique<PortHolders>(std::vector<int>{static_cast<int>(first), static_cast<int>(first + 1)});
    ASSERT_TRUE(holder->started());
    ASSERT_TRUE(saveForwardsForLaunch({first, first + 1}));
    ASSERT_TRUE(launchSignedIn());
    const QString waits = QStringLiteral("Saved forwards wait for their ports: %1-%2 (held by %3 (pid %4)). Each comes "
                                         "back once its port is free.")
                              .arg(first)
                              .arg(first + 1)
                              .arg(QString::fromStdString(net::programName(holder->pid())))
                              .arg(holder->pid());
    ASSERT_TRUE(waitForState([&] { return showed(waits); }, 15s)) << shown.join(u'\n').toStdString();

    // The holder ends: both forwards come back, and the toast says so at once.
    holder.reset();
    ASSERT_TRUE(waitForState([&] { return listensOnLoopback(first) && listensOnLoopback(first + 1); }, 30s))
        << "the saved forwards did not come back";
    const QString back = QStringLiteral("The saved forwards are back: %1-%2.").arg(first).arg(first + 1);
    EXPECT_TRUE(waitForState([&] { return toastShown() && toastSays() == back; }, 3s))
        << "the toast says " << toastSays().toStdString();
    EXPECT_EQ(toastType(), static_cast<int>(kit::AppAlertType::Success));
}

// The local API's port and a saved forward's port are both held at start:
// the toast says both waits at once, neither in place of the other.
TEST_F(WaitsSaid, AStartSaysTheApisWaitBesideTheRestoresWait) {
    const int64_t waiting = portStart + 1;
    PortHolders forwardsPort(static_cast<int>(waiting));
    PortHolders apisPort(static_cast<int>(apiPort));
    ASSERT_TRUE(forwardsPort.started() && apisPort.started());
    ASSERT_TRUE(saveForwardForLaunch(waiting));
    ASSERT_TRUE(launchSignedIn());
    const QString api = QStringLiteral("The local API does not serve: it waits for port %1").arg(apiPort);
    const QString restore = QStringLiteral("A saved forward waits for its port: %1 (held by").arg(waiting);
    const auto both = [&] {
        return std::any_of(shown.begin(), shown.end(),
                           [&](const QString& said) { return said.contains(api) && said.contains(restore); });
    };
    EXPECT_TRUE(waitForState(both, 15s)) << "the toast showed:\n" << shown.join(u'\n').toStdString();
}

}  // namespace
}  // namespace zantaro::test
