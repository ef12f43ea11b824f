// Base64 decoding with the standard alphabet and padding (RFC 4648 §4), as
// Basic credentials carry it.
#pragma once

#include "zantaro/expected.h"

#include <string>
#include <string_view>

namespace zantaro::core {

// The decoded bytes, or "illegal base64 data at input byte <n>" naming the
// first byte that cannot be part of a padded standard encoding.
Expected<std::string, std::string> decodeBase64(std::string_view text);

}  // namespace zantaro::core
