// Query strings of the local API: percent-decoding, "+" as a space, the first
// value of a repeated key wins, a key without "=" is present with an empty value.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace zantaro::core::api_server {

class Query {
public:
    static Query parse(std::string_view query);

    bool has(const std::string& key) const { return values_.count(key) != 0; }
    // The value, or "" for an absent key.
    std::string get(const std::string& key) const;
    // The value as a decimal integer; absent, empty or not a number gives 0.
    int64_t number(const std::string& key) const;

private:
    std::map<std::string, std::string> values_;
};

// A decimal integer with an optional sign; anything else, or a number beyond
// 64 bits, gives 0.
int64_t decimalNumber(std::string_view text);

// Percent-decoding with "+" as a space; nothing when an escape is malformed.
bool queryUnescape(std::string_view text, std::string& out);

}  // namespace zantaro::core::api_server
