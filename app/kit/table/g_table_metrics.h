// The sortable table's lengths and its separator rule, shared by the table's
// QML (through the `GTableMetrics` singleton) and the tests.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace zantaro::kit {

class GTableMetrics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr qreal kLeadingPadding = 20;
    static constexpr qreal kHeaderHeight = 38;
    static constexpr qreal kRowVerticalPadding = 11;
    static constexpr qreal kBottomSpacer = 65;
    // Share of the content width left uncovered by the row's click catcher,
    // at the trailing end, for the row's own controls.
    static constexpr qreal kTrailingControlsShare = 0.065;
    // Room a cell's text leaves free before the next column, so two values
    // never run into each other.
    static constexpr qreal kCellGap = 10;
    Q_PROPERTY(qreal cellGap READ cellGap CONSTANT)
    static qreal cellGap() { return kCellGap; }

    explicit GTableMetrics(QObject* parent = nullptr) : QObject(parent) {}

    // (W - 20) x share: 150 for W = 1020 and 0.15.
    Q_INVOKABLE static qreal columnWidth(qreal tableWidth, qreal widthPersent);
    // (W - 20) x 0.065: 65 for W = 1020.
    Q_INVOKABLE static qreal clickCatcherTrailingInset(qreal tableWidth);
    // The separator above row `index`: none above the first row, and none on
    // either side of a selected or hovered row.
    Q_INVOKABLE static bool separatorVisible(int index, bool rowSelected, bool previousRowSelected, bool isHover,
                                             int indexHover);
};

}  // namespace zantaro::kit
