// What the main window needs of the shell: the toasts to show in its alert
// banner and the two hidden shortcuts of the upstream protocol flag.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace zantaro::shell {

class MainWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit MainWindowModel(QObject* parent = nullptr);

    // Ctrl+Shift+K (on) and Ctrl+Shift+L (off): the core stores the flag and
    // nothing reads it, so only the toast shows that it happened.
    Q_INVOKABLE void setQuicMode(bool enabled);

signals:
    // A "needShowAlert" that carries a toast; `type` is a kit AppAlertType.
    void toast(const QString& message, int type);
};

}  // namespace zantaro::shell
