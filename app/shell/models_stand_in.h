// TEMPORARY: the few records of the models library that the packet dispatch
// needs, until that library is on main. Same names and shapes; removed then.
#pragma once

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::models {

// Its values are the only port states used by PortStateUpdateObject.
enum class PortState { free, used, unavailable };

namespace standin {
// An absent or null key leaves the field as it was and still counts as success. A present value of
// the wrong type returns false. A string field needs a string, a bool field a boolean, and any
// other T an integer number.
template <typename T>
bool readField(const nlohmann::json& object, const char* key, std::optional<T>& field) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return true;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!found->is_string()) return false;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!found->is_boolean()) return false;
    } else {
        if (!found->is_number_integer()) return false;
    }
    field = found->get<T>();
    return true;
}
}  // namespace standin

struct ProxyForwardModel {
    std::optional<int64_t> index;
    std::optional<bool> isOnline;

    // Parsing is done without exceptions: bad text gives a discarded value, which is not an array,
    // so the result is an empty list. Items are judged one by one. For example,
    // [{"index":5},{"index":"x"},3] yields one model with index 5.
    static std::vector<ProxyForwardModel> decodeListFromString(std::string_view text) {
        std::vector<ProxyForwardModel> list;
        auto json = nlohmann::json::parse(text, nullptr, false);
        if (!json.is_array()) return list;
        for (const auto& item : json) {
            if (!item.is_object()) continue;
            ProxyForwardModel model;
            if (!standin::readField(item, "index", model.index) ||
                !standin::readField(item, "is_online", model.isOnline))
                continue;
            list.push_back(model);
        }
        return list;
    }
};

struct ConnectProxyModel {
    std::optional<std::string> proxyId, plan, address, originId;
    std::optional<int64_t> index;

    // Unlike the list decoder, one wrongly typed field rejects the whole object. Absent fields
    // stay empty.
    static std::optional<ConnectProxyModel> decodeFromString(std::string_view text) {
        auto json = nlohmann::json::parse(text, nullptr, false);
        if (!json.is_object()) return std::nullopt;
        ConnectProxyModel model;
        if (!standin::readField(json, "proxy_id", model.proxyId) || !standin::readField(json, "plan", model.plan) ||
            !standin::readField(json, "address", model.address) ||
            !standin::readField(json, "origin_id", model.originId) || !standin::readField(json, "index", model.index))
            return std::nullopt;
        return model;
    }
};

struct PortOnLineUpdateObject {
    int64_t port = 0;
    bool isOnline = false;
};

struct PortStateUpdateObject {
    int64_t index = 0;
    PortState state = PortState::used;
    std::string proxyId;
    std::string localAddress;
    std::optional<std::string> originId;
    std::optional<std::string> plan;

    // Only the index is required. The state is always used, and a missing proxy id or address
    // becomes an empty string.
    static std::optional<PortStateUpdateObject> fromUpdate(const ConnectProxyModel& update) {
        if (!update.index) return std::nullopt;
        return PortStateUpdateObject{
            *update.index,   PortState::used, update.proxyId.value_or(""), update.address.value_or(""),
            update.originId, update.plan};
    }
};

struct ProxyError {
    // An index of -1 means the text named no port.
    int64_t index = -1;
    std::string id;
    std::string message;

    // The text before the first colon is the id. For example, "E12:8080:timeout" gives id E12,
    // index 8080 and message "timeout". "E12:timeout" and "E12:8080" keep index -1, with messages
    // "timeout" and "8080".
    static std::optional<ProxyError> fromPacketText(std::string_view text) {
        size_t colon = text.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        ProxyError error;
        error.id = std::string(text.substr(0, colon));
        std::string_view rest = text.substr(colon + 1);
        size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        // The digits count as a port only when a colon follows them. Otherwise they stay part of
        // the message.
        if (digits > 0 && digits < rest.size() && rest[digits] == ':') {
            int64_t port = 0;
            auto [end, failure] = std::from_chars(rest.data(), rest.data() + digits, port);
            // A port too large for int64 makes from_chars fail, so the index stays -1, yet its
            // digits are still removed from the message.
            error.index = failure == std::errc() ? port : -1;
            rest.remove_prefix(digits + 1);
        }
        error.message = std::string(rest);
        return error;
    }
};

}  // namespace zantaro::models
