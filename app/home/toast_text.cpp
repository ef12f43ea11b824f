#include "home/toast_text.h"

#include "shell/base/l10n.h"

#include <QRegularExpression>

namespace zantaro::home {

QString toastText(const QString& errorMessage) {
    if (!errorMessage.contains(QLatin1String("req_proxy_config_error"))) return errorMessage;
    static const QRegularExpression pattern(QStringLiteral("^(.*?)(@status:(\\d{1,})\\|message:(.*?)){0,}$"));
    const auto match = pattern.match(errorMessage);
    // The service's text is there only when the status and message part took
    // part in the match; an empty text says nothing to the user.
    if (match.hasMatch() && match.capturedStart(4) >= 0) {
        const QString message = match.captured(4);
        if (!message.isEmpty()) return message;
    }
    return shell::L10n::Global::somethingWentWrong();
}

}  // namespace zantaro::home
