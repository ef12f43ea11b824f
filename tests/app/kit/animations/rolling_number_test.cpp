// The rolling number's wheels over time, on a made-up clock: appearing,
// changes that wait a second, coalesced bursts, changes to 0, narrowing and
// widening numbers.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "kit/animations/rolling_number.h"

namespace zantaro::kit {
namespace {

// One event, then what the wheels show.
struct Moment {
    // Each kind drives the wheels differently: Appear calls appear(), Change calls changeValue()
    // with value, and Look only moves the clock. After every kind, the loop compares shown() with
    // the expected text.
    enum Kind { Appear, Change, Look } kind;
    qint64 atMs;
    qint64 value;  // for Change
    QString shown;
};

// Appear and Look steps carry 0 as their value because the loop reads value only for Change steps.
Moment appear(qint64 atMs, const char* shown) {
    return {Moment::Appear, atMs, 0, QString::fromLatin1(shown)};
}
Moment change(qint64 atMs, qint64 value, const char* shown) {
    return {Moment::Change, atMs, value, QString::fromLatin1(shown)};
}
Moment look(qint64 atMs, const char* shown) {
    return {Moment::Look, atMs, 0, QString::fromLatin1(shown)};
}

struct Timeline {
    std::string name;
    // The value the RollingNumber is built with, before appear() is called.
    qint64 initialValue;
    std::vector<Moment> moments;
};

class RollingNumberTimeline : public ::testing::TestWithParam<Timeline> {};

TEST_P(RollingNumberTimeline, ShowsWhatTheWheelsShouldAtEachMoment) {
    const Timeline& t = GetParam();
    // As the plan card creates it: old value 0, one wheel at 0, no width yet.
    RollingNumber number(t.initialValue, 0, {0}, 0);
    // Each moment is checked on its own, so one failure names the timeline, the index and the time
    // without stopping the rest.
    for (size_t i = 0; i < t.moments.size(); ++i) {
        const Moment& m = t.moments[i];
        // The clock is advanced before the event. Any settle or roll due at or before atMs
        // therefore lands first, and the event then happens at that same instant. For example, the
        // change to 7 at 2000 ms sees the wheels already rolled to 1234 at 1050 ms.
        number.advanceTo(m.atMs);
        if (m.kind == Moment::Appear) number.appear(m.atMs);
        if (m.kind == Moment::Change) number.changeValue(m.value, m.atMs);
        EXPECT_EQ(number.shown(), m.shown) << t.name << ", moment " << i << " at " << m.atMs << " ms";
    }
}

// Each timeline starts by appearing at 0 ms; the first settle is at 1000 ms
// and its roll at 1050 ms.
INSTANTIATE_TEST_SUITE_P(
    Timelines, RollingNumberTimeline,
    ::testing::Values(
        Timeline{"appearing with 1234 shows 0000 for a second, then rolls",
                 1234,
                 {appear(0, "0000"), look(999, "0000"), look(1000, "0000"), look(1049, "0000"), look(1050, "1234")}},
        Timeline{
            "1234 to 56 keeps four wheels",
            1234,
            {appear(0, "0000"), change(2000, 56, "1234"), look(2999, "1234"), look(3000, "1234"), look(3050, "0056")}},
        Timeline{
            "a change to 0 rolls without the wait",
            1234,
            {appear(0, "0000"), look(1050, "1234"), change(2000, 0, "1234"), look(2049, "1234"), look(2050, "0000")}},
        Timeline{"two changes half a second apart settle once, a second after the second",
                 1234,
                 {appear(0, "0000"), look(1050, "1234"), change(2000, 7, "1234"), change(2500, 8, "1234"),
                  look(3050, "1234"), look(3499, "1234"), look(3500, "1234"), look(3550, "0008")}},
        Timeline{"a burst within the first second shows only its last value",
                 1234,
                 {appear(0, "0000"), change(300, 1111, "0000"), change(600, 2222, "0000"), look(1600, "0000"),
                  look(1650, "2222")}},
        Timeline{"narrower before the first settle drops the surplus wheels",
                 1234,
                 {appear(0, "0000"), change(500, 5, "0000"), look(1499, "0000"), look(1500, "0"), look(1550, "5")}},
        Timeline{
            "a wider number adds wheels on the right, then rolls",
            56,
            {appear(0, "00"), look(1050, "56"), change(2000, 12345, "56"), look(3000, "56000"), look(3050, "12345")}},
        Timeline{"a negative value shows its minus sign as 0", -5, {appear(0, "00"), look(1050, "05")}},
        Timeline{"zero from the start stays one wheel", 0, {appear(0, "0"), look(1050, "0")}},
        Timeline{"the plan card's first count",
                 0,
                 {appear(0, "0"), change(100, 42, "0"), look(1100, "00"), look(1150, "42")}}),
    [](const auto& info) { return std::to_string(info.index); });

// The row is {9, 8, 7}, and digitAt reads only indices 0 to 2. Index 3, past the end, and index
// -1, before the start, both give 0 rather than failing.
TEST(RollingNumber, ANumberOutsideTheRowShowsZero) {
    RollingNumber number(987, 0, {9, 8, 7}, 3);
    EXPECT_EQ(number.digitAt(0), 9);
    EXPECT_EQ(number.digitAt(2), 7);
    EXPECT_EQ(number.digitAt(3), 0);
    EXPECT_EQ(number.digitAt(-1), 0);
}

// Trace: appear at 0 settles at 1000 and rolls at 1050 to six wheels. The change to 9 at 2000
// settles at 3000 and rolls at 3050, still padded to six wheels. The change to 0 at 4000 rolls at
// 4050 with no wait, and the row keeps six wheels.
TEST(RollingNumber, TheRowNeverNarrowsBelowTheWidestNumberShown) {
    RollingNumber number(123456, 0, {0}, 0);
    number.appear(0);
    number.advanceTo(1050);
    EXPECT_EQ(number.maxLen(), 6);
    number.changeValue(9, 2000);
    number.advanceTo(3050);
    EXPECT_EQ(number.shown(), "000009");
    number.changeValue(0, 4000);
    number.advanceTo(4050);
    EXPECT_EQ(number.shown(), "000000");
}

// At 1000 ms the row settles at the width of 5, which is one wheel. The change at 1020 arrives
// before that settle's roll at 1050, so the roll turns only that one wheel, to the 1 of 1234. The
// change then settles at 1020 + 1000 = 2020 and rolls at 2070, when all four wheels show.
TEST(RollingNumber, AValueChangedBetweenSettleAndRollRollsOnlyTheWheelsThereAre) {
    RollingNumber number(5, 0, {0}, 0);
    number.appear(0);
    number.advanceTo(1000);  // settled at one wheel
    number.changeValue(1234, 1020);
    number.advanceTo(1050);  // the roll of the earlier settle
    EXPECT_EQ(number.shown(), "1");
    number.advanceTo(2070);
    EXPECT_EQ(number.shown(), "1234");
}

// Before appear() nothing is due. appear(100) asks for the settle at 1100, the settle asks for its
// roll 50 ms later at 1150, and once the roll is done nothing more is due.
TEST(RollingNumber, TellsWhenItNextNeedsTheClock) {
    RollingNumber number(12, 0, {0}, 0);
    EXPECT_FALSE(number.nextDueMs());
    number.appear(100);
    EXPECT_EQ(number.nextDueMs(), 1100);
    number.advanceTo(1100);
    EXPECT_EQ(number.nextDueMs(), 1150);
    number.advanceTo(1150);
    EXPECT_FALSE(number.nextDueMs());
}

TEST(RollingNumber, WidthsPaddingAndDamping) {
    // width counts a minus sign as a wheel: -5 takes 2, and the lowest qint64 takes its 19 digits
    // plus the sign, 20.
    EXPECT_EQ(RollingNumber::width(0), 1);
    EXPECT_EQ(RollingNumber::width(1234), 4);
    EXPECT_EQ(RollingNumber::width(-5), 2);
    EXPECT_EQ(RollingNumber::width(std::numeric_limits<qint64>::min()), 20);
    // paddedText pads with '0' on the left up to the width and never cuts. The padding goes before
    // a minus sign, as in "0-5".
    EXPECT_EQ(RollingNumber::paddedText(56, 4), "0056");
    EXPECT_EQ(RollingNumber::paddedText(12345, 3), "12345");
    EXPECT_EQ(RollingNumber::paddedText(-5, 3), "0-5");
    // The wheel damping rises by 0.15 per index and is capped at 1.5. Uncapped, index 4 would
    // reach 1.6, so 1.5 holds from index 4 on.
    const std::vector<double> damping{1.0, 1.15, 1.3, 1.45, 1.5, 1.5, 1.5};
    for (int i = 0; i < int(damping.size()); ++i)
        EXPECT_NEAR(RollingNumber::dampingFraction(i), damping[size_t(i)], 1e-12) << i;
}

}  // namespace
}  // namespace zantaro::kit
