// Random (version 4) UUIDs as 36-character text.
#pragma once

#include <string>

namespace zantaro::core {

std::string newUuid();

}  // namespace zantaro::core
