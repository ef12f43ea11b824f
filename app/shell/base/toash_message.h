// The application-wide toast: a short success or error message that any part
// shows by posting "needShowAlert"; the main window puts it in its banner.
#pragma once

#include "kit/popups/app_alert_type.h"

#include <QMetaType>
#include <QObject>
#include <QString>

namespace zantaro::shell {

// The kit's type, so QML hands a toast's type straight to the alert banner.
using kit::AppAlertType;

struct ToashMessage {
    Q_GADGET
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(zantaro::kit::AppAlert::Type type MEMBER type)

public:
    QString message;
    AppAlertType type = AppAlertType::Error;

    friend bool operator==(const ToashMessage&, const ToashMessage&) = default;
};

// Posts "needShowAlert" with {"msg": ToashMessage}, on the calling thread.
void showToast(const QString& message, AppAlertType type);

}  // namespace zantaro::shell

Q_DECLARE_METATYPE(zantaro::shell::ToashMessage)
