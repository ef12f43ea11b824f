// The service's reply envelope: {"success", "message", "result"} and, on
// failures, "errors".
#pragma once

#include "testbed/rest/rest_types.h"

#include <nlohmann/json.hpp>

#include <string>

namespace zantaro::testbed {

RestResponse envelopeOk(nlohmann::ordered_json result, std::string message = "OK");
RestResponse envelopeError(int status, const std::string& message);
RestResponse jsonResponse(int status, const nlohmann::ordered_json& body);
// The service's form for failures outside the envelope (404, 409, 5xx):
// {"statusCode", "message", "error"}, "error" naming the status.
RestResponse statusError(int status, const std::string& message);
// An action's reply without data: {"success", "message", "result": ""}.
RestResponse actionReply(int status, bool success, const std::string& message);

}  // namespace zantaro::testbed
