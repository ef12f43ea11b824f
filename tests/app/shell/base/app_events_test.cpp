/*
 * Exercises AppEvents, the application's bus of named notifications. post delivers to the
 * observers of that name before it returns, postLater delivers only from the event loop, and an
 * observer is dropped along with its receiver QObject. Posts made on another thread are delivered
 * on the main thread. QML sees every post through the AppEvents singleton's onPosted(name, info)
 * and can post back. The remaining tests check that showToast posts needShowAlert carrying a
 * ToashMessage, and that the notification name list is exactly the application's 29 names.
 */
#include "shell/base/app_events.h"
#include "app/support/qt_gtest.h"
#include "app/support/qt_wait.h"
#include "shell/base/notification_names.h"
#include "shell/base/toash_message.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>
#include <set>

namespace zantaro::shell {
namespace {

using test::waitUntil;

// Observers are registered for two names and only one name is posted. The checks run with no event
// loop in between, so the observer must already have run when post returned, and the other name's
// observer must not have run.
TEST(AppEvents, PostReachesObserversOfThatNameBeforeItReturns) {
    QObject receiver;
    QVariantMap seen;
    int otherCalls = 0;
    AppEvents::shared().observe(notification::onConfirmKillPort, &receiver,
                                [&](const QVariantMap& info) { seen = info; });
    AppEvents::shared().observe(notification::onLogout, &receiver, [&](const QVariantMap&) { ++otherCalls; });

    AppEvents::shared().post(notification::onConfirmKillPort, {{notification::key::portKill, 60005}});

    EXPECT_EQ(seen.value(notification::key::portKill).toLongLong(), 60005);
    EXPECT_EQ(otherCalls, 0);
}

// Right after postLater the count is still 0; it reaches 1 only once waitUntil runs the event
// loop.
TEST(AppEvents, PostLaterArrivesOnlyAfterTheCallerReturned) {
    QObject receiver;
    int calls = 0;
    AppEvents::shared().observe(notification::portStateUpdate, &receiver, [&](const QVariantMap&) { ++calls; });

    AppEvents::shared().postLater(notification::portStateUpdate);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(waitUntil([&] { return calls == 1; }));
}

// The receiver is destroyed at the end of this block, so the second post finds no observer and the
// count stays at 1.
TEST(AppEvents, AnObserverEndsWithItsReceiver) {
    int calls = 0;
    {
        QObject receiver;
        AppEvents::shared().observe(notification::onLogin, &receiver, [&](const QVariantMap&) { ++calls; });
        AppEvents::shared().post(notification::onLogin);
    }
    AppEvents::shared().post(notification::onLogin);
    EXPECT_EQ(calls, 1);
}

// The observer records the thread it runs on. waitUntil runs the main event loop until delivery,
// and the worker is joined before the recorded thread is compared with the application's thread.
TEST(AppEvents, PostsFromAnotherThreadArriveOnTheMainThread) {
    QObject receiver;
    QThread* seenOn = nullptr;
    AppEvents::shared().observe(notification::needRefreshToday, &receiver,
                                [&](const QVariantMap&) { seenOn = QThread::currentThread(); });
    std::unique_ptr<QThread> worker(QThread::create([] { AppEvents::shared().post(notification::needRefreshToday); }));
    worker->start();
    ASSERT_TRUE(waitUntil([&] { return seenOn != nullptr; }));
    worker->wait();
    EXPECT_EQ(seenOn, QCoreApplication::instance()->thread());
}

// registerShellQmlTypes must run before the component is built, since the QML imports
// Zantaro.Shell. `info.portKill || 0` falls back to 0 when a post has no such key. raise() posts
// needLogin from QML, and the C++ observer is checked right after invokeMethod, so that post is
// delivered synchronously too.
TEST(AppEvents, QmlObservesPostsThroughTheSingleton) {
    registerShellQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Zantaro.Shell 1.0
        QtObject {
            property string lastName
            property int lastPort: 0
            property var connection: Connections {
                target: AppEvents
                function onPosted(name, info) { lastName = name; lastPort = info.portKill || 0 }
            }
            function raise() { AppEvents.post("needLogin", {}) }
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();

    // The QML reads info.portKill, so lastPort becomes 60003 only if notification::key::portKill
    // is that property name.
    AppEvents::shared().post(notification::onConfirmKillPort, {{notification::key::portKill, 60003}});
    EXPECT_EQ(object->property("lastName").toString(), QStringLiteral("onConfirmKillPort"));
    EXPECT_EQ(object->property("lastPort").toInt(), 60003);

    QObject receiver;
    bool loginAsked = false;
    AppEvents::shared().observe(notification::needLogin, &receiver, [&](const QVariantMap&) { loginAsked = true; });
    QMetaObject::invokeMethod(object.get(), "raise");
    EXPECT_TRUE(loginAsked);
}

// The observer's ASSERT returns only from the lambda. Both toasts, including the one with empty
// text, must arrive in order and unchanged, with their alert types.
TEST(Toast, ShowToastPostsNeedShowAlertWithTheMessage) {
    QObject receiver;
    std::vector<ToashMessage> shown;
    AppEvents::shared().observe(notification::needShowAlert, &receiver, [&](const QVariantMap& info) {
        ASSERT_TRUE(info.value(notification::key::msg).canConvert<ToashMessage>());
        shown.push_back(info.value(notification::key::msg).value<ToashMessage>());
    });

    showToast(QStringLiteral("Apply setting success"), AppAlertType::Success);
    showToast(QString(), AppAlertType::Error);

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], (ToashMessage{QStringLiteral("Apply setting success"), AppAlertType::Success}));
    EXPECT_EQ(shown[1], (ToashMessage{QString(), AppAlertType::Error}));
}

// The QML ignores every name except needShowAlert and reads msg.message and msg.type. The type
// arrives as the integer value of AppAlertType, and each later toast overwrites the earlier
// values.
TEST(Toast, QmlReadsTheMessageAndItsType) {
    registerShellQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Zantaro.Shell 1.0
        QtObject {
            property string text
            property int type: -1
            property var connection: Connections {
                target: AppEvents
                function onPosted(name, info) {
                    if (name !== "needShowAlert") return
                    text = info.msg.message
                    type = info.msg.type
                }
            }
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();

    showToast(QStringLiteral("Saved"), AppAlertType::Success);
    EXPECT_EQ(object->property("text").toString(), QStringLiteral("Saved"));
    EXPECT_EQ(object->property("type").toInt(), static_cast<int>(AppAlertType::Success));
    showToast(QStringLiteral("An error occurred"), AppAlertType::Error);
    EXPECT_EQ(object->property("type").toInt(), static_cast<int>(AppAlertType::Error));
}

// The set comparison ignores order and duplicates, so the size check catches a repeated name and
// the front/back checks fix the first and last entries of allNames.
TEST(NotificationNames, AreTheTwentyNineNamesOfTheApplication) {
    const std::set<std::string> expected = {"onRefreshListProxy",
                                            "onTapAnyWhere",
                                            "portStateUpdate",
                                            "onLogout",
                                            "onLogin",
                                            "onChangeLocalIP",
                                            "onRefreshUserInfo",
                                            "onRefreshUserIp",
                                            "onUpdateListIp",
                                            "needShowAlert",
                                            "needLogin",
                                            "onShowUpdate",
                                            "isShowForceUpdate",
                                            "downloadDone",
                                            "downloadFail",
                                            "onShowUpdateDone",
                                            "onRefreshPlanError",
                                            "onGetPlanSuccess",
                                            "onRefreshProxy",
                                            "onRefundDone",
                                            "onRefundFail",
                                            "onRefreshIPS",
                                            "onRefreshPromotion",
                                            "onConfirmKillPort",
                                            "onShowEditNote",
                                            "onUpdateFavoriteNote",
                                            "needRefreshToday",
                                            "onEnableAutoRefresh",
                                            "enableAutoRefresh"};
    std::set<std::string> names(notification::allNames.begin(), notification::allNames.end());
    EXPECT_EQ(notification::allNames.size(), 29u);
    EXPECT_EQ(names, expected);
    EXPECT_STREQ(notification::allNames.front(), "onRefreshListProxy");
    EXPECT_STREQ(notification::allNames.back(), "enableAutoRefresh");
}

}  // namespace
}  // namespace zantaro::shell
