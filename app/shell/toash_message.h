// The application-wide toast: a short success or error message that any part
// shows by posting "needShowAlert"; the main window puts it in its banner.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace zantaro::shell {

namespace toast {
Q_NAMESPACE
enum class AppAlertType { error, success, info, warning };
Q_ENUM_NS(AppAlertType)
}  // namespace toast

using toast::AppAlertType;

struct ToashMessage {
    Q_GADGET
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(zantaro::shell::toast::AppAlertType type MEMBER type)
    // QML sees enumerators only when they begin with a capital letter; the
    // banner needs just this: success has its own look, every other type the error look.
    Q_PROPERTY(bool success READ isSuccess)

public:
    QString message;
    AppAlertType type = AppAlertType::error;

    bool isSuccess() const { return type == AppAlertType::success; }

    friend bool operator==(const ToashMessage&, const ToashMessage&) = default;
};

// Posts "needShowAlert" with {"msg": ToashMessage}, on the calling thread.
void showToast(const QString& message, AppAlertType type);

}  // namespace zantaro::shell

Q_DECLARE_METATYPE(zantaro::shell::ToashMessage)
