// The hand's eye against controls that move. A control that slides in is
// pressed where it comes to rest, even where the animations' frames come
// far apart, as on a loaded machine; a control that moves away from the
// resting pointer is reported, not followed.
#include "app/e2e/user_hand.h"
#include "app/support/qml_scene.h"

#include <gtest/gtest.h>

#include <QAnimationDriver>
#include <QBasicTimer>
#include <QQuickView>

#include <memory>

namespace zantaro::test {
namespace {

using namespace std::chrono_literals;

// The animation clock of a machine too busy to draw often: time runs as on
// the wall, but animations take a step only every tenth of a second.
class SparseFrames : public QAnimationDriver {
public:
    SparseFrames() { install(); }
    ~SparseFrames() override { uninstall(); }

protected:
    void start() override {
        QAnimationDriver::start();
        frames_.start(100, this);
    }
    void stop() override {
        frames_.stop();
        QAnimationDriver::stop();
    }
    void timerEvent(QTimerEvent*) override { advance(); }

private:
    QBasicTimer frames_;
};

// A 400 x 600 window with one 120 x 30 target that counts its presses. It
// slides from the top to y = 540 over 0.6 s once `slide` starts, and jumps
// 60 points down when the pointer comes onto it if `shy` is set.
class UserHandTest : public ::testing::Test {
protected:
    void SetUp() override {
        view_ = std::make_unique<QQuickView>();
        QString error;
        root_ = showQmlScene(*view_, R"(
            import QtQuick
            Rectangle {
                width: 400
                height: 600
                property bool shy: false
                property int presses: 0
                function slide() { slideIn.start() }
                Rectangle {
                    id: target
                    objectName: "target"
                    x: 140
                    width: 120
                    height: 30
                    color: "steelblue"
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        onPressed: target.parent.presses++
                        onContainsMouseChanged: if (containsMouse && target.parent.shy) target.y += 60
                    }
                    NumberAnimation on y {
                        id: slideIn
                        running: false
                        from: 0
                        to: 540
                        duration: 600
                    }
                }
            }
        )",
                             error);
        ASSERT_TRUE(root_) << error.toStdString();
        hand_.setWindow(view_.get());
        target_ = hand_.find(QStringLiteral("target"));
        ASSERT_TRUE(target_);
    }

    int presses() const { return root_->property("presses").toInt(); }

    std::unique_ptr<QQuickView> view_;
    QQuickItem* root_ = nullptr;
    QQuickItem* target_ = nullptr;
    UserHand hand_;
};

TEST_F(UserHandTest, AControlSlidingInOnSparseFramesIsPressedWhereItComesToRest) {
    SparseFrames frames;
    QMetaObject::invokeMethod(root_, "slide");
    ASSERT_TRUE(hand_.click(target_)) << hand_.lastError().toStdString();
    EXPECT_EQ(presses(), 1);
    EXPECT_EQ(target_->y(), 540.0) << "the press came before the slide ended";
}

TEST_F(UserHandTest, AControlThatMovesAwayFromTheRestingPointerIsReportedNotPressed) {
    root_->setProperty("shy", true);
    EXPECT_FALSE(hand_.click(target_));
    EXPECT_TRUE(hand_.lastError().contains(QStringLiteral("the press would reach"))) << hand_.lastError().toStdString();
    EXPECT_EQ(presses(), 0);
}

}  // namespace
}  // namespace zantaro::test
