/*
 * Decodes the local API's query strings into a map from key to value, and reads those values as
 * text or as numbers. Query::parse splits the string at each '&' and unescapes each key and value
 * with queryUnescape. If a key repeats, the map keeps its first value. Query::number reads a value
 * with decimalNumber.
 */
#include "api_server/query.h"

#include "utils/host_port.h"

#include <algorithm>
#include <limits>

namespace zantaro::core::api_server {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool queryUnescape(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // A '%' needs two more characters after it. A trailing "%4" fails the whole text
            // instead of being kept as written.
            if (i + 2 >= text.size()) return false;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return false;
            // For example, "%2F" gives 2*16+15 = 47, which is '/'.
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return true;
}

Query Query::parse(std::string_view query) {
    Query parsed;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // This drops empty pairs (as in "a&&b") and any pair holding ';'. A pair whose key or
        // value fails to unescape is dropped further down.
        if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
        const size_t equals = pair.find('=');
        std::string key, value;
        if (!queryUnescape(pair.substr(0, equals), key)) continue;
        if (equals != std::string_view::npos && !queryUnescape(pair.substr(equals + 1), value)) continue;
        parsed.values_.emplace(std::move(key), std::move(value));  // the first value wins
    }
    return parsed;
}

std::string Query::get(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? std::string() : it->second;
}

std::optional<int64_t> decimalNumber(std::string_view text) {
    if (const auto value = parseDecimal(text)) return *value;
    // When parseDecimal gives nothing, an optional sign followed only by digits counts as too
    // large. For example, "-99999999999999999999" becomes the int64 minimum. A lone "-" or "+"
    // gives none.
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (negative || text.front() == '+')) text.remove_prefix(1);
    const bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return std::nullopt;
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

std::optional<int64_t> Query::number(const std::string& key) const {
    return decimalNumber(get(key));
}

}  // namespace zantaro::core::api_server
