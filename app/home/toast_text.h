// The text a toast shows. A refused proxy request arrives from the core as
// "req_proxy_config_error@status:<code>|message:<text>": the toast shows only
// the service's text, or the generic apology when there is none.
#pragma once

#include <QString>

namespace zantaro::home {

QString toastText(const QString& errorMessage);

}  // namespace zantaro::home
