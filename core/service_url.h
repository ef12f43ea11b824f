// Which service base URLs the core accepts: https everywhere, plain http only
// towards this machine (a local stand-in of the service), so tokens never
// travel in the clear.
#pragma once

#include <string_view>

namespace zantaro::core {

bool isAllowedServiceUrl(std::string_view url);

}  // namespace zantaro::core
