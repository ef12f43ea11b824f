/*
 * Looks up headers without regard to letter case, and merges query fields and form-body fields
 * into one map.
 */
#include "testbed/rest/rest_types.h"

#include "testbed/wire/form.h"

#include <algorithm>
#include <cctype>

namespace zantaro::testbed {
namespace {

// Folds ASCII case with tolower on unsigned bytes after the lengths match, so "content-type"
// matches "Content-Type".
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string RestRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return {};
}

bool RestRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& entry) { return sameName(entry.first, name); });
}

std::map<std::string, std::string> RestRequest::parameters() const {
    auto fields = wire::parseForm(query);
    // Leading whitespace is skipped, so a body like "  {...}" still counts as JSON and adds no
    // fields.
    std::string_view trimmed = body;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
    bool looksLikeJson = !trimmed.empty() && (trimmed.front() == '{' || trimmed.front() == '[');
    if (!body.empty() && !looksLikeJson) {
        // Body fields overwrite query fields of the same name: the query "a=1&b=2" with the body
        // "b=3" gives a=1 and b=3.
        for (auto& [key, value] : wire::parseForm(body)) fields[key] = std::move(value);
    }
    return fields;
}

}  // namespace zantaro::testbed
