// One column of a sortable table: its header text, its share of the table's
// content width, whether its header shows a sort indicator, and the screen's
// own value for it (a case of the screen's column enumeration).
#pragma once

#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVariantMap>

namespace zantaro::kit {

struct GTableColumnModel {
    QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString title;
    // For example 0.15 for 15 % of the width left of the 20-point margin.
    qreal widthPersent = 0;
    bool isHidenSort = false;
    QVariant column;

    QVariantMap toVariant() const {
        return {{QStringLiteral("id"), id},
                {QStringLiteral("title"), title},
                {QStringLiteral("widthPersent"), widthPersent},
                {QStringLiteral("isHidenSort"), isHidenSort},
                {QStringLiteral("column"), column}};
    }
};

}  // namespace zantaro::kit
