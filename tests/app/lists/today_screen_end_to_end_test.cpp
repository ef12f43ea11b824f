// The Today list screen in a real window with the real core, signed in to
// the testbed's demo account: the screen shows the day's proxies, a port
// picked from a row's right-click menu binds the proxy, the row then shows
// that port, and curl through the port reaches a testbed destination. Runs
// under Xvfb where ctest finds it, offscreen otherwise.
#include "app/lists/core_fixture.h"
#include "app/support/run_window_tests.h"
#include "lists/proxy_favorite_view_model.h"
#include "lists/proxy_list_view_model.h"
#include "lists/today_list_view_model.h"

#include "kit/base/kit_fonts.h"
#include "shell/base/app_events.h"
#include "shell/state/global_app_states.h"

#include "testbed/destinations/destinations.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <memory>

Q_IMPORT_QML_PLUGIN(Zantaro_KitPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Zantaro_ListsPlugin)

namespace zantaro::lists {
namespace {

using test::waitUntil;
using testing::fetchThroughProxy;
using namespace std::chrono_literals;

// A window of 1100 by 700 with one list screen over the list `list`.
QByteArray windowWith(const char* screen) {
    return QByteArrayLiteral(R"(
import QtQuick
import Zantaro.Kit
import Zantaro.Lists
Window {
    width: 1100; height: 700; visible: true; color: "white"
    DropdownMenuProvider {
        anchors.fill: parent
        )") + screen + QByteArrayLiteral(R"( { objectName: "screen"; anchors.fill: parent; viewModel: list; isSelected: true }
    }
}
)");
}

class TodayScreenEndToEnd : public testing::ListWithCore {
protected:
    void TearDown() override {
        window.reset();
        engine.reset();
        ListWithCore::TearDown();
    }

    QQuickWindow* load(const char* screen, QObject* list) {
        kit::KitFonts::install();
        window.reset();
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("list"), list);
        QQmlComponent component(engine.get());
        component.setData(windowWith(screen), QUrl(QStringLiteral("qrc:/list_screen_test.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        EXPECT_TRUE(window) << component.errorString().toStdString();
        if (!window || !QTest::qWaitForWindowExposed(window.get())) return nullptr;
        return window.get();
    }

    // Items by object name through the visual tree (the table's rows have no
    // QObject parent to find them by).
    static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
        if (!item) return;
        if (item->objectName() == name) found << item;
        for (auto* child : item->childItems()) collect(child, name, found);
    }
    QQuickItem* named(QQuickItem* under, const QString& name) {
        QList<QQuickItem*> found;
        collect(under, name, found);
        return found.isEmpty() ? nullptr : found.front();
    }

    QQuickItem* rowItem(int index) {
        return named(window->contentItem(), QStringLiteral("tableRow%1").arg(index));
    }

    // The texts the row's cells show, leading to trailing.
    QStringList rowTexts(int index) {
        QStringList texts;
        QList<QQuickItem*> cells;
        collect(rowItem(index), QStringLiteral("cellText"), cells);
        for (auto* cell : cells)
            if (cell->isVisible()) texts << cell->property("text").toString();
        return texts;
    }

    TodayListViewModel today;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(TodayScreenEndToEnd, APortPickedFromTheMenuShowsInTheRowAndCarriesTraffic) {
    today.setScheduler(kit::KitScheduler::mainLoop());
    shell::GlobalAppStates::shared().setNeedRefreshTotay(true);
    ASSERT_TRUE(load("TodayListView", &today));

    // Shown with the token saved and the reload flag up: the screen fetches.
    ASSERT_TRUE(waitUntil([&] { return !today.listProxy().empty() && !today.isLoading(); }, 10s));
    EXPECT_FALSE(shell::GlobalAppStates::shared().needRefreshTotay());
    const auto& rows = today.listProxy();
    auto online = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.isOnline == true; });
    ASSERT_NE(online, rows.end());
    const int index = static_cast<int>(online - rows.begin());
    const std::string id = online->id.value();
    const QString ip = QString::fromStdString(online->ip.value());
    ASSERT_TRUE(waitUntil([&] { return rowTexts(index).contains(ip); }, 5s)) << rowTexts(index).join(u',').toStdString();

