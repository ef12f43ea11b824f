// The left menu's state: a row for each screen of the screens' table that
// has one (home_screens.h), and the logo's pulse. The pulse follows whether
// any port of the forwarding range carries a proxy; the menu keeps the
// application-wide `isProxyStarted` current for everyone.
#pragma once

#include "kit/base/kit_scheduler.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>

namespace zantaro::home {

class HomeLeftMenuModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Rows {id, typeItem, titleItem, iconSelect, index}, in order.
    Q_PROPERTY(QVariantList listItem READ listItem CONSTANT)

public:
    static constexpr int kRowStep = 82;
    static constexpr int kHighlightTop = 6;
    static constexpr double kPortCheckDelay = 0.1;

    explicit HomeLeftMenuModel(QObject* parent = nullptr);
    HomeLeftMenuModel(kit::KitScheduler& scheduler, QObject* parent = nullptr);

    QVariantList listItem() const { return listItem_; }

    // Where the highlight sits behind row `index`.
    Q_INVOKABLE static int highlightOffset(int index) { return index * kRowStep + kHighlightTop; }

    // Sets `isProxyStarted` from the port-state table as it is now.
    void refreshProxyStarted();

private:
    // refreshProxyStarted a moment later, once for every change meanwhile.
    void checkSoon();

    kit::KitScheduler& scheduler_;
    QVariantList listItem_;
    bool checkQueued_ = false;
};

}  // namespace zantaro::home
