#include "shell/window/window_setup.h"

#include "kit/base/tap_any_where.h"
#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"
#include "shell/window/window_mgr.h"

#include <QMouseEvent>
#include <QQuickWindow>

namespace zantaro::shell {
namespace {

class TapAnyWhereFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton || press->button() == Qt::RightButton) {
                // The kit first: it keeps where the press fell, which the
                // menus ask about when they hear either announcement.
                kit::TapAnyWhere::shared().post(press->scenePosition());
                AppEvents::shared().post(QString::fromLatin1(notification::onTapAnyWhere));
            }
        }
        return QObject::eventFilter(watched, event);  // the press goes on to its item
    }
};

}  // namespace

void setUpMainWindow(QQuickWindow* window) {
    if (!window) return;
    window->setColor(Qt::gray);
    WindowMgr::shared().setNsWindow(window);
    window->installEventFilter(new TapAnyWhereFilter(window));
}

}  // namespace zantaro::shell
