// The lowercase hexadecimal MD5 of a text: the file name of a cached reply and
// the only form in which a token may appear in a log line.
#pragma once

#include <string>
#include <string_view>

namespace zantaro::models {

std::string md5Hex(std::string_view text);

}  // namespace zantaro::models
