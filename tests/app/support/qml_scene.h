// A scene written in QML around the control a test looks at: made from its
// text, shown in a view that takes its size from the scene's root.
#pragma once

#include <QByteArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QTest>

namespace zantaro::test {

// The scene's root once the window shows, or null with `error` saying why.
inline QQuickItem* showQmlScene(QQuickView& view, const QByteArray& qml, QString& error) {
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    QQmlComponent component(view.engine());
    component.setData(qml, QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root) {
        error = component.errorString();
        return nullptr;
    }
    view.setContent(QUrl(), &component, root);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        error = QStringLiteral("the window was never exposed");
        return nullptr;
    }
    return root;
}

}  // namespace zantaro::test
