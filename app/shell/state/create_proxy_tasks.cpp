#include "shell/state/create_proxy_tasks.h"

#include "service/models/core_error_text.h"
#include "shell/base/l10n.h"

namespace zantaro::shell {

QString CreateProxyTasks::expiredText() {
    return L10n::Global::somethingWentWrong();
}

const QString& CreateProxyTasks::offlineText() {
    static const QString text = QStringLiteral("This proxy is offline, please choose another proxy");
    return text;
}

QString CreateProxyTasks::errorTextFor(const QString& message) {
    // The service did not give the proxy's connection data because it has no
    // such proxy online.
    if (models::CoreErrorText::read(message.toStdString()).proxyNotFound()) return offlineText();
    return message;
}

void CreateProxyTasks::add(const QString& key, CreateProxyTaskModel task) {
    Entry entry;
    entry.task = std::move(task);
    tasks_[key] = std::move(entry);
}

uint64_t CreateProxyTasks::attemptOf(const QString& key) const {
    auto found = tasks_.find(key);
    return found == tasks_.end() ? 0 : found->second.attempt;
}

void CreateProxyTasks::portBound(const QString& proxyId, const QString& localAddress) {
    auto found = tasks_.find(proxyId);
    if (found == tasks_.end()) return;
    if (isList(found->second)) {
        found->second.task.progress(std::nullopt, localAddress);
        return;
    }
    complete(proxyId, std::nullopt, localAddress);
}

void CreateProxyTasks::listCompleted(const QString& key) {
    auto found = tasks_.find(key);
    if (found == tasks_.end()) return;
    Entry& entry = found->second;
    if (!isList(entry)) return complete(key, std::nullopt, key);
    // The end of an attempt refused for its tokens: the next attempt's end counts.
    if (entry.awaitingRenewal) return;
    entry.ended = true;
    finishList(key);
}

void CreateProxyTasks::listResult(const QString& key, uint64_t attempt, bool boundAny) {
    auto found = tasks_.find(key);
    if (found == tasks_.end()) return;
    Entry& entry = found->second;
    if (entry.attempt != attempt || entry.awaitingRenewal) return;
    entry.boundAny = boundAny;
    finishList(key);
}

// Waits for both the core's answer (did it bind anything) and the list's end,
// which the core sends after the errors of the list, so the failure can carry
// the last of them.
void CreateProxyTasks::finishList(const QString& key) {
    const Entry& entry = tasks_.at(key);
    if (!entry.boundAny || !entry.ended) return;
    if (*entry.boundAny) return complete(key, std::nullopt, key);
    const QString error = entry.lastError ? errorTextFor(*entry.lastError) : expiredText();
    complete(key, error, key);
}

void CreateProxyTasks::failed(const QString& key, const QString& message, const QString& localAddress) {
    auto found = tasks_.find(key);
    if (found == tasks_.end()) return;
    Entry& entry = found->second;
    if (isList(entry)) {
        entry.lastError = message;
        entry.task.progress(message, localAddress);
        return;
    }
    complete(key, errorTextFor(message), localAddress);
}

bool CreateProxyTasks::awaitRenewal(const QString& key) {
    auto found = tasks_.find(key);
    if (found == tasks_.end()) return true;  // the core's tokens are renewed all the same
    if (found->second.awaitingRenewal) return false;
    found->second.awaitingRenewal = true;
    return true;
}

void CreateProxyTasks::renewalEnded(const QString& key, bool renewed) {
    auto found = tasks_.find(key);
    if (found == tasks_.end()) return;
    Entry& entry = found->second;
    entry.awaitingRenewal = false;
    if (!renewed) return;  // left to expire
    ++entry.attempt;
    entry.boundAny.reset();
    entry.ended = false;
    entry.lastError.reset();
    if (entry.task.retry) entry.task.retry();
}

void CreateProxyTasks::sweep(int64_t now) {
    std::vector<QString> expired;
    for (const auto& [key, entry] : tasks_) {
        if (entry.task.expiredTime < now) expired.push_back(key);
    }
    for (const auto& key : expired) {
        auto found = tasks_.find(key);
        // An earlier completion may have replaced or ended it.
        if (found == tasks_.end() || found->second.task.expiredTime >= now) continue;
        const QString fallback = found->second.task.fallback;
        complete(key, expiredText(), fallback);
    }
}

void CreateProxyTasks::complete(const QString& key, std::optional<QString> error, std::optional<QString> value) {
    auto node = tasks_.extract(key);
    if (node.empty()) return;
    if (auto& callback = node.mapped().task.callback) callback(std::move(error), std::move(value));
}

}  // namespace zantaro::shell
