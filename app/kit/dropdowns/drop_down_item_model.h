// The records that describe a dropdown menu: one row (`DropDownItemModel`)
// and one open or opening menu (`DropDownElement`), with the search filter
// the overlay applies to the rows. Screens hand rows in from QML as plain
// objects {id, title, value}; these convert them.
#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <optional>

namespace zantaro::kit {

struct DropDownItemModel {
    QString id;
    QString title;
    // Handed back to the screen; compared with the menu's chosen value.
    QVariant value;

    // Rows are the same row when their ids are; title and value do not count.
    friend bool operator==(const DropDownItemModel& a, const DropDownItemModel& b) { return a.id == b.id; }

    QVariantMap toVariant() const;
    // From {id, title, value}; a row without an id gets a fresh one.
    static DropDownItemModel fromVariant(const QVariant& row);
    static QList<DropDownItemModel> listFromVariant(const QVariant& rows);
};

using DropDownItemList = QList<DropDownItemModel>;

struct DropDownElement {
    // The id of the anchor that published it.
    QString id;
    // The anchor's frame in window coordinates, origin at the top left.
    QRectF selectedFrame;
    DropDownItemList items;
    // The height of the column that holds the list.
    qreal maxHeight = 0;
    // The value chosen on the screen; the row whose value equals it is drawn
    // as selected.
    QVariant itemSeleted;

    // Two elements are the same menu when they come from the same anchor and
    // the anchor's horizontal centre did not move: a re-published element
    // that only changed in height, rows or choice counts as no change.
    friend bool operator==(const DropDownElement& a, const DropDownElement& b) {
        return a.id == b.id && qFuzzyCompare(a.selectedFrame.center().x() + 1.0, b.selectedFrame.center().x() + 1.0);
    }
};

// The rows whose lowercase title contains the lowercase search text, in
// their order. No search text, or an empty one, keeps every row; nothing is
// trimmed.
DropDownItemList filterDropDownItems(const DropDownItemList& items, const std::optional<QString>& searchText);

// Whether a row is drawn as the chosen one.
bool isDropDownRowSelected(const DropDownItemModel& row, const QVariant& itemSeleted);

}  // namespace zantaro::kit
