// Why the core says a forward failed, read from the text it sends the
// application: "<kind>@<detail>", the kind one of the core's own names. A
// refusal by the service carries its reply in the detail as
// "status:<code>|message:<text>". Only those fields are read: a number met
// anywhere else (a port, an address) says nothing about the kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zantaro::models {

enum class CoreErrorKind {
    reqProxyConfig,  // the service did not give the proxy's connection data
    createProxy,     // the forward's upstream or listen address is unusable
    bindPort,        // the port could not be listened on
    portWaiting,     // the port is kept for a saved forward that waits for it
    other,           // no kind of the core's: a text of the application's own
};

struct CoreErrorText {
    CoreErrorKind kind = CoreErrorKind::other;
    std::string detail;  // the whole text for a text of no known kind
    // The service's refusal, when the detail is one.
    std::optional<int> serviceStatus;
    std::string serviceMessage;

    static CoreErrorText read(std::string_view text);

    // The service turned the core's tokens down (401 or 403).
    bool refusedTokens() const;
    // The service has no such proxy (404).
    bool proxyNotFound() const;
};

}  // namespace zantaro::models
