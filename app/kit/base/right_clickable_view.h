// A click catcher laid over a view: reports left and right presses, with the
// item's user data, to a `ClickAbleDelegate`, and keeps them from the items
// underneath. The delegate is held weakly: once it is gone clicks do nothing.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

namespace zantaro::kit {

class ClickAbleDelegate;

class RightClickableView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // A QObject that implements ClickAbleDelegate (Q_INTERFACES); any other
    // object is ignored.
    Q_PROPERTY(QObject* delegate READ delegate WRITE setDelegate NOTIFY delegateChanged)
    Q_PROPERTY(QVariant userData READ userData WRITE setUserData NOTIFY userDataChanged)

public:
    explicit RightClickableView(QQuickItem* parent = nullptr);

    QObject* delegate() const { return delegate_; }
    void setDelegate(QObject* delegate);
    QVariant userData() const { return userData_; }
    void setUserData(const QVariant& userData);

    // What a right press at the catcher's centre does (it opens the row's
    // menu there): the keyboard's way to the menu.
    Q_INVOKABLE void openMenu();

signals:
    void delegateChanged();
    void userDataChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    ClickAbleDelegate* liveDelegate() const;

    QPointer<QObject> delegate_;
    QVariant userData_;
};

}  // namespace zantaro::kit
