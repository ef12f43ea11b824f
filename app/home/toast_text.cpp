/*
 * Turns a core error string into the words a toast shows, sets how long a toast stays, and keeps a
 * toast's messages one per subject. ToastContent stores each message raw and runs toastText over
 * every stored message only when text() is called. As a result, message() and text() list the same
 * messages in the same order. type() reports an error as long as any stored message is one.
 */
#include "home/toast_text.h"

#include "kit/popups/app_alert_type.h"
#include "service/models/core_error_text.h"
#include "shell/base/displayed_text.h"
#include "shell/base/l10n.h"
#include "zantaro/port_words.h"

#include <QStringList>

#include <algorithm>

namespace zantaro::home {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kShortestToast = 5s;
constexpr std::chrono::milliseconds kLongestToast = 20s;
constexpr std::chrono::milliseconds kBeforeReading = 1s;
constexpr int kCharactersReadPerSecond = 15;

}  // namespace

QString toastText(const QString& errorMessage) {
    const auto error = models::CoreErrorText::read(errorMessage.toStdString());
    // Every toast may carry text from outside (the service's words, a
    // reason, a program's name), whole or inside a sentence of ours.
    if (!error.kind) return shell::displayedOutsideText(errorMessage);
    // Any record other than a refused proxy request falls here, and its detail serves as the
    // reason.
    if (error.kind != error_kinds::Kind::ReqProxyConfig) {
        // The core's reason without the record's kind in front, as a sentence.
        QString reason = QString::fromStdString(error.detail);
        // An empty reason has no first character to raise, so it must be caught before the
        // capitalisation below.
        if (reason.isEmpty()) return shell::L10n::Global::somethingWentWrong();
        // A non-empty result means the detail described a refused port, and those words replace
        // the raw reason.
        if (const std::string words = portRefusalInWords(error.detail); !words.empty()) {
            return shell::displayedOutsideText(QString::fromStdString(words));
        }
        // Only the first character is raised; the rest keeps the core's case.
        reason[0] = reason[0].toUpper();
        return shell::displayedOutsideText(reason);
    }
    // An empty text from the service says nothing to the user.
    if (!error.serviceMessage.empty()) return shell::displayedOutsideText(error.serviceMessage);
    return shell::L10n::Global::somethingWentWrong();
}

std::chrono::milliseconds toastLifetime(const QString& text) {
    // Example: 90 characters give 1 s + 90 × 1000 ms / 15 = 7 s, which is kept. 30 characters give
    // 3 s, which is raised to 5 s. 600 characters give 41 s, which is cut to 20 s.
    const std::chrono::milliseconds reading = kBeforeReading + text.size() * 1000ms / kCharactersReadPerSecond;
    return std::clamp(reading, kShortestToast, kLongestToast);
}

// An empty subject on a toast that is not fresh clears everything first, so the erase below then
// finds nothing. Otherwise only the part with the same subject goes, and the new part lands last
// as the newest.
void ToastContent::add(const QString& message, int type, const QString& subject, bool fresh) {
    if (fresh || subject.isEmpty()) parts_.clear();
    std::erase_if(parts_, [&](const Part& part) { return part.subject == subject; });
    parts_.push_back({subject, message, type});
}

QString ToastContent::message() const {
    QStringList lines;
    for (const Part& part : parts_) lines << part.message;
    return lines.join(u'\n');
}

QString ToastContent::text() const {
    QStringList lines;
    for (const Part& part : parts_) lines << toastText(part.message);
    return lines.join(u'\n');
}

int ToastContent::type() const {
    const auto error = static_cast<int>(kit::AppAlertType::Error);
    const bool anyError = std::any_of(parts_.begin(), parts_.end(), [&](const Part& part) { return part.type == error; });
    // With no parts the error type is returned as well.
    if (anyError || parts_.empty()) return error;
    return parts_.back().type;
}

}  // namespace zantaro::home
