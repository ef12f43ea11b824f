// The reply builders of the local API. Each builds the whole reply for one
// reply mode and returns it as it is sent; the same record goes into the
// request history. Mode "2" is JSON, every other mode plain text. Text from
// outside in a reply is written out as the logs write it (log_text.h).
#pragma once

#include "api_client/service_records.h"
#include "mgr/proxy_config.h"
#include "mgr/waiting_forward.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zantaro::core::api_server {

inline constexpr const char* kTextType = "text/plain; charset=utf-8";
inline constexpr const char* kJsonType = "application/json; charset=utf-8";

// The reply exactly as sent.
struct LogRequestResponse {
    int64_t StatusCode = 200;
    std::string Body;
    std::string ContentType;
};

inline constexpr const char* kSuccess = "Success";
inline constexpr const char* kInvalidArgument = "Invalid Argument";
inline constexpr const char* kFailed = "Failed";
inline constexpr const char* kSomePortError = "Some port error";
inline constexpr const char* kTooManyExtractions =
    "The number of extractions is too large, exceeding the set port range";
inline constexpr const char* kTooFewExtractions = "The number of extractions is too small, it must be at least 1";
inline constexpr const char* kBadReplyMode = "The t parameter is entered incorrectly, please enter 1 or 2";
inline constexpr const char* kTryAgain = "Error, please try again";
inline constexpr const char* kForbidden = "Forbidden";
inline constexpr const char* kBadRequest = "Bad Request";

bool isJsonMode(const std::string& t);

// Whether a reply with this status is final (200-599) and may carry a body
// (so neither 204 nor 304).
bool carriesBody(int64_t status);

// A message with a status; in text the message and a line end. A refusal by
// the service (zantaro/service_refusal.h) becomes the service's status and
// its whole message (a status that cannot carry a message, outside 200-599
// or 204 and 304, leaves `code`, as a 200 does for a `code` that is not
// 200), and 402 when it says the balance is spent.
LogRequestResponse responseMessage(const std::string& t, std::string message, int64_t code);

// A refusal or failure with the reason behind it: the text mode's first line
// and the JSON "message" are `message` as ever; the reason follows on a line
// of its own, or as "reason".
LogRequestResponse responseFailure(const std::string& t, const std::string& message, int64_t code,
                                   const std::string& reason);

// The bound endpoints. Text has one endpoint a line and nothing else, so a
// script reads it line by line. `message` says what was left undone when
// not all that was asked for was bound; only the JSON "message" carries it
// (and the request history, which the caller writes).
LogRequestResponse responseResultPorts(const std::string& t, const std::vector<std::string>& lines,
                                       const std::string& message = kSuccess);

// Every forward with its online state, and every saved forward that waits
// for its port, all in port order (both lists come in port order). A
// waiting forward reads "offline" in text; in JSON its entry also carries
// "waiting": true and "holder", who holds its port ("" when unknown).
LogRequestResponse responsePortStatus(const std::string& t, const std::vector<ProxyConfig>& configs,
                                      const std::vector<WaitingForward>& waiting = {});

// One entry per tested port, in text a port a line ("60000 online"); a port
// of `unforwarded` had no forward to test: "60001 not forwarded" in text, and
// in JSON its entry adds "forwarded": false. `message` as for
// `responseResultPorts`.
LogRequestResponse responseTestResult(const std::string& t, const std::map<int64_t, bool>& results,
                                      const std::string& message = kSuccess, const std::set<int64_t>& unforwarded = {});

// Today-list items with the address of the forward that carries each, found
// by the item's id among the forwards' origin ids.
LogRequestResponse responseProxyIds(const std::string& t, const std::vector<api::ProxyItem>& items,
                                    const std::map<std::string, ProxyConfig>& forwardsByOrigin);

}  // namespace zantaro::core::api_server
