#include "home/toast_text.h"

#include "service/models/core_error_text.h"
#include "shell/base/l10n.h"

namespace zantaro::home {

QString toastText(const QString& errorMessage) {
    const auto error = models::CoreErrorText::read(errorMessage.toStdString());
    if (error.kind != error_kinds::Kind::ReqProxyConfig) return errorMessage;
    // An empty text from the service says nothing to the user.
    if (!error.serviceMessage.empty()) return QString::fromStdString(error.serviceMessage);
    return shell::L10n::Global::somethingWentWrong();
}

}  // namespace zantaro::home
