// Why the core says a forward failed, read from the text it sends the
// application: "<kind>@<detail>", the kind one of the core's own names. A
// refusal by the service carries its reply in the detail as
// "status:<code>|message:<text>", read by the decoder the core's local API
// uses too (zantaro/service_refusal.h). Only those fields are read: a number
// met anywhere else (a port, an address) says nothing about the kind.
#pragma once

#include "zantaro/error_kinds.h"

#include <optional>
#include <string>
#include <string_view>

namespace zantaro::models {

struct CoreErrorText {
    // None for a text of the application's own.
    std::optional<error_kinds::Kind> kind;
    std::string detail;  // the whole text for a text of no known kind
    // The service's refusal, when the detail is one.
    std::optional<int> serviceStatus;
    std::string serviceMessage;  // whole, colons included

    static CoreErrorText read(std::string_view text);

    // The service turned the core's tokens down (401 or 403).
    bool refusedTokens() const;
    // The service has no such proxy (404).
    bool proxyNotFound() const;
};

}  // namespace zantaro::models
