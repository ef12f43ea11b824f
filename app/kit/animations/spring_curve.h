// A spring's step response as an easing curve. Qt Quick 6.4 has no spring
// animation, so the kit turns the closed-form motion of a damped spring into
// a Bézier spline that an ordinary NumberAnimation plays:
//
//   NumberAnimation {
//       duration: SpringEasing.duration(0.8, 1.15)
//       easing.type: Easing.Bezier
//       easing.bezierCurve: SpringEasing.bezierCurve(0.8, 1.15)
//   }
//
// `response` is the period of the undamped spring in seconds;
// `dampingFraction` is 1 for critical damping, more for a slower, creeping
// approach, less for an overshoot. The spring starts at rest.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QEasingCurve>
#include <QList>
#include <QObject>

namespace zantaro::kit {

class SpringCurve {
public:
    SpringCurve(double response, double dampingFraction);

    // Position at `seconds` after the start, for a move from 0 to 1.
    double valueAt(double seconds) const;
    // The time after which the position stays within `tolerance` of the end.
    double settleSeconds(double tolerance = 1e-3) const;
    // QEasingCurve's spline holds at most ten pieces (Qt 6.4 writes past its
    // buffers beyond that).
    static constexpr int kSegments = 10;

    // The motion up to settleSeconds() squeezed into [0, 1] x [0, 1], as
    // kSegments cubic Bézier pieces (QML's easing.bezierCurve format: the two
    // control points and the end point of each piece).
    QList<qreal> bezierSpline() const;
    QEasingCurve easingCurve() const;

private:
    double slope(double seconds) const;

    double omega_;  // natural angular frequency, 2 pi / response
    double zeta_;   // damping fraction
};

// The QML face of SpringCurve.
class SpringEasing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit SpringEasing(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QList<qreal> bezierCurve(double response, double dampingFraction) const;
    // Milliseconds until the spring has settled.
    Q_INVOKABLE int duration(double response, double dampingFraction) const;
};

}  // namespace zantaro::kit
