/*
 * Prepares the window the QML engine made. It gives the window a gray color and hands it to the
 * window manager. It also installs a filter that announces each left or right mouse-down as
 * onTapAnyWhere, on the app's events and on the kit's tap notice.
 */
#include "window_setup.h"

#include "app_events.h"
#include "notification_names.h"
#include "tap_any_where.h"
#include "window_mgr.h"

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
            const auto button = static_cast<QMouseEvent*>(event)->button();
            // Other buttons pass without any announcement.
            if (button == Qt::LeftButton || button == Qt::RightButton) {
                AppEvents::shared().post(QString::fromLatin1(notification::onTapAnyWhere));
                kit::TapAnyWhere::shared().post();
            }
        }
        // The base filter returns false here, so the filter only watches and the press is never
        // consumed.
        return QObject::eventFilter(watched, event);  // the press goes on to its item
    }
};

}  // namespace

void setUpMainWindow(QQuickWindow* window) {
    // With no window, nothing is kept or filtered.
    if (!window) return;
    window->setColor(Qt::gray);
    WindowMgr::shared().setNsWindow(window);
    // The filter is a child of the window, so it is deleted with the window.
    window->installEventFilter(new TapAnyWhereFilter(window));
}

}  // namespace zantaro::shell
