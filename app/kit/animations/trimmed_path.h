// The part of a path between two fractions of its length, for shapes that
// draw themselves progressively (Qt Quick Shapes in 6.4 cannot trim).
// Subpaths count one after the other; the jump between them adds no length.
#pragma once

#include <QPainterPath>

namespace zantaro::kit {

// `from` and `to` are clamped to [0, 1]; an empty path comes back when
// `to` <= `from`. Curves are flattened to lines first.
QPainterPath trimmedPath(const QPainterPath& path, double from, double to);

}  // namespace zantaro::kit
