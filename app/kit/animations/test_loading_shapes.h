// The outlines of the port test's progress indicator, each driven by one
// animated number. Rectangles start at the origin; y grows downward.
//  - bar: a full pill at 1, a 3-point track along the bottom at 0, sliding out
//    to the right between -0.3 and -0.8;
//  - runner: a segment sweeping along the track once per whole step;
//  - check mark: a circle and a tick, drawn progressively from 1.8 to 2.6.
#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

namespace zantaro::kit {

struct TestLoadingBar {
    QRectF rect;
    double corner = 0.0;  // corner size (both axes), before clamping to the rect
};

struct TestLoadingShapes {
    static TestLoadingBar barGeometry(const QSizeF& size, double value);
    static QPainterPath bar(const QSizeF& size, double value);
    static QPainterPath runner(const QSizeF& size, double value);
    // `radius` is the check mark's circle radius.
    static QPainterPath checkMark(const QSizeF& size, double value, double radius);
};

}  // namespace zantaro::kit
