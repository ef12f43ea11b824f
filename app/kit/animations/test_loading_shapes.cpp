/*
 * Builds each indicator outline from the item size and one animated value. The bar is a rounded
 * rectangle; the runner and the check mark are fixed paths cut down with trimmedPath.
 */
#include "kit/animations/test_loading_shapes.h"

#include <algorithm>
#include <cmath>

#include "kit/animations/trimmed_path.h"

namespace zantaro::kit {

TestLoadingBar TestLoadingShapes::barGeometry(const QSizeF& size, double t) {
    const double w = size.width();
    const double h = size.height();
    // Below 0 the bar keeps its track size (k = 0) and only its left edge moves.
    const double k = t >= 0.0 ? t : 0.0;
    const double barHeight = std::max(h * k, 3.0);
    const double barWidth = w - 10.0 * (1.0 - k);
    const double y = h - barHeight - 0.5;
    const double corner = std::min(h * 0.5, 8.0);
    if (t < 0.0) {
        // x0 is 0 at -0.3 and reaches barWidth at -0.8. With width 100 the track is 90 wide, so at
        // -0.55 x0 is 45 and the right half remains; from -0.8 on, the path is empty.
        const double x0 = std::max(2.0 * barWidth * (-0.3 - t), 0.0);
        return {QRectF(x0, y, std::max(barWidth - x0, 0.0), barHeight), corner};
    }
    return {QRectF(0.0, y, barWidth, barHeight), corner};
}

QPainterPath TestLoadingShapes::bar(const QSizeF& size, double t) {
    const TestLoadingBar geometry = barGeometry(size, t);
    QPainterPath path;
    if (geometry.rect.width() <= 0.0 || geometry.rect.height() <= 0.0) return path;
    // Qt clamps the corner to half the shorter side, as a pill needs.
    path.addRoundedRect(geometry.rect, geometry.corner, geometry.corner);
    return path;
}

QPainterPath TestLoadingShapes::runner(const QSizeF& size, double t) {
    const double y = size.height() - 2.0;
    const double length = size.width() - 10.0;
    QPainterPath line;
    line.moveTo(0.0, y);
    // The line is three track lengths long, and the segment spans the fraction f - 0.5 to f of it.
    // With width 100 the line is 270 long, so at f 0.25 the segment covers x 0 to 67.5.
    line.lineTo(3.0 * length, y);
    const double f = t - std::floor(t);
    return trimmedPath(line, f - 0.5, f);
}

QPainterPath TestLoadingShapes::checkMark(const QSizeF& size, double t, double s) {
    if (t < 1.8) return {};
    // p runs from 0.2 at 1.8 to 1.0 at 2.6 and is the drawn fraction of circle plus tick;
    // trimmedPath clamps larger values.
    const double p = t - 1.6;
    const double cx = size.width() - 2.0;
    const double cy = size.height() - s - 2.0;
    QPainterPath mark;
    // One full turn starting at the circle's rightmost point, which is (cx, cy).
    mark.moveTo(cx, cy);
    mark.arcTo(QRectF(cx - 2.0 * s, cy - s, 2.0 * s, 2.0 * s), 0.0, 360.0);
    mark.moveTo(cx - ((1.0 - p) / 10.0 + 1.6) * s, cy + 0.2);
    mark.lineTo(cx - 1.15 * s, cy + s / 3.0);
    mark.lineTo(cx - 0.5 * s, cy - s / 3.0);
    return trimmedPath(mark, 0.0, p);
}

}  // namespace zantaro::kit
