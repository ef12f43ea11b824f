// application/x-www-form-urlencoded text, as a query or a request body.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace zantaro::testbed::wire {

// "a=1&b=x+y" -> {a: "1", b: "x y"}. A key given twice keeps its last value;
// a malformed %-escape is kept as written.
std::map<std::string, std::string> parseForm(std::string_view text);

std::string percentDecode(std::string_view text);

// Keys in ascending order, values percent-encoded, space as "+".
std::string encodeForm(const std::map<std::string, std::string>& fields);

}  // namespace zantaro::testbed::wire
