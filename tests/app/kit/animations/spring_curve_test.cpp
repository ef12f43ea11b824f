// The spring easing: the closed-form step response for the damping values the
// rolling number uses, and the Bézier spline that plays it in QML.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kit/animations/spring_curve.h"

namespace zantaro::kit {
namespace {

class SpringDamping : public ::testing::TestWithParam<double> {};

TEST_P(SpringDamping, RisesFromRestWithoutOvershootAndSettles) {
    // The first argument is the response: the closed-form test below uses w = 2π / response. Here
    // every wheel damping is tried with the same 0.8.
    const SpringCurve spring(0.8, GetParam());
    EXPECT_EQ(spring.valueAt(0.0), 0.0);
    double last = 0.0;
    // Sampling every 0.01 s up to 3 s, the value must never fall, allowing 1e-12 of rounding, and
    // never pass 1. Damping of 1 or more must not overshoot.
    for (double t = 0.01; t < 3.0; t += 0.01) {
        const double x = spring.valueAt(t);
        EXPECT_GE(x, last - 1e-12) << "t=" << t;
        EXPECT_LE(x, 1.0) << "t=" << t;
        last = x;
    }
    const double settle = spring.settleSeconds();
    // settleSeconds is the time the value first reaches 0.999. It is checked on both sides: it is
    // reached at that time and not yet at 80 % of it.
    EXPECT_GE(spring.valueAt(settle), 0.999 - 1e-9);
    EXPECT_LT(spring.valueAt(settle * 0.8), 0.999);
}

TEST_P(SpringDamping, TheEasingCurvePlaysTheSpringWithinAThousandth) {
    const SpringCurve spring(0.8, GetParam());
    const QEasingCurve curve = spring.easingCurve();
    const double total = spring.settleSeconds();
    // valueAt(total) stays a little under 1, so the spring is divided by it. The eased curve must
    // then run from exactly 0 to 1 and track the spring within 0.001 at each of 201 points.
    const double end = spring.valueAt(total);
    EXPECT_NEAR(curve.valueForProgress(0.0), 0.0, 1e-6);
    EXPECT_NEAR(curve.valueForProgress(1.0), 1.0, 1e-6);
    for (int i = 0; i <= 200; ++i) {
        const double u = i / 200.0;
        EXPECT_NEAR(curve.valueForProgress(u), spring.valueAt(u * total) / end, 0.001) << "u=" << u;
    }
}

// The dampings of the wheels left to right: 1.0, 1.15, 1.3, 1.45, 1.5.
INSTANTIATE_TEST_SUITE_P(RollingWheels, SpringDamping, ::testing::Values(1.0, 1.15, 1.3, 1.45, 1.5),
                         [](const auto& info) { return "zeta_" + std::to_string(int(info.param * 100)); });

TEST(SpringCurve, CriticalDampingFollowsItsClosedForm) {
    const SpringCurve spring(0.8, 1.0);
    // With a response of 0.8 s, w = 2π / 0.8 ≈ 7.854 rad/s.
    const double w = 2.0 * std::numbers::pi / 0.8;
    for (double t : {0.05, 0.2, 0.5, 1.0})
        EXPECT_NEAR(spring.valueAt(t), 1.0 - (1.0 + w * t) * std::exp(-w * t), 1e-12);
    // (1 + x) e^-x = 0.001 at x = 9.2335.
    EXPECT_NEAR(spring.settleSeconds(), 9.2335 / w, 1e-3);
}

TEST(SpringCurve, MoreDampingCreepsInMoreSlowly) {
    EXPECT_LT(SpringCurve(0.8, 1.0).settleSeconds(), SpringCurve(0.8, 1.15).settleSeconds());
    EXPECT_LT(SpringCurve(0.8, 1.15).settleSeconds(), SpringCurve(0.8, 1.5).settleSeconds());
    // At 0.3 s the critically damped spring has moved further than the one damped at 1.5.
    EXPECT_GT(SpringCurve(0.8, 1.0).valueAt(0.3), SpringCurve(0.8, 1.5).valueAt(0.3));
}

TEST(SpringCurve, LightDampingOvershootsAndStillSettles) {
    // A damping of 0.5 is underdamped. The peak within 2 s must pass 1.1, and from settleSeconds
    // on the value must stay within 1e-3 of 1 for two seconds, so the settle time covers the
    // swings and not only the first crossing.
    const SpringCurve spring(0.8, 0.5);
    double peak = 0.0;
    for (double t = 0.0; t < 2.0; t += 0.005) peak = std::max(peak, spring.valueAt(t));
    EXPECT_GT(peak, 1.1);
    const double settle = spring.settleSeconds();
    for (double t = settle; t < settle + 2.0; t += 0.01) EXPECT_NEAR(spring.valueAt(t), 1.0, 1e-3);
}

TEST(SpringCurve, NonsenseParametersStillGiveACurveThatEnds) {
    // These are zero or negative response and damping. Each must still give a finite, positive
    // settle time and a full spline ending at (1, 1).
    for (const auto& [response, damping] : {std::pair{0.0, 1.0}, {-1.0, 1.0}, {0.8, 0.0}, {0.8, -2.0}}) {
        const SpringCurve spring(response, damping);
        const double settle = spring.settleSeconds();
        EXPECT_TRUE(std::isfinite(settle) && settle > 0.0) << response << " " << damping;
        const QList<qreal> spline = spring.bezierSpline();
        // Each segment takes six numbers, three control points of (x, y), so the size is fixed at
        // kSegments * 6.
        ASSERT_EQ(spline.size(), SpringCurve::kSegments * 6);
        EXPECT_EQ(spline.last(), 1.0);
        EXPECT_EQ(spline[spline.size() - 2], 1.0);
    }
}

TEST(SpringEasing, GivesQmlTheSplineAndTheDurationInMilliseconds) {
    const SpringEasing easing;
    // The duration is settleSeconds in milliseconds, rounded to the nearest integer.
    EXPECT_EQ(easing.duration(0.8, 1.0), int(std::lround(SpringCurve(0.8, 1.0).settleSeconds() * 1000)));
    const QList<qreal> spline = easing.bezierCurve(0.8, 1.3);
    // No more pieces than QEasingCurve can hold.
    ASSERT_EQ(spline.size(), SpringCurve::kSegments * 6);
    // Control points advance in x, as QEasingCurve needs.
    for (qsizetype i = 2; i < spline.size(); i += 2) EXPECT_GT(spline[i], spline[i - 2]) << i;
}

}  // namespace
}  // namespace zantaro::kit
