/*
 * Works out the context menu's height, its clamped top-left corner, and the side a child menu
 * opens on, from the metrics and sizes passed in alone.
 */
#include "kit/context_menu/content_menu_geometry.h"

#include <QtGlobal>

namespace zantaro::kit {

qreal contentMenuHeight(int itemCount, const ContentMenuMetrics& metrics) {
    // A negative count is treated as no rows.
    const int count = qMax(0, itemCount);
    // With the defaults, 5 rows pass (200 > 175) and give 5 × 37 = 185; 6 rows fail (200 > 210 is
    // false) and give 200.
    if (metrics.maxHeight > count * metrics.cellHeight) return count * (metrics.cellHeight + 2);
    return metrics.maxHeight;
}

QPointF placeContentMenu(QPointF point, QSizeF bounds, qreal height, const ContentMenuMetrics& metrics) {
    qreal x = point.x();
    qreal y = point.y();
    if (x > bounds.width() - metrics.maxWidth) x = bounds.width() - metrics.maxWidth;
    // Window 800×600, point (700, 550), height 111: x becomes 600 and y becomes 600 − 80 − 111 =
    // 409.
    if (y + height > bounds.height() - metrics.bottomMargin) y = bounds.height() - metrics.bottomMargin - height;
    // A window smaller than the menu keeps its top-left corner visible.
    return {qMax<qreal>(0, x), qMax<qreal>(0, y)};
}

QPointF childContentMenuPosition(QPointF rowOrigin, qreal boundsWidth, const ContentMenuMetrics& metrics) {
    // With width 200, a row at x = 500 in a 900-wide window fits (500 + 400 ≤ 900), so the child
    // asks for x = 700.
    const bool fitsRight = rowOrigin.x() + 2 * metrics.maxWidth <= boundsWidth;
    return {fitsRight ? rowOrigin.x() + metrics.maxWidth : rowOrigin.x() - metrics.maxWidth, rowOrigin.y()};
}

}  // namespace zantaro::kit
