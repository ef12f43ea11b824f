// Form and query encoding of the service's parameter records: key=value pairs
// joined by "&", keys in ascending byte order, keys and values escaped as in a
// URL query (a space becomes "+").
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace zantaro::core::api {

std::string queryEscape(std::string_view text);

// A map keeps its keys in ascending byte order, which is the wire order.
using FormValues = std::map<std::string, std::string>;
std::string encodeForm(const FormValues& values);

}  // namespace zantaro::core::api
