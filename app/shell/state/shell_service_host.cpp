/*
 * Adapts the service client's host interface to the shell: one function-local ShellServiceHost
 * answers device information from AppSetting, passes log, debug and state lines to the console,
 * and maps fallback-text kinds to L10n strings; installServiceHost hands the service client its
 * address.
 */
#include "shell/state/shell_service_host.h"

#include "service/service_host.h"
#include "shell/base/console.h"
#include "shell/base/l10n.h"
#include "shell/settings/app_setting.h"

namespace zantaro::shell {
namespace {

class ShellServiceHost final : public service::ServiceHost {
public:
    QString deviceInfoJson() const override { return AppSetting::shared().deviceInfoJson(); }

    void logLine(const QString& line) const override { console::printLine(line); }
    void debugLine(const QString& line) const override { console::debugLine(line); }
    void logStateLine(const QString& subject, const QString& state, const QString& line) const override {
        console::printState(subject, state, line);
    }

    QString fallbackText(service::FallbackText kind) const override {
        switch (kind) {
            case service::FallbackText::sessionExpired:
                return L10n::Global::sessionExpired();
            case service::FallbackText::somethingWentWrong:
                break;
        }
        // Reached by somethingWentWrong and by any value outside the two named kinds, so every
        // kind gets a text.
        return L10n::Global::somethingWentWrong();
    }
};

}  // namespace

void installServiceHost() {
    // Built on the first call and kept until exit, so the pointer stays valid and later calls
    // install the same object.
    static const ShellServiceHost host;
    service::setServiceHost(&host);
}

}  // namespace zantaro::shell
