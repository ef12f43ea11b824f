// The context menu on a shown window: clicks from one entry with many
// children to the next (each child menu made afresh and torn down as the
// clicks move on), or a port picked and the menu left closed while its row
// is refreshed. The engine says nothing of a delegate
// it could not make (an entry left in the making when its menu went),
// whatever the pace.
#include <gtest/gtest.h>

#include <QMutex>
#include <QQmlIncubationController>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

#include "app/kit/kit_gui_app.h"
#include "app/support/qml_scene.h"

namespace zantaro::kit {
namespace {

using namespace std::chrono_literals;
using testing::kitGuiApp;

// The engine's messages while it lives, printed as before.
class MessageRecorder {
public:
    MessageRecorder() {
        {
            QMutexLocker lock(&mutex_);
            lines_.clear();
        }
        previous_ = qInstallMessageHandler(&MessageRecorder::record);
    }
    ~MessageRecorder() { qInstallMessageHandler(previous_); }

    static QStringList saying(const QString& part) {
        QMutexLocker lock(&mutex_);
        return lines_.filter(part);
    }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        {
            QMutexLocker lock(&mutex_);
            lines_ << text;
        }
        if (previous_) previous_(type, context, text);
    }

    static inline QtMessageHandler previous_ = nullptr;
    static inline QMutex mutex_;
    static inline QStringList lines_;
};

QQuickItem* findNamed(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    for (auto* child : item->childItems()) {
        if (child->objectName() == name && child->isVisible()) return child;
        if (auto* deeper = findNamed(child, name)) return deeper;
    }
    return nullptr;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
    return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

// The text an entry of a menu list shows.
QString entryTitle(QQuickItem* entry) {
    for (auto* child : entry ? entry->childItems() : QList<QQuickItem*>{}) {
        if (child->property("text").isValid()) return child->property("text").toString();
    }
    return {};
}

// A window with one context menu whose two entries each lead to more ports
// than a menu shows at once; the ports' titles say the host's `version`.
class ContentMenuView : public ::testing::Test {
protected:
    void SetUp() override {
        view_.engine()->addImportPath(QStringLiteral("qrc:/"));
        QString error;
        root_ = test::showQmlScene(view_, R"qml(
            import QtQuick
            import Zantaro.Kit
            Item {
                width: 1000
                height: 700
                property int version: 0
                property string row: "row 5"
                function ports(tag) {
                    const list = []
                    for (let i = 0; i < 60; ++i) list.push({ title: tag + " " + i + " (" + version + ")", data: i })
                    return list
                }
                ContentMenu {
                    objectName: "menu"
                    animated: false
                    menu: [{ title: "Forward", data: "forward", child: parent.ports("first") },
                           { title: "Forward again", data: "again", child: parent.ports("second") }]
                    userData: parent.row
                    position: Qt.point(100, 100)
                    onSelectedItem: (item, userData) => parent.picked = item.title
                }
                property string picked
            }
        )qml",
                                     error);
        ASSERT_TRUE(root_) << error.toStdString();
        menu_ = root_->findChild<QObject*>(QStringLiteral("menu"));
        ASSERT_TRUE(menu_);
        menu_->setProperty("isPresent", true);
        ASSERT_TRUE(waitFor([&] { return entry(list(), 1) != nullptr; })) << "the menu never showed";
    }

    QQuickItem* list() const { return findNamed(view_.contentItem(), QStringLiteral("menuList")); }
    QQuickItem* child() const { return findNamed(view_.contentItem(), QStringLiteral("childMenu")); }

    static QQuickItem* entry(QQuickItem* list, int index) {
        if (!list) return nullptr;
        QMetaObject::invokeMethod(list, "forceLayout");
        QQuickItem* found = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, found), Q_ARG(int, index));
        return found;
    }

    // The title of the child's first entry; empty while no child shows.
    QString childShows() const {
        auto* shown = child();
        return entryTitle(entry(shown ? findNamed(shown, QStringLiteral("menuList")) : nullptr, 0));
    }

    void click(QQuickItem* item) {
        const QPoint spot = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseMove(&view_, spot);
        QTest::mouseClick(&view_, Qt::LeftButton, {}, spot);
    }

    // Once nothing is in the making any more, what the engine said of
    // delegates it could not make.
    std::string failedDelegates() {
        QQmlIncubationController* incubation = view_.engine()->incubationController();
        if (incubation) waitFor([&] { return incubation->incubatingObjectCount() == 0; });
        return (MessageRecorder::saying(QStringLiteral("Cannot create delegate")) +
                MessageRecorder::saying(QStringLiteral("destroyed during incubation")))
            .join(u'\n')
            .toStdString();
    }

    // Before the window: it needs the application.
    const bool app_ = (kitGuiApp(), true);
    MessageRecorder messages_;
    QQuickView view_;
    QQuickItem* root_ = nullptr;
    QObject* menu_ = nullptr;
};

// A click on an entry with children opens them at once: clicks from one
// entry to the other and back, faster than a child's ports are all made.
// The clicks go to the menu's state as its entries' click areas hand them
// over (real presses let the window finish its frame in between, and a hand
// is not that fast); the menu's list and its children are the real ones.
TEST_F(ContentMenuView, ClickingFromEntryToEntryLeavesNoPortInTheMaking) {
    auto* state = menu_->property("menuState").value<QObject*>();
    ASSERT_TRUE(state);
    constexpr int Clicks = 30;
    for (int round = 0; round < Clicks; ++round) {
        auto* shown = entry(list(), round % 2);
        ASSERT_TRUE(shown);
        QMetaObject::invokeMethod(state, "clickRow", Q_ARG(int, round % 2), Q_ARG(QPointF, shown->mapToScene(QPointF())));
        QTest::qWait(round % 7);
    }
    ASSERT_TRUE(waitFor([&] { return childShows() == QStringLiteral("second 0 (0)"); }))
        << "the last click's ports do not show: " << childShows().toStdString();
    menu_->setProperty("isPresent", false);
    EXPECT_EQ(failedDelegates(), "");
}

// A port picked from the child closes the menu and its child; the row it
// was opened for is then refreshed again and again (the list reads the
// forwards after each port a script binds): the closed menu makes no child.
TEST_F(ContentMenuView, AClosedMenuMakesNoChildWhenItsRowIsRefreshed) {
    click(entry(list(), 0));
    ASSERT_TRUE(waitFor([&] { return childShows() == QStringLiteral("first 0 (0)"); }));
    click(entry(findNamed(child(), QStringLiteral("menuList")), 2));
    ASSERT_TRUE(waitFor([&] { return root_->property("picked") == QStringLiteral("first 2 (0)"); }))
        << "the pick never came";
    ASSERT_TRUE(waitFor([&] { return !menu_->property("isPresent").toBool() && !child(); }));

    for (int refresh = 1; refresh <= 20; ++refresh) {
        root_->setProperty("version", refresh);
        root_->setProperty("row", QStringLiteral("row 5, refreshed %1").arg(refresh));
        QTest::qWait(refresh % 7);
    }
    EXPECT_EQ(failedDelegates(), "");
    EXPECT_FALSE(child()) << "the closed menu holds a child";
}

}  // namespace
}  // namespace zantaro::kit
