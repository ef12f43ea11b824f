/*
 * Registers the demo table model as a QML type, and installs an application-wide event filter that
 * posts TapAnyWhere with the scene position of each left or right mouse-down that a window
 * receives.
 */
#include "app/kit/lists_test_support.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QWindow>

#include "app/kit/demo_proxy_table.h"
#include "kit/base/tap_any_where.h"

namespace zantaro::kit::testing {

namespace {

class WindowPressReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && qobject_cast<QWindow*>(watched)) {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton || press->button() == Qt::RightButton) {
                TapAnyWhere::shared().post(press->scenePosition());
            }
        }
        // Returning false lets every event, presses included, go on to its receiver, so the report
        // comes first and the item still gets the press.
        return false;
    }
};

}  // namespace

void registerListsTestTypes() {
    qmlRegisterType<DemoProxyTable>("Zantaro.KitTest", 1, 0, "DemoProxyTable");
}

void reportWindowPresses(QGuiApplication& app) {
    app.installEventFilter(new WindowPressReporter(&app));
}

}  // namespace zantaro::kit::testing
