#include "api_server/replies.h"

#include "log_text.h"
#include "zantaro/service_refusal.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string_view>

namespace zantaro::core::api_server {
namespace {

using ordered_json = nlohmann::ordered_json;

// Text from outside (the service's message, its proxies' fields, a refusal's
// reason) reaches a script's terminal as the logs write it: in JSON each
// character a log line writes out stands as its \u escape, in text as the
// log's own escape, so nothing of it drives the terminal, forges a line or
// hides and reorders what follows.
std::string dump(const ordered_json& value) {
    return platform::escapedJsonForLog(value.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

void appendLine(std::string& body, std::string_view text) {
    platform::appendEscapedForLog(body, text);
    body += '\n';
}

std::string textLines(std::initializer_list<std::string_view> texts) {
    std::string body;
    for (const std::string_view text : texts) appendLine(body, text);
    return body;
}

LogRequestResponse reply(const std::string& t, int64_t status, std::string body) {
    return {status, std::move(body), isJsonMode(t) ? kJsonType : kTextType};
}

// {"error":false,"message":"Success","data":[...]} with an empty list as null.
std::string successWithData(ordered_json data, const std::string& message = kSuccess) {
    ordered_json envelope;
    envelope["error"] = false;
    envelope["message"] = message;
    envelope["data"] = data.empty() ? ordered_json(nullptr) : std::move(data);
    return dump(envelope);
}

}  // namespace

bool isJsonMode(const std::string& t) {
    return t == "2";
}

bool carriesBody(int64_t status) {
    return status >= 200 && status <= 599 && status != 204 && status != 304;
}

LogRequestResponse responseMessage(const std::string& t, std::string message, int64_t code) {
    int64_t status = code;
    if (auto refusal = service_refusal::decode(message)) {
        // A service status a reply with a message cannot have leaves the caller's.
        if (!(refusal->status == 200 && code != 200) && carriesBody(refusal->status)) status = refusal->status;
        message = std::move(refusal->message);
    }
    // A spent balance is 402 however it reached here: a script tells it from
    // any other refusal by the status alone.
    if (service_refusal::saysBalanceIsSpent(message)) status = 402;
    if (!isJsonMode(t)) return reply(t, status, textLines({message}));
    ordered_json envelope;
    envelope["error"] = status != 200;
    envelope["message"] = message;
    return reply(t, status, dump(envelope));
}

LogRequestResponse responseFailure(const std::string& t, const std::string& message, int64_t code,
                                   const std::string& reason) {
    if (!isJsonMode(t)) return reply(t, code, textLines({message, reason}));
    ordered_json envelope;
    envelope["error"] = true;
    envelope["message"] = message;
    envelope["reason"] = reason;
    return reply(t, code, dump(envelope));
}

LogRequestResponse responseResultPorts(const std::string& t, const std::vector<std::string>& lines,
                                       const std::string& message) {
    if (isJsonMode(t)) return reply(t, 200, successWithData(ordered_json(lines), message));
    // An address a line, every line ended, and nothing else: a shell's
    // "while read" gets each address and only addresses.
    std::string body;
    for (const auto& line : lines) appendLine(body, line);
    return reply(t, 200, body);
}

LogRequestResponse responsePortStatus(const std::string& t, const std::vector<ProxyConfig>& configs,
                                      const std::vector<WaitingForward>& waiting) {
    // Both lists come in port order: they are merged as they are walked.
    size_t next = 0;
    size_t nextWaiting = 0;
    auto visit = [&](auto&& forward, auto&& waits) {
        while (next < configs.size() || nextWaiting < waiting.size()) {
            if (nextWaiting == waiting.size() ||
                (next < configs.size() && configs[next].Index <= waiting[nextWaiting].record.Index)) {
                forward(configs[next++]);
            } else {
                waits(waiting[nextWaiting++]);
            }
        }
    };
    if (isJsonMode(t)) {
        ordered_json data = ordered_json::array();
        auto entry = [&](const ProxyConfig& c, bool online) -> ordered_json& {
            ordered_json info;
            info["address"] = c.Address;
            info["city"] = c.City;
            info["public_ip"] = c.PublicIp;
            info["online"] = online;
            data.push_back(std::move(info));
            return data.back();
        };
        visit([&](const ProxyConfig& c) { entry(c, c.IsOnline); },
              [&](const WaitingForward& w) {
                  ordered_json& info = entry(w.record, false);
                  info["waiting"] = true;
                  info["holder"] = w.holder;
                  if (!w.why.empty()) info["why"] = w.why;
              });
        return reply(t, 200, successWithData(std::move(data)));
    }
    std::string body;
    visit([&](const ProxyConfig& c) { appendLine(body, c.Address + (c.IsOnline ? " online" : " offline")); },
          [&](const WaitingForward& w) { appendLine(body, w.record.Address + " offline"); });
    return reply(t, 200, body);
}

LogRequestResponse responseTestResult(const std::string& t, const std::map<int64_t, bool>& results,
                                      const std::string& message, const std::set<int64_t>& unforwarded) {
    if (isJsonMode(t)) {
        ordered_json data = ordered_json::array();
        for (const auto& [port, online] : results) {
            ordered_json info;
            info["port"] = port;
            info["online"] = online;
            if (unforwarded.contains(port)) info["forwarded"] = false;
            data.push_back(std::move(info));
        }
        return reply(t, 200, successWithData(std::move(data), message));
    }
    std::string body;
    for (const auto& [port, online] : results) {
        body += std::to_string(port);
        body += unforwarded.contains(port) ? " not forwarded\n" : online ? " online\n" : " offline\n";
    }
    return reply(t, 200, body);
}

LogRequestResponse responseProxyIds(const std::string& t, const std::vector<api::ProxyItem>& items,
                                    const std::map<std::string, ProxyConfig>& forwardsByOrigin) {
    auto bindingOf = [&](const std::string& id) -> const ProxyConfig* {
        auto it = forwardsByOrigin.find(id);
        return it == forwardsByOrigin.end() ? nullptr : &it->second;
    };
    if (isJsonMode(t)) {
        ordered_json data = ordered_json::array();
        for (const auto& item : items) {
            ordered_json info;
            info["id"] = item.Id;
            info["city"] = item.City;
            info["ip"] = item.Ip;
            info["country_code"] = item.CountryCode;
            info["is_online"] = true;
            const ProxyConfig* forward = bindingOf(item.Id);
            info["binding"] = forward ? ordered_json(forward->Address) : ordered_json(nullptr);
            data.push_back(std::move(info));
        }
        return reply(t, 200, successWithData(std::move(data)));
    }
    std::string body;
    for (const auto& item : items) {
        if (const ProxyConfig* forward = bindingOf(item.Id)) {
            appendLine(body, item.Id + " " + item.Ip + " " + item.CountryCode + " " + forward->Address);
        }
    }
    return reply(t, 200, body);
}

}  // namespace zantaro::core::api_server
