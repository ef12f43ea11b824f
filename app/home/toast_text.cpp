#include "home/toast_text.h"

#include "service/models/core_error_text.h"
#include "shell/base/displayed_text.h"
#include "shell/base/l10n.h"

#include <algorithm>

namespace zantaro::home {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kShortestToast = 5s;
constexpr std::chrono::milliseconds kLongestToast = 20s;
constexpr std::chrono::milliseconds kBeforeReading = 1s;
constexpr int kCharactersReadPerSecond = 15;

// A socket the core could not have, "listen tcp 127.0.0.1:60001: Address
// already in use; held by nginx (pid 812)", in words as Settings says it:
// "Port 60001 can not be used: held by nginx (pid 812)". Empty for any
// other reason.
QString portRefusalInWords(const QString& reason) {
    static const QString kListen = QStringLiteral("listen tcp ");
    if (!reason.startsWith(kListen)) return {};
    const qsizetype addressEnd = reason.indexOf(QStringLiteral(": "), kListen.size());
    if (addressEnd < 0) return {};
    const QString address = reason.mid(kListen.size(), addressEnd - kListen.size());
    bool isPort = false;
    const int port = address.mid(address.lastIndexOf(u':') + 1).toInt(&isPort);
    if (!isPort) return {};
    // The holder where the core learnt it, else the system's word for the refusal.
    QString why = reason.mid(addressEnd + 2);
    if (const qsizetype cause = why.indexOf(QStringLiteral("; ")); cause >= 0) why = why.mid(cause + 2);
    if (!why.isEmpty()) why[0] = why[0].toLower();
    return QStringLiteral("Port %1 can not be used: %2").arg(port).arg(why);
}

}  // namespace

QString toastText(const QString& errorMessage) {
    const auto error = models::CoreErrorText::read(errorMessage.toStdString());
    // Every toast may carry text from outside (the service's words, a
    // reason, a program's name), whole or inside a sentence of ours.
    if (!error.kind) return shell::displayedOutsideText(errorMessage);
    if (error.kind != error_kinds::Kind::ReqProxyConfig) {
        // The core's reason without the record's kind in front, as a sentence.
        QString reason = QString::fromStdString(error.detail);
        if (reason.isEmpty()) return shell::L10n::Global::somethingWentWrong();
        if (const QString words = portRefusalInWords(reason); !words.isEmpty()) {
            return shell::displayedOutsideText(words);
        }
        reason[0] = reason[0].toUpper();
        return shell::displayedOutsideText(reason);
    }
    // An empty text from the service says nothing to the user.
    if (!error.serviceMessage.empty()) return shell::displayedOutsideText(error.serviceMessage);
    return shell::L10n::Global::somethingWentWrong();
}

std::chrono::milliseconds toastLifetime(const QString& text) {
    const std::chrono::milliseconds reading = kBeforeReading + text.size() * 1000ms / kCharactersReadPerSecond;
    return std::clamp(reading, kShortestToast, kLongestToast);
}

}  // namespace zantaro::home
