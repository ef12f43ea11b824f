/*
 * Wraps the toast in a ToashMessage and posts it at once through the shared AppEvents as
 * needShowAlert.
 */
#include "shell/base/toash_message.h"

#include "shell/base/app_events.h"
#include "shell/base/notification_names.h"

namespace zantaro::shell {

void showToast(const QString& message, AppAlertType type, const QString& subject) {
    AppEvents::shared().post(notification::needShowAlert,
                             {{notification::key::msg, QVariant::fromValue(ToashMessage{message, type, subject})}});
}

}  // namespace zantaro::shell
