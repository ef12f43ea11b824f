#include "kit/animations/logo_animation_shape.h"

#include <cmath>
#include <numbers>

namespace zantaro::kit {

double LogoAnimationShape::baseline(double height) const {
    const double a = amplitude(height);
    // The factor 1.2 carries the wave past the top before `number` reaches 1,
    // so a full logo shows no ripple at its top edge.
    return 2.0 * a + (height - 4.0 * a) * (1.0 - 1.2 * number);
}

QPainterPath LogoAnimationShape::path(const QSizeF& size) const {
    constexpr double degree = std::numbers::pi / 180.0;
    const double w = size.width();
    const double h = size.height();
    const double a = amplitude(h);
    const double y0 = baseline(h);
    const double startRad = ang + 300.0 * number * time * degree;
    const double startDeg = startRad / degree;
    const double endDeg = (startRad + 2.0 * std::numbers::pi) / degree;

    QPainterPath wave;
    wave.moveTo(0.0, y0 + a * std::sin(startRad));
    // The end phase went through radians and back, so allow for rounding: one
    // period is always its 73 samples, the last one at the right edge.
    for (int i = 0;; ++i) {
        const double d = startDeg + 5.0 * i;
        if (d > endDeg + 1e-9) break;
        wave.lineTo(w * (d - startDeg) / 360.0, y0 + a * std::sin(d * degree));
    }
    wave.lineTo(w, h);
    wave.lineTo(0.0, h);
    wave.closeSubpath();
    return wave;
}

}  // namespace zantaro::kit
