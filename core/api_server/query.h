// Query strings of the local API: percent-decoding, "+" as a space, the first
// value of a repeated key wins, a key without "=" is present with an empty value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zantaro::core::api_server {

class Query {
public:
    static Query parse(std::string_view query);

    bool has(const std::string& key) const { return values_.count(key) != 0; }
    // The value, or "" for an absent key.
    std::string get(const std::string& key) const;
    // The value as a decimal number (see `decimalNumber`); none when absent,
    // empty or not a number.
    std::optional<int64_t> number(const std::string& key) const;

private:
    std::map<std::string, std::string> values_;
};

// A decimal integer with an optional sign; none for anything else. One that
// does not fit in 64 bits saturates, so it stays past (or below) every bound
// it is judged by and is never read as another number.
std::optional<int64_t> decimalNumber(std::string_view text);

// Percent-decoding with "+" as a space; nothing when an escape is malformed.
bool queryUnescape(std::string_view text, std::string& out);

}  // namespace zantaro::core::api_server
