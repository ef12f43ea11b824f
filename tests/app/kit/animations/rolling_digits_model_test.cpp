// The rolling number as the view sees it, on the real clock: rows that come
// and go one at a time, the one-second wait, and a burst that settles once.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <cmath>
#include <limits>

#include "app/kit/kit_core_app.h"
#include "kit/animations/rolling_digits_model.h"

namespace zantaro::kit {
namespace {

using testing::kitCoreApp;
using testing::waitUntil;

// Each test first makes sure the shared Qt application exists, which the timers and signal spies
// need. `digitsOf` reads the `DigitRole` of every row, top to bottom.
class RollingDigitsModelTest : public ::testing::Test {
protected:
    void SetUp() override { kitCoreApp(); }

    static QList<int> digitsOf(const RollingDigitsModel& model) {
        QList<int> digits;
        for (int row = 0; row < model.rowCount(); ++row)
            digits << model.data(model.index(row), RollingDigitsModel::DigitRole).toInt();
        return digits;
    }
};

// A value set before `appear` is the starting value: the model shows "0", then four zero wheels on
// appearing. It reaches 1234 no sooner than the settle delay plus the roll delay.
TEST_F(RollingDigitsModelTest, ShowsAChangeOneSecondAfterAppearing) {
    RollingDigitsModel model;
    model.setValue(1234);  // the starting value: nothing moves yet
    EXPECT_EQ(model.shown(), "0");
    QElapsedTimer clock;
    clock.start();
    model.appear();
    EXPECT_EQ(model.shown(), "0000");
    ASSERT_TRUE(waitUntil([&] { return model.shown() == "1234"; }));
    EXPECT_GE(clock.elapsed(), RollingNumber::kSettleDelayMs + RollingNumber::kRollDelayMs);
    EXPECT_EQ(digitsOf(model), QList<int>({1, 2, 3, 4}));
}

// Appearing grows one row to four with three separate inserts, each a single row at the end (first
// = last = 1, 2, 3). Narrowing to 5 removes from the end, one row at a time: rows 3, 2, then 1.
TEST_F(RollingDigitsModelTest, RowsComeAndGoOneAtATimeAtTheEnd) {
    RollingDigitsModel model;
    model.setSettleDelay(30);
    model.setValue(1234);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    model.appear();
    ASSERT_EQ(inserted.count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(inserted[i][1].toInt(), i + 1);
        EXPECT_EQ(inserted[i][2].toInt(), i + 1);
    }
    model.setValue(5);  // narrower before the first settle
    ASSERT_TRUE(waitUntil([&] { return model.shown() == "5"; }));
    ASSERT_EQ(removed.count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(removed[i][1].toInt(), 3 - i);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.maxLen(), 1);
}

// Each change comes 40 ms after the last, inside the 80 ms settle delay, so only 13 is rolled.
// Going from 10 to 13 changes only row 1, the units wheel, in one `dataChanged`.
TEST_F(RollingDigitsModelTest, ABurstOfChangesSettlesOnceOnTheLastValue) {
    RollingDigitsModel model;
    model.setSettleDelay(80);
    model.setValue(10);
    model.appear();
    ASSERT_TRUE(waitUntil([&] { return model.shown() == "10"; }));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setValue(11);
    QTest::qWait(40);
    model.setValue(12);
    QTest::qWait(40);
    model.setValue(13);
    ASSERT_TRUE(waitUntil([&] { return model.shown() == "13"; }));
    // One roll: only the last wheel moved, once.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
}

// Zero skips the ten-second settle delay, and it keeps the two wheels already shown, so it reads
// "00" rather than "0".
TEST_F(RollingDigitsModelTest, AChangeToZeroDoesNotWait) {
    RollingDigitsModel model;
    model.setSettleDelay(20);
    model.setValue(42);
    model.appear();
    ASSERT_TRUE(waitUntil([&] { return model.shown() == "42"; }));
    model.setSettleDelay(10000);  // a change to anything else now takes ten seconds
    QElapsedTimer clock;
    clock.start();
    model.setValue(0);
    ASSERT_TRUE(waitUntil([&] { return model.shown() == "00"; }));
    EXPECT_LT(clock.elapsed(), 2000);
}

// Damping rises by 0.15 per wheel from 1.0 and stops at 1.5 from the fifth wheel on. QML reads the
// digit under the role name "digit".
TEST_F(RollingDigitsModelTest, EachWheelCarriesItsDamping) {
    RollingDigitsModel model;
    model.setValue(123456);
    model.appear();
    ASSERT_EQ(model.rowCount(), 6);
    const QList<double> expected{1.0, 1.15, 1.3, 1.45, 1.5, 1.5};
    for (int row = 0; row < 6; ++row)
        EXPECT_NEAR(model.data(model.index(row), RollingDigitsModel::DampingFractionRole).toDouble(), expected[row],
                    1e-12);
    EXPECT_EQ(model.roleNames().value(RollingDigitsModel::DigitRole), "digit");
}

// `toInteger` rounds to the nearest whole number and turns not-a-number into 0. Values past either
// end of qint64, infinity included, stop at that end.
TEST(RollingDigitsModelNumbers, QmlNumbersBecomeWholeNumbersSafely) {
    EXPECT_EQ(RollingDigitsModel::toInteger(42.0), 42);
    EXPECT_EQ(RollingDigitsModel::toInteger(41.6), 42);
    EXPECT_EQ(RollingDigitsModel::toInteger(-5.0), -5);
    EXPECT_EQ(RollingDigitsModel::toInteger(std::nan("")), 0);
    EXPECT_EQ(RollingDigitsModel::toInteger(1e300), std::numeric_limits<qint64>::max());
    EXPECT_EQ(RollingDigitsModel::toInteger(-1e300), std::numeric_limits<qint64>::min());
    EXPECT_EQ(RollingDigitsModel::toInteger(std::numeric_limits<double>::infinity()),
              std::numeric_limits<qint64>::max());
}

}  // namespace
}  // namespace zantaro::kit