    // Once the loading overlay has faded, a right click on the row (scrolled
    // into view) opens the port menu.
    auto* overlay = named(window->contentItem(), QStringLiteral("listLoadingOverlay"));
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(waitUntil([&] { return !overlay->isVisible(); }, 5s));
    auto* list = named(window->contentItem(), QStringLiteral("tableRows"));
    ASSERT_TRUE(list);
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
    QTest::qWait(100);
    QQuickItem* row = rowItem(index);
    ASSERT_TRUE(row);
    const QPointF at = row->mapToScene(QPointF(200, row->height() / 2));
    QTest::mouseClick(window.get(), Qt::RightButton, Qt::NoModifier, at.toPoint());
    ASSERT_TRUE(waitUntil([&] { return today.isShowPopupSelect(); }, 5s));
    ASSERT_TRUE(today.selected() && today.selected()->id == id);
    auto* menu = window->findChild<QObject*>(QStringLiteral("rowMenu"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(waitUntil([&] { return menu->property("isPresent").toBool(); }, 5s));

    // The range's first port, picked in the menu.
    const auto group = today.contentMenu().front();
    ASSERT_FALSE(group.child.isEmpty());
    EXPECT_EQ(group.child.front().title, QStringLiteral("%1(Free)").arg(start));
    QMetaObject::invokeMethod(menu, "selectedItem", Q_ARG(QVariant, group.child.front().toVariant()),
                              Q_ARG(QVariant, menu->property("userData")));

    // The core binds it and reports the port; the row shows it.
    const QString port = QString::number(start);
    ASSERT_TRUE(waitUntil([&] { return rowTexts(index).contains(port); }, 20s))
        << rowTexts(index).join(u',').toStdString();
    const QByteArray body = fetchThroughProxy(start, QStringLiteral("http://%1/").arg(testbed::names::Http));
    EXPECT_EQ(body.toStdString(), testbed::HttpRootBody);
    EXPECT_TRUE(errorToasts().isEmpty());
}

// The list screens with the demo account's rows; with ZANTARO_RENDER_DIR
// set, each is written there as a PNG for reviewers (render_lists.sh).
TEST_F(TodayScreenEndToEnd, TheThreeScreensShowTheDemoAccountsRows) {
    auto& states = shell::GlobalAppStates::shared();
    states.setOnAppReady(true);
    ProxyListViewModel proxies;
    ProxyFavoriteViewModel favorites;
    struct Screen {
        const char* type;
        ProxyTableViewModel* list;
        const char* file;
    };
    const Screen screens[] = {{"ProxyListView", &proxies, "proxy-list.png"},
                              {"TodayListView", &today, "today-list.png"},
                              {"ProxyFavoriteView", &favorites, "favorites.png"}};
    const QString folder = qEnvironmentVariable("ZANTARO_RENDER_DIR");
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.type);
        states.setNeedRefreshTotay(true);
        states.setNeedRefreshFavorite(true);
        ASSERT_TRUE(load(screen.type, screen.list));
        ASSERT_TRUE(waitUntil([&] { return !screen.list->listProxy().empty() && !screen.list->isLoading(); }, 10s));
        const QString ip = QString::fromStdString(screen.list->listProxy().front().ip.value_or(""));
        ASSERT_TRUE(waitUntil([&] { return rowTexts(0).contains(ip); }, 5s));
        // The overlay fades once the logo's second is over.
        ASSERT_TRUE(waitUntil([&] { return !screen.list->showLoadingView(); }, 5s));
        QTest::qWait(600);
        if (!folder.isEmpty()) {
            EXPECT_TRUE(window->grabWindow().save(folder + u'/' + QString::fromLatin1(screen.file)));
        }
    }
}

}  // namespace
}  // namespace zantaro::lists

int main(int argc, char** argv) {
    return zantaro::test::runWindowTests(argc, argv);
}
