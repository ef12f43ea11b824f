// What a click catcher reports to. The table view-model base implements it to
// learn which row was clicked and where to open its context menu.
#pragma once

#include <QObject>
#include <QVariant>

namespace zantaro::kit {

class ClickAbleDelegate {
public:
    virtual ~ClickAbleDelegate() = default;
    // A right press at (x, y) in window coordinates, origin at the window's
    // top-left corner.
    virtual void onRightClick(const QVariant& userData, qreal x, qreal y) = 0;
    // A left press.
    virtual void onClick(const QVariant& userData) = 0;
};

}  // namespace zantaro::kit

#define ZantaroKitClickAbleDelegate_iid "org.zantaro.kit.ClickAbleDelegate"
Q_DECLARE_INTERFACE(zantaro::kit::ClickAbleDelegate, ZantaroKitClickAbleDelegate_iid)
