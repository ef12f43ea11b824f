// The context menu's sizes and where it goes: its height for a number of
// entries, its top-left corner for a requested point inside the window, and
// where a child menu opens beside the row that holds it.
#pragma once

#include <QPointF>
#include <QSizeF>

namespace zantaro::kit {

struct ContentMenuMetrics {
    qreal maxWidth = 200;
    // Above this height the menu scrolls.
    qreal maxHeight = 200;
    qreal cellHeight = 35;
    // The menu's bottom edge never comes closer than this to the bottom of
    // the window.
    qreal bottomMargin = 80;
};

// Rows plus 2 points each while they fit under `maxHeight`, else
// `maxHeight`: 37, 74, 111, 148, 185 and then 200 with the defaults.
qreal contentMenuHeight(int itemCount, const ContentMenuMetrics& metrics = {});

// Scroll indicators show from four entries on.
inline bool contentMenuShowsScrollIndicator(int itemCount) {
    return itemCount >= 4;
}

// The top-left corner for a menu of `height` asked for at `point` (window
// coordinates) in a window of `bounds`: at the point, pulled in from the
// right edge and up from the bottom margin, and never past the left or top
// edge.
QPointF placeContentMenu(QPointF point, QSizeF bounds, qreal height, const ContentMenuMetrics& metrics = {});

// The point a child menu asks for, given the top-left corner of the row that
// holds it: right of the parent menu when the child fits there, else left.
QPointF childContentMenuPosition(QPointF rowOrigin, qreal boundsWidth, const ContentMenuMetrics& metrics = {});

}  // namespace zantaro::kit
