// Stand-ins for the view models of the screens that live in the main
// window's right-hand pane (proxy list, favourites, Today list). Each carries only what the main window itself touches, so
// the real model replaces it behind the same name without changing the frame.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace zantaro::home {

class ProxyListViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main window model")
    // Set while the list is off screen so that it fetches again when shown.
    Q_PROPERTY(bool onReloadList READ onReloadList WRITE setOnReloadList NOTIFY onReloadListChanged)

public:
    using QObject::QObject;

    bool onReloadList() const { return onReloadList_; }
    void setOnReloadList(bool value) {
        if (onReloadList_ == value) return;
        onReloadList_ = value;
        emit onReloadListChanged();
    }

signals:
    void onReloadListChanged();

private:
    bool onReloadList_ = false;
};

class ProxyFavoriteViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main window model")

public:
    using QObject::QObject;
};

class TodayListViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main window model")

public:
    using QObject::QObject;
};

}  // namespace zantaro::home
