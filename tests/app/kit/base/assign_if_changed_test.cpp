// The setters' common step: a value equal to the field's changes nothing and
// tells nobody; another one is stored (moved where it can be) and reported,
// and a kit setter built on it emits once per change.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QString>
#include <QVariant>

#include <optional>

#include "app/kit/kit_core_app.h"
#include "kit/base/assign_if_changed.h"
#include "kit/base/delay_timer.h"

namespace zantaro::kit {
namespace {

template <class T>
void expectStoredOnlyWhenDifferent(T start, T same, T other) {
    T field = start;
    EXPECT_FALSE(assignIfChanged(field, same));
    EXPECT_EQ(field, start);
    EXPECT_TRUE(assignIfChanged(field, other));
    EXPECT_EQ(field, other);
    EXPECT_FALSE(assignIfChanged(field, other));
}

TEST(AssignIfChanged, StoresAndAnswersOnlyADifferentValue) {
    expectStoredOnlyWhenDifferent(false, false, true);
    expectStoredOnlyWhenDifferent(7, 7, 8);
    expectStoredOnlyWhenDifferent(0.5, 0.5, 0.25);
    expectStoredOnlyWhenDifferent(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b"));
    expectStoredOnlyWhenDifferent(QVariant(1), QVariant(1), QVariant(QStringLiteral("one")));
    expectStoredOnlyWhenDifferent(std::optional<QString>(), std::optional<QString>(),
                                  std::optional<QString>(QString()));
    int a = 0, b = 0;
    expectStoredOnlyWhenDifferent(&a, &a, &b);
}

TEST(AssignIfChanged, MovesTheNewValueInAndLeavesAnEqualOneAlone) {
    QString field = QStringLiteral("kept");
    QString same = QStringLiteral("kept");
    EXPECT_FALSE(assignIfChanged(field, std::move(same)));
    EXPECT_EQ(same, QStringLiteral("kept"));  // nothing was taken from it

    std::vector<int> rows{1, 2};
    std::vector<int> next{3, 4, 5};
    const int* storage = next.data();
    EXPECT_TRUE(assignIfChanged(rows, std::move(next)));
    EXPECT_EQ(rows.data(), storage);  // moved, not copied
}

TEST(AssignIfChanged, AKitSetterEmitsOncePerChange) {
    testing::kitCoreApp();
    DelayTimer timer(1.0);
    QSignalSpy durations(&timer, &DelayTimer::durationChanged);
    QSignalSpy payloads(&timer, &DelayTimer::userDataChanged);
    for (double seconds : {2.0, 2.0, 0.5, 0.5, 2.0}) timer.setDuration(seconds);
    for (const QVariant& data : {QVariant(1), QVariant(1), QVariant(), QVariant()}) timer.setUserData(data);
    EXPECT_EQ(durations.count(), 3);
    EXPECT_EQ(payloads.count(), 2);
    EXPECT_DOUBLE_EQ(timer.duration(), 2.0);
}

}  // namespace
}  // namespace zantaro::kit
