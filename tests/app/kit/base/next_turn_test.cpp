// A call put off to the next turn of the event loop: it runs then, once
// however often it was asked for, and not at all for an object that went
// meanwhile or lost its QML context, as a delegate does that its Repeater
// lets go (with what a Loader made inside it) while its objects wait for
// their deferred deletion.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

#include "app/kit/kit_gui_app.h"
#include "kit/base/next_turn.h"

namespace zantaro::kit {
namespace {

using testing::kitGuiApp;

// Rows of a Repeater, each a plain item and an item a Loader made in it,
// and a step that counts its runs.
class NextTurnCall : public ::testing::Test {
protected:
    void SetUp() override {
        tally_ = engine_.newObject();
        tally_.setProperty(QStringLiteral("count"), 0);
        step_ = engine_.evaluate(QStringLiteral("(tally => () => { tally.count += 1 })")).call({tally_});
        ASSERT_TRUE(step_.isCallable()) << step_.toString().toStdString();
    }

    ::testing::AssertionResult makeRows() {
        QQmlComponent component(&engine_);
        component.setData(R"qml(
            import QtQuick
            Item {
                property var rows: [0]
                Repeater {
                    model: parent.rows
                    Item {
                        objectName: "row"
                        Loader {
                            sourceComponent: Component { Item { objectName: "loaded" } }
                        }
                    }
                }
            }
        )qml",
                          QUrl());
        root_.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!root_) return ::testing::AssertionFailure() << component.errorString().toStdString();
        return ::testing::AssertionSuccess();
    }

    // The root, or the item of that name in its visual tree (a Repeater's
    // rows have no QObject parent).
    QQuickItem* named(const QString& name) const { return name.isEmpty() ? root_.get() : find(root_.get(), name); }
    static QQuickItem* find(QQuickItem* under, const QString& name) {
        for (QQuickItem* child : under->childItems()) {
            if (child->objectName() == name) return child;
            if (QQuickItem* deeper = find(child, name)) return deeper;
        }
        return nullptr;
    }
    int runs() const { return tally_.property(QStringLiteral("count")).toInt(); }

    // Before the engine: it needs the application.
    const bool app_ = (kitGuiApp(), true);
    QQmlEngine engine_;
    std::unique_ptr<QQuickItem> root_;
    QJSValue tally_;
    QJSValue step_;
    NextTurn later_;
};

TEST_F(NextTurnCall, RunsOnTheNextTurnOnceOnlyWhileItsObjectKeepsItsContext) {
    enum class Meanwhile { nothing, rowsLetGo, deleted };
    struct Case {
        const char* what;
        QString owner;
        Meanwhile meanwhile;
        int runs;
    };
    const Case cases[] = {
        {"an object that stays", QString(), Meanwhile::nothing, 1},
        {"a row its Repeater let go", QStringLiteral("row"), Meanwhile::rowsLetGo, 0},
        {"what a Loader made in a row let go", QStringLiteral("loaded"), Meanwhile::rowsLetGo, 0},
        {"an object deleted", QString(), Meanwhile::deleted, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(makeRows());
        const int before = runs();
        QObject* owner = named(c.owner);
        ASSERT_TRUE(owner);
        later_.call(owner, step_);
        later_.call(owner, step_);
        EXPECT_EQ(runs(), before) << "it ran at once";
        if (c.meanwhile == Meanwhile::rowsLetGo) root_->setProperty("rows", QVariantList{});
        if (c.meanwhile == Meanwhile::deleted) root_.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(runs() - before, c.runs);
    }
}

}  // namespace
}  // namespace zantaro::kit
