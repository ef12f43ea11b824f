#include "kit/animations/trimmed_path.h"

#include <QLineF>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>

namespace zantaro::kit {

QPainterPath trimmedPath(const QPainterPath& path, double from, double to) {
    from = std::clamp(from, 0.0, 1.0);
    to = std::clamp(to, 0.0, 1.0);
    QPainterPath result;
    if (!(to > from)) return result;

    // Qt flattens curves to about half a unit of error, which leaves a small
    // circle a visible polygon (and a short length); flattening a magnified
    // copy keeps arcs round at any screen scale.
    constexpr double kMagnify = 16.0;
    QList<QPolygonF> polylines = path.toSubpathPolygons(QTransform::fromScale(kMagnify, kMagnify));
    for (QPolygonF& line : polylines)
        for (QPointF& point : line) point /= kMagnify;
    double total = 0.0;
    for (const QPolygonF& line : polylines)
        for (qsizetype i = 1; i < line.size(); ++i) total += QLineF(line[i - 1], line[i]).length();
    if (total <= 0.0) return result;

    const double start = from * total;
    const double stop = to * total;
    double walked = 0.0;
    for (const QPolygonF& line : polylines) {
        bool drawing = false;  // a new subpath starts with a move
        for (qsizetype i = 1; i < line.size(); ++i) {
            const QLineF piece(line[i - 1], line[i]);
            const double length = piece.length();
            const double a = walked;
            const double b = walked + length;
            walked = b;
            if (length <= 0.0 || b <= start || a >= stop) continue;
            const QPointF head = piece.pointAt(std::max(0.0, (start - a) / length));
            const QPointF tail = piece.pointAt(std::min(1.0, (stop - a) / length));
            if (!drawing) {
                result.moveTo(head);
                drawing = true;
            }
            result.lineTo(tail);
        }
    }
    return result;
}

}  // namespace zantaro::kit
