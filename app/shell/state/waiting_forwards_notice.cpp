/*
 * Tells the user once which saved forwards wait for their ports, then follows each told port until
 * it comes back or ends. When none is left, it says which ones came back. tell starts a new round
 * over the given forwards, and back and ended strike a port from that round. Ports never told are
 * ignored, and reset drops the round without a word.
 */
#include "shell/state/waiting_forwards_notice.h"

#include "shell/base/toash_message.h"
#include "zantaro/text_list.h"

#include <algorithm>
#include <string>
#include <utility>

namespace zantaro::shell {

void WaitingForwardsNotice::tell(const std::vector<models::WaitingForwardModel>& waiting) {
    if (waiting.empty()) return;
    // A new notice replaces the round before it, so ports of an earlier notice stop counting.
    told_.clear();
    back_.clear();
    for (const auto& forward : waiting) told_.insert(forward.index);
    const QString named = portsText(waiting);
    const QString text =
        waiting.size() == 1
            ? QStringLiteral("A saved forward waits for its port: %1. It comes back once the port is free.").arg(named)
            : QStringLiteral("Saved forwards wait for their ports: %1. Each comes back once its port is free.")
                  .arg(named);
    // The terminal has the core's line of the restore or of the change, which names them.
    showToast(text, AppAlertType::Error, toast_subject::waitingForwards);
}

void WaitingForwardsNotice::back(int64_t port) {
    // erase yields 0 for a port outside this round or one already reported, and such a port
    // changes nothing.
    if (told_.erase(port) == 0) return;
    back_.push_back(port);
    sayTheEndOnceAllAre();
}

void WaitingForwardsNotice::ended(int64_t port) {
    if (told_.erase(port) == 0) return;
    sayTheEndOnceAllAre();
}

void WaitingForwardsNotice::reset() {
    told_.clear();
    back_.clear();
}

void WaitingForwardsNotice::sayTheEndOnceAllAre() {
    // Speaks only once every told port is back or ended; if all ended, nothing is shown. Example:
    // with 60001 and 60005 told, 60005 coming back and 60001 ending gives "The saved forward on
    // port 60005 is back."
    if (!told_.empty() || back_.empty()) return;
    std::sort(back_.begin(), back_.end());
    const QString text = back_.size() == 1
                             ? QStringLiteral("The saved forward on port %1 is back.").arg(back_.front())
                             : QStringLiteral("The saved forwards are back: %1.")
                                   .arg(QString::fromStdString(portRuns(back_)));
    // Cleared before the toast, so a later call with nothing told stays silent.
    back_.clear();
    showToast(text, AppAlertType::Success, toast_subject::waitingForwards);
}

QString WaitingForwardsNotice::portsText(const std::vector<models::WaitingForwardModel>& waiting) {
    std::vector<std::pair<int64_t, std::string>> causes;
    for (const auto& forward : waiting) causes.emplace_back(forward.index, forward.waitText());
    return QString::fromStdString(portsWithTheirCauses(std::move(causes)));
}

}  // namespace zantaro::shell
