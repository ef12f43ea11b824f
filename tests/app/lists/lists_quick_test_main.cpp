// Runs the list screens' Qt Quick Test cases (tst_*.qml) with the kit, the
// application and the lists modules, the software renderer and the recording
// fake core, in private XDG folders. The service is a closed loopback port,
// so every request fails at once. `listsTest` makes the lists, fills their
// rows and sets the refund clock.
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "app/kit/lists_test_support.h"
#include "app/support/quick_test_setup.h"
#include "app/support/service_address.h"
#include "kit/base/kit_fonts.h"
#include "lists/proxy_favorite_view_model.h"
#include "lists/proxy_list_view_model.h"
#include "lists/refund_button_state.h"
#include "lists/today_list_view_model.h"
#include "shell/base/app_events.h"
#include "shell/core_link/core_call_queue.h"
#include "shell/state/global_app_states.h"

#include <cstdlib>

// Brings in the statically linked kit, shell and lists QML modules so the tst_*.qml files can
// import them.
Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ListsPlugin)

namespace {

using namespace zantaro;

// Returns std::nullopt for a key the QML row leaves out, so that field stays unset; strings go
// through QString, since that is what QML puts in the map.
template <class T>
std::optional<T> field(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!value.isValid()) return std::nullopt;
    if constexpr (std::is_same_v<T, std::string>) {
        return value.toString().toStdString();
    } else {
        return value.value<T>();
    }
}

// Turns one QML row object into a ProxyModel, key by key; any key that is absent stays empty.
models::ProxyModel rowFrom(const QVariantMap& map) {
    models::ProxyModel row;
    row.id = field<std::string>(map, "id");
    row.ip = field<std::string>(map, "ip");
    row.countryCode = field<std::string>(map, "countryCode");
    row.city = field<std::string>(map, "city");
    row.isOnline = field<bool>(map, "isOnline");
    row.isFavorite = field<bool>(map, "isFavorite");
    row.ping = field<qint64>(map, "ping");
    row.plan = field<qint64>(map, "plan");
    row.port = field<std::string>(map, "port");
    row.createdAt = field<qint64>(map, "createdAt");
    row.note = field<std::string>(map, "note");
    return row;
}

}  // namespace

// Exposed to QML as the listsTest context property, the only way the QML tests can make lists and
// set their state.
class ListsTestHelper : public QObject {
    Q_OBJECT

public:
    // "today", "favorite" or "proxyList"; the helper keeps it.
    Q_INVOKABLE QObject* makeList(const QString& kind) {
        // An unknown kind returns nullptr; C++ ownership stops QML's garbage collector from
        // deleting a list that the helper already parents.
        lists::ProxyTableViewModel* list = nullptr;
        if (kind == QLatin1String("today")) list = new lists::TodayListViewModel(this);
        if (kind == QLatin1String("favorite")) list = new lists::ProxyFavoriteViewModel(this);
        if (kind == QLatin1String("proxyList")) list = new lists::ProxyListViewModel(this);
        if (list) QQmlEngine::setObjectOwnership(list, QQmlEngine::CppOwnership);
        return list;
    }
    Q_INVOKABLE void setRows(QObject* list, const QVariantList& rows) {
        auto* table = qobject_cast<lists::ProxyTableViewModel*>(list);
        // Anything that is not a list view model is ignored, and its rows are left as they were.
        if (!table) return;
        std::vector<models::ProxyModel> records;
        for (const QVariant& row : rows) records.push_back(rowFrom(row.toMap()));
        table->setRowsForTesting(std::move(records));
    }
    // Seconds since 1970 that the refund window reads from now on.
    Q_INVOKABLE void setRefundClock(double now) {
        // The lambda captures now by value, so every later read returns that same time until the
        // next call.
        lists::RefundButtonState::setClockForTesting([now] { return now; });
    }
    Q_INVOKABLE void resetStates() {
        // Waits on the core call queue first, then resets the shared states and forgets the
        // remembered refund buttons, so one QML test's state does not reach the next.
        shell::waitForCoreOrder();
        shell::GlobalAppStates::shared().resetForTesting();
        lists::RefundButtonState::forgetProxies();
    }
};

class ListsQuickTestSetup : public QObject {
    Q_OBJECT

public:
    // Quick Test constructs the setup object before it creates the application, so the private XDG
    // folders are in place before anything reads them.
    ListsQuickTestSetup() { zantaro::test::usePrivateFoldersOfTheProcess(); }

public slots:
    void applicationAvailable() {
        test::prepareQuickTests();
        // Loopback port 9 is closed, so every service request fails at once instead of waiting.
        test::useServiceAt(QStringLiteral("http://127.0.0.1:9"));
        kit::testing::reportWindowPresses(*qGuiApp);
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        // Each QML engine the runner makes gets the same helper under the name listsTest.
        engine->rootContext()->setContextProperty(QStringLiteral("listsTest"), &helper_);
    }
    // Waits on the core call queue once more before the run ends.
    void cleanupTestCase() { shell::waitForCoreOrder(); }

private:
    ListsTestHelper helper_;
};

QUICK_TEST_MAIN_WITH_SETUP(lists_quick_tests, ListsQuickTestSetup)

#include "lists_quick_test_main.moc"
