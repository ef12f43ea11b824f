// Reading a route's parameters: a field by name, a decimal integer.
#pragma once

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zantaro::testbed {

using Parameters = std::map<std::string, std::string>;

// The field's value, or "" when the request has none.
inline std::string parameter(const Parameters& parameters, const std::string& key) {
    auto it = parameters.find(key);
    return it == parameters.end() ? std::string{} : it->second;
}

// A decimal integer, or none for a text that is not one.
inline std::optional<int64_t> parseInteger(const std::string& text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace zantaro::testbed
