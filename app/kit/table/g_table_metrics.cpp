/*
 * Computes column widths from the table's content width and decides whether a row's separator is
 * drawn.
 */
#include "kit/table/g_table_metrics.h"

#include <QtGlobal>

namespace zantaro::kit {

qreal GTableMetrics::columnWidth(qreal tableWidth, qreal widthPersent) {
    // Widths below the padding clamp to 0, so a 10-point table gives 0 for every share.
    return qMax<qreal>(0, tableWidth - kLeadingPadding) * widthPersent;
}

qreal GTableMetrics::clickCatcherTrailingInset(qreal tableWidth) {
    return columnWidth(tableWidth, kTrailingControlsShare);
}

bool GTableMetrics::separatorVisible(int index, bool rowSelected, bool previousRowSelected, bool isHover,
                                     int indexHover) {
    if (index == 0) return false;
    if (rowSelected || previousRowSelected) return false;
    // A hover on row 4 hides the separators above rows 4 and 5.
    if (isHover && (indexHover == index || indexHover == index - 1)) return false;
    return true;
}

}  // namespace zantaro::kit
