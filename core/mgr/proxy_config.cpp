/*
 * Turns forward records to and from JSON text. One field table, visitFields, drives both
 * directions: toJson writes each member under its key in table order, and the decoder reads each
 * key back through the readMember overload that matches the member's type. encodeProxyConfigs
 * writes null for an empty list. decodeProxyConfigList keeps every record it can read and names
 * each one it cannot, while decodeProxyConfigs turns any such rejection into failure of the whole
 * list. scramble is a repeating XOR over the bytes.
 */
#include "proxy_config.h"

#include <nlohmann/json.hpp>

namespace zantaro::core {
namespace {

using ordered_json = nlohmann::ordered_json;

// The field table: JSON key and member, in the order the record is written.
template <typename Record, typename Visitor>
void visitFields(Record& c, Visitor&& visit) {
    // ordered_json keeps insertion order, so this order is the key order of the written text; a
    // new member must be a string, int64_t or bool, the types readMember accepts.
    visit("proxy_id", c.ProxyId);
    visit("plan", c.Plan);
    visit("country_code", c.CountryCode);
    visit("username", c.Username);
    visit("password", c.Password);
    visit("address", c.Address);
    visit("proxy_url", c.ProxyURL);
    visit("binding_type", c.BindingType);
    visit("index", c.Index);
    visit("client_country_code", c.ClientCountryCode);
    visit("is_online", c.IsOnline);
    visit("city", c.City);
    visit("public_ip", c.PublicIp);
    visit("origin_id", c.OriginProxyId);
    visit("server_id", c.ServerId);
    visit("last_refresh", c.LastAutoRefresh);
    visit("count_refresh", c.CountAutoRefresh);
    visit("prepare_start_date", c.PrepareStartDate);
}

ordered_json toJson(const ProxyConfig& config) {
    ordered_json object = ordered_json::object();
    visitFields(config, [&](const char* key, const auto& value) { object[key] = value; });
    return object;
}

// An absent or null key leaves `out` untouched, so the member keeps its ProxyConfig default; only
// a present value of another JSON type fails.
bool readMember(const ordered_json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool readMember(const ordered_json& object, const char* key, int64_t& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    // A float such as 3.0 or a quoted "3" is not an integer here, so it rejects the record.
    if (!it->is_number_integer()) return false;
    out = it->get<int64_t>();
    return true;
}

bool readMember(const ordered_json& object, const char* key, bool& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

// Texts from outside may hold invalid UTF-8; they are written with U+FFFD in
// place of the bad bytes instead of failing the whole encoding.
std::string dump(const ordered_json& value) {
    // An indent of -1 gives compact output, and ensure_ascii false leaves non-ASCII text as raw
    // UTF-8 instead of escapes.
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

std::string encodeProxyConfig(const ProxyConfig& config) {
    return dump(toJson(config));
}

std::string encodeProxyConfigs(const std::vector<ProxyConfig>& configs) {
    // The empty list and the literal null read back alike: decodeProxyConfigList turns null into
    // an empty list.
    if (configs.empty()) return "null";
    ordered_json array = ordered_json::array();
    for (const auto& config : configs) array.push_back(toJson(config));
    return dump(array);
}

std::optional<DecodedConfigs> decodeProxyConfigList(const std::string& json) {
    // Exceptions are off, so malformed text comes back as a discarded value instead of throwing.
    auto parsed = ordered_json::parse(json, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    DecodedConfigs decoded;
    if (parsed.is_null()) return decoded;
    if (!parsed.is_array()) return std::nullopt;
    for (size_t position = 0; position < parsed.size(); ++position) {
        const auto& item = parsed[position];
        // A null entry becomes a record of all defaults, not a rejection.
        if (item.is_null()) {
            decoded.records.emplace_back();
            continue;
        }
        // Positions count from 1: the array's third element is named "record 3: ".
        const std::string where = "record " + std::to_string(position + 1) + ": ";
        if (!item.is_object()) {
            decoded.rejected.push_back(where + "not an object");
            continue;
        }
        ProxyConfig config;
        const char* badKey = nullptr;
        visitFields(config, [&](const char* key, auto& member) {
            // The check short-circuits, so once one key is bad no later member is read and only
            // that first key is named.
            if (badKey == nullptr && !readMember(item, key, member)) badKey = key;
        });
        if (badKey != nullptr) {
            decoded.rejected.push_back(where + "\"" + badKey + "\" has the wrong type");
            continue;
        }
        decoded.records.push_back(std::move(config));
    }
    return decoded;
}

std::optional<std::vector<ProxyConfig>> decodeProxyConfigs(const std::string& json) {
    auto decoded = decodeProxyConfigList(json);
    if (!decoded || !decoded->rejected.empty()) return std::nullopt;
    return std::move(decoded->records);
}

std::string scramble(std::string_view bytes, std::string_view key) {
    std::string out(bytes);
    if (key.empty()) return out;
    // Starting at 1 leaves byte 0 as it was; byte i uses key[i % key.size()], so with a 4-byte key
    // byte 5 uses key[1].
    for (size_t i = 1; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
    return out;
}

}  // namespace zantaro::core
