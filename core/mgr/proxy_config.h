// The record of one forwarded port, as the registry keeps it, the data file
// saves it and the application reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::core {

// No automatic refresh within this time after a forward was made, restored or
// refreshed (a record's PrepareStartDate).
inline constexpr int64_t kRefreshQuietMs = 10'000;

struct ProxyConfig {
    std::string ProxyId;
    std::string Plan;
    std::string CountryCode;
    std::string Username;
    std::string Password;
    std::string Address;
    std::string ProxyURL;
    std::string BindingType;
    int64_t Index = 0;
    std::string ClientCountryCode;
    bool IsOnline = false;
    std::string City;
    std::string PublicIp;
    std::string OriginProxyId;
    std::string ServerId;
    int64_t LastAutoRefresh = 0;
    int64_t CountAutoRefresh = 0;
    int64_t PrepareStartDate = 0;

    bool operator==(const ProxyConfig&) const = default;
};

// One record: a JSON object with all 18 keys in field order, no white space.
std::string encodeProxyConfig(const ProxyConfig& config);

// A list of records: a JSON array, or the literal null when there is none.
std::string encodeProxyConfigs(const std::vector<ProxyConfig>& configs);

// A JSON list of records read one record at a time.
struct DecodedConfigs {
    std::vector<ProxyConfig> records;   // the records that could be read, in list order
    std::vector<std::string> rejected;  // why each other one could not, as: record 2: "index" has the wrong type
};

// Reads a JSON list of records (null gives an empty list). Absent members keep
// their defaults; a record with a member of another type is left out and
// named in `rejected`. Nothing when the text is not a JSON list at all.
std::optional<DecodedConfigs> decodeProxyConfigList(const std::string& json);

// The same, all or nothing: one record that cannot be read fails the list.
std::optional<std::vector<ProxyConfig>> decodeProxyConfigs(const std::string& json);

// The data file's scramble: every byte but the first XORed with the key,
// repeated. It is its own inverse.
std::string scramble(std::string_view bytes, std::string_view key);

}  // namespace zantaro::core
