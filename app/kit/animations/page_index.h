// The carousel's current page as a value the view turns from C++. A write
// from QML would drop the caller's binding on the page (a slider that follows
// its model would stop following after the first swipe); a turn made here
// leaves that binding in place, as a button's own click leaves a binding on
// its checked state.
#pragma once

#include "kit/base/assign_if_changed.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace zantaro::kit {

class PageIndex : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)

public:
    explicit PageIndex(QObject* parent = nullptr) : QObject(parent) {}

    int value() const { return value_; }
    void setValue(int value) {
        if (kit::assignIfChanged(value_, value)) emit valueChanged();
    }
    // The view's own turn (a swipe): the caller's binding stays.
    Q_INVOKABLE void turnTo(int value) { setValue(value); }

signals:
    void valueChanged();

private:
    int value_ = 0;
};

}  // namespace zantaro::kit
