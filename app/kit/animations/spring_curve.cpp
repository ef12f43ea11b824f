#include "kit/animations/spring_curve.h"

#include <QPointF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zantaro::kit {

namespace {
// A spring with no stiffness or no damping never settles: both are kept
// positive so every curve ends.
constexpr double kShortestResponse = 1e-3;
constexpr double kLeastDamping = 0.05;
}  // namespace

SpringCurve::SpringCurve(double response, double dampingFraction)
    : omega_(2.0 * std::numbers::pi / std::max(response, kShortestResponse)),
      zeta_(std::max(dampingFraction, kLeastDamping)) {}

double SpringCurve::valueAt(double t) const {
    if (t <= 0.0) return 0.0;
    const double w = omega_;
    const double z = zeta_;
    if (std::abs(z - 1.0) < 1e-9) return 1.0 - (1.0 + w * t) * std::exp(-w * t);
    if (z > 1.0) {
        // Overdamped: two decaying modes, the slow one (r1) dominates the tail.
        const double s = w * std::sqrt(z * z - 1.0);
        const double r1 = -z * w + s;
        const double r2 = -z * w - s;
        return 1.0 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
    }
    const double wd = w * std::sqrt(1.0 - z * z);
    return 1.0 - std::exp(-z * w * t) * (std::cos(wd * t) + (z * w / wd) * std::sin(wd * t));
}

double SpringCurve::slope(double t) const {
    const double h = 1e-6;
    return (valueAt(t + h) - valueAt(std::max(0.0, t - h))) / (t + h - std::max(0.0, t - h));
}

double SpringCurve::settleSeconds(double tolerance) const {
    const double w = omega_;
    const double z = zeta_;
    // Bound the distance to the end by each case's decaying envelope and solve
    // envelope(t) = tolerance.
    if (std::abs(z - 1.0) < 1e-9) {
        // (1 + x) e^(-x) = tolerance with x = wt: Newton on its logarithm,
        // started right of the root where the function is convex.
        double x = 2.0 - 2.0 * std::log(tolerance);
        for (int i = 0; i < 30; ++i) x -= (std::log1p(x) - x - std::log(tolerance)) / (1.0 / (1.0 + x) - 1.0);
        return x / w;
    }
    if (z > 1.0) {
        const double s = w * std::sqrt(z * z - 1.0);
        const double r1 = -z * w + s;
        const double r2 = -z * w - s;
        const double weight = std::abs(r2 / (r2 - r1)) + std::abs(r1 / (r2 - r1));
        return std::log(weight / tolerance) / -r1;
    }
    const double envelope = 1.0 / std::sqrt(1.0 - z * z);
    return std::log(envelope / tolerance) / (z * w);
}

QList<qreal> SpringCurve::bezierSpline() const {
    const double total = settleSeconds();
    const double end = valueAt(total);
    // Each piece is the cubic Hermite curve through two samples with the
    // spring's own slopes; its control points at a third of the step keep x
    // linear in time, so the spline is a function of progress as QEasingCurve
    // needs.
    auto y = [&](double u) { return valueAt(u * total) / end; };
    auto dy = [&](double u) { return slope(u * total) * total / end; };
    // The spring bends most at its start: knots spaced by the square of their
    // index put short pieces there and long ones on the tail, which keeps ten
    // pieces within a thousandth of the true motion.
    auto knot = [](int i) { return double(i * i) / double(kSegments * kSegments); };
    QList<qreal> points;
    points.reserve(kSegments * 6);
    for (int i = 0; i < kSegments; ++i) {
        const bool last = i + 1 == kSegments;
        const double u0 = knot(i);
        const double u1 = last ? 1.0 : knot(i + 1);
        const double h = u1 - u0;
        const double y1 = last ? 1.0 : y(u1);
        points << u0 + h / 3.0 << y(u0) + dy(u0) * h / 3.0;
        points << u1 - h / 3.0 << y1 - dy(u1) * h / 3.0;
        points << u1 << y1;
    }
    return points;
}

QEasingCurve SpringCurve::easingCurve() const {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    const QList<qreal> points = bezierSpline();
    for (qsizetype i = 0; i + 5 < points.size(); i += 6)
        curve.addCubicBezierSegment(QPointF(points[i], points[i + 1]), QPointF(points[i + 2], points[i + 3]),
                                    QPointF(points[i + 4], points[i + 5]));
    return curve;
}

QList<qreal> SpringEasing::bezierCurve(double response, double dampingFraction) const {
    return SpringCurve(response, dampingFraction).bezierSpline();
}

int SpringEasing::duration(double response, double dampingFraction) const {
    return int(std::lround(SpringCurve(response, dampingFraction).settleSeconds() * 1000.0));
}

}  // namespace zantaro::kit
