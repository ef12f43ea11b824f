// What the main window needs of the shell beyond its screens: the two hidden
// shortcuts of the upstream protocol flag. (Toasts reach the window through
// the main window's model, which answers "needShowAlert".)
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace zantaro::shell {

class MainWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;

    // Ctrl+Shift+K (on) and Ctrl+Shift+L (off): saved, and handed to the
    // core as the other settings are. The core stores the flag and nothing
    // reads it, so only the toast shows that it happened.
    Q_INVOKABLE void setQuicMode(bool enabled);
};

}  // namespace zantaro::shell
