// The application-wide toast: a short success or error message that any part
// shows by posting "needShowAlert"; the main window puts it in its banner.
// A message about one of the things that wait (the local API's port, the
// saved forwards' ports) names its subject: it replaces what its subject said
// before (a wait's end, the wait), and shows beside what another subject says.
#pragma once

#include "kit/popups/app_alert_type.h"

#include <QMetaType>
#include <QObject>
#include <QString>

namespace zantaro::shell {

// The kit's type, so QML hands a toast's type straight to the alert banner.
using kit::AppAlertType;

// The subjects a toast may name.
namespace toast_subject {
inline constexpr const char* localApi = "localApi";
inline constexpr const char* waitingForwards = "waitingForwards";
}  // namespace toast_subject

struct ToashMessage {
    Q_GADGET
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(zantaro::kit::AppAlert::Type type MEMBER type)
    Q_PROPERTY(QString subject MEMBER subject)

public:
    QString message;
    AppAlertType type = AppAlertType::Error;
    QString subject;  // empty: it replaces whatever shows

    friend bool operator==(const ToashMessage&, const ToashMessage&) = default;
};

// Posts "needShowAlert" with {"msg": ToashMessage}, on the calling thread.
void showToast(const QString& message, AppAlertType type, const QString& subject = {});

}  // namespace zantaro::shell

Q_DECLARE_METATYPE(zantaro::shell::ToashMessage)
