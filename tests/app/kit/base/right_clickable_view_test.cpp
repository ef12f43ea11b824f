// The click catcher reports left and right presses with its user data and the
// window point, keeps presses from the items underneath, and holds its
// delegate weakly.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

#include "app/kit/kit_gui_app.h"
#include "app/support/qml_scene.h"
#include "kit/base/click_able_delegate.h"
#include "kit/base/right_clickable_view.h"

namespace zantaro::kit {
namespace {

using testing::kitGuiApp;

// RecordingDelegate is both a QObject, so setDelegate can take it, and a ClickAbleDelegate;
// Q_INTERFACES lets qobject_cast find the interface on it, while a plain QObject (see
// ObjectThatIsNoDelegateIsIgnored) has none.
class RecordingDelegate : public QObject, public ClickAbleDelegate {
    Q_OBJECT
    Q_INTERFACES(zantaro::kit::ClickAbleDelegate)

public:
    // Stores x and y exactly as the catcher passes them, so the tests can compare them with the
    // window point of the press.
    void onRightClick(const QVariant& userData, qreal x, qreal y) override {
        rightClicks.push_back({userData, QPointF(x, y)});
    }
    // A left click carries only the user data and no point.
    void onClick(const QVariant& userData) override { clicks.push_back(userData); }

    struct RightClick {
        QVariant userData;
        QPointF at;
    };
    // Both lists grow in call order; each test checks the size with ASSERT before it reads element
    // 0.
    std::vector<RightClick> rightClicks;
    QVariantList clicks;
};

// A 400 x 750 window: a MouseArea counts presses under a catcher at (50, 600).
class RightClickableViewTest : public ::testing::Test {
protected:
    // kitGuiApp must run before the QQuickView is built, because a view needs a GUI application;
    // the qrc:/ import path is what lets "import Zantaro.Kit" resolve.
    void SetUp() override {
        kitGuiApp();
        view_ = std::make_unique<QQuickView>();
        view_->engine()->addImportPath(QStringLiteral("qrc:/"));
        QString error;
        root_ = test::showQmlScene(*view_, R"(
            import QtQuick
            import Zantaro.Kit
            Item {
                width: 400
                height: 750
                property int pressesUnderneath: 0
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onPressed: parent.pressesUnderneath++
                }
                RightClickableView {
                    objectName: "catcher"
                    x: 50
                    y: 600
                    width: 200
                    height: 120
                    userData: "row 7"
                }
            }
        )",
                                     error);
        // showQmlScene fills error when the scene fails to load; a fatal failure here stops SetUp,
        // and the test body is not run.
        ASSERT_TRUE(root_) << error.toStdString();
        catcher_ = root_->findChild<RightClickableView*>(QStringLiteral("catcher"));
        ASSERT_TRUE(catcher_);
        // The delegate has no parent, so the fixture owns it; the catcher is only handed a
        // pointer.
        delegate_ = new RecordingDelegate;
        catcher_->setDelegate(delegate_);
    }

    // If a test already deleted the delegate, the QPointer reads null and this deletes nullptr,
    // which does nothing.
    void TearDown() override { delete delegate_.data(); }

    int pressesUnderneath() const { return root_->property("pressesUnderneath").toInt(); }

    // view_ owns the whole scene; root_ and catcher_ only point into it and die with it.
    std::unique_ptr<QQuickView> view_;
    QQuickItem* root_ = nullptr;
    RightClickableView* catcher_ = nullptr;
    // QPointer turns null when the delegate is deleted, which both TearDown and
    // ReleasedDelegateMakesBothButtonsDoNothing rely on.
    QPointer<RecordingDelegate> delegate_;
};

// The catcher spans x 50 to 250 and y 600 to 720, so (100, 700) is inside it; a point local to the
// item would be (50, 100), not the window point expected here.
TEST_F(RightClickableViewTest, RightPressReportsTheWindowPointFromTheTopLeft) {
    // 50 points above the bottom of a 750-high window is y = 700.
    QTest::mousePress(view_.get(), Qt::RightButton, {}, QPoint(100, 700));
    ASSERT_EQ(delegate_->rightClicks.size(), 1u);
    EXPECT_EQ(delegate_->rightClicks[0].userData, QVariant(QStringLiteral("row 7")));
    EXPECT_EQ(delegate_->rightClicks[0].at, QPointF(100, 700));
    EXPECT_TRUE(delegate_->clicks.isEmpty());
    EXPECT_EQ(pressesUnderneath(), 0);
}

// (60, 610) is 10 points inside the catcher's top-left corner, while (10, 10) lies only over the
// MouseArea.
TEST_F(RightClickableViewTest, LeftPressReportsUserDataAndDoesNotReachTheItemUnderneath) {
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, QPoint(60, 610));
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(60, 610));
    ASSERT_EQ(delegate_->clicks.size(), 1);
    EXPECT_EQ(delegate_->clicks[0], QVariant(QStringLiteral("row 7")));
    EXPECT_EQ(pressesUnderneath(), 0);
    // Outside the catcher the item underneath gets the press.
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(pressesUnderneath(), 1);
    EXPECT_EQ(delegate_->clicks.size(), 1);
}

// After the delete, the catcher's delegate() reads null, so it held the delegate only weakly;
// presses on it are still kept from the MouseArea.
TEST_F(RightClickableViewTest, ReleasedDelegateMakesBothButtonsDoNothing) {
    delete delegate_.data();
    EXPECT_EQ(catcher_->delegate(), nullptr);
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, QPoint(60, 610));
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(60, 610));
    QTest::mousePress(view_.get(), Qt::RightButton, {}, QPoint(60, 610));
    QTest::mouseRelease(view_.get(), Qt::RightButton, {}, QPoint(60, 610));
    EXPECT_EQ(pressesUnderneath(), 0);
}

// The label is changed after SetUp, so the click must report the value held at click time, not the
// one set in QML.
TEST_F(RightClickableViewTest, ReportsTheUserDataItHoldsNow) {
    catcher_->setUserData(QStringLiteral("row 8"));
    QTest::mousePress(view_.get(), Qt::LeftButton, {}, QPoint(60, 610));
    QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, QPoint(60, 610));
    ASSERT_EQ(delegate_->clicks.size(), 1);
    EXPECT_EQ(delegate_->clicks[0], QVariant(QStringLiteral("row 8")));
}

// The stranger replaces the recording delegate, so what shows it is ignored is that both presses
// still complete and stay off the item underneath.
TEST_F(RightClickableViewTest, ObjectThatIsNoDelegateIsIgnored) {
    QObject stranger;
    catcher_->setDelegate(&stranger);
    QTest::mousePress(view_.get(), Qt::RightButton, {}, QPoint(60, 610));
    QTest::mouseRelease(view_.get(), Qt::RightButton, {}, QPoint(60, 610));
    EXPECT_TRUE(delegate_->rightClicks.empty());
    EXPECT_EQ(pressesUnderneath(), 0);
}

}  // namespace
}  // namespace zantaro::kit

#include "right_clickable_view_test.moc"
