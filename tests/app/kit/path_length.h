// The length of a path as its flattened lines measure it, for checking
// trimmed and progressively drawn outlines.
#pragma once

#include <QLineF>
#include <QPainterPath>
#include <QPolygonF>

namespace zantaro::kit::testing {

inline double lengthOf(const QPainterPath& path) {
    double total = 0.0;
    for (const QPolygonF& line : path.toSubpathPolygons())
        for (qsizetype i = 1; i < line.size(); ++i) total += QLineF(line[i - 1], line[i]).length();
    return total;
}

}  // namespace zantaro::kit::testing
