// Stand-ins for the view models of the screens that live in the main
// window's right-hand pane (local API configuration). Each carries only what
// the main window itself touches, so the real model replaces it behind the
// same name without changing the frame.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace zantaro::home {

class APIConfigViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the main window model")

public:
    using QObject::QObject;
};

}  // namespace zantaro::home
