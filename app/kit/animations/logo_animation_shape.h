// The liquid surface of the loading logo: the region under one sine period
// drawn across the rectangle, raised by a fill level. The logo image is drawn
// through this region so that it seems to fill from the bottom.
#pragma once

#include <QPainterPath>
#include <QSizeF>

namespace zantaro::kit {

struct LogoAnimationShape {
    // Fill level: 0 empty, 1 full (the wave then sits just above the top).
    double number = 0.0;
    // Phase offset of the wave, in radians.
    double ang = 0.0;
    // Phase factor: the wave's phase advances 300 x `time` degrees while
    // `number` goes from 0 to 1, so a rising fill also ripples.
    double time = 0.0;

    // Wave height: 6 % of the height.
    static double amplitude(double height) { return 0.06 * height; }
    // The wave's centre line for a rectangle of that height (y grows downward).
    double baseline(double height) const;
    // The filled region for a rectangle at the origin: everything below the
    // wave, sampled every 5 degrees.
    QPainterPath path(const QSizeF& size) const;
};

}  // namespace zantaro::kit
