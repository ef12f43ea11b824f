/*
 * Builds the testbed's JSON replies in the service's shapes. jsonResponse serializes any body, and
 * the other helpers fill in the success envelope, the error envelope, the bare status form or an
 * action reply before handing it to jsonResponse, so every reply gets application/json and compact
 * text.
 */
#include "testbed/rest/envelope.h"

namespace zantaro::testbed {

// An indent of -1 gives single-line output with no spaces between tokens.
RestResponse jsonResponse(int status, const nlohmann::ordered_json& body) {
    // Clients put any bytes they like into host names and logins; the
    // control API keeps answering, with U+FFFD where a byte is not UTF-8.
    return RestResponse{status, "application/json",
                        body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
}

RestResponse envelopeOk(nlohmann::ordered_json result, std::string message) {
    nlohmann::ordered_json body;
    body["success"] = true;
    body["message"] = std::move(message);
    body["result"] = std::move(result);
    return jsonResponse(200, body);
}

// The message appears twice, as "message" and as the only element of "errors", while "result" is
// null.
RestResponse envelopeError(int status, const std::string& message) {
    nlohmann::ordered_json body;
    body["success"] = false;
    body["message"] = message;
    body["result"] = nullptr;
    body["errors"] = nlohmann::ordered_json::array({message});
    return jsonResponse(status, body);
}

// Statuses not listed here, such as 502, keep "Error" as their name.
RestResponse statusError(int status, const std::string& message) {
    const char* name = "Error";
    switch (status) {
        case 400:
            name = "Bad Request";
            break;
        case 401:
            name = "Unauthorized";
            break;
        case 403:
            name = "Forbidden";
            break;
        case 404:
            name = "Not Found";
            break;
        case 409:
            name = "Conflict";
            break;
        case 500:
            name = "Internal Server Error";
            break;
        case 503:
            name = "Service Unavailable";
            break;
        default:
            break;
    }
    nlohmann::ordered_json body;
    body["statusCode"] = status;
    body["message"] = message;
    body["error"] = name;
    return jsonResponse(status, body);
}

// "result" is an empty string here, where envelopeOk carries data and envelopeError gives null.
RestResponse actionReply(int status, bool success, const std::string& message) {
    nlohmann::ordered_json body;
    body["success"] = success;
    body["message"] = message;
    body["result"] = "";
    return jsonResponse(status, body);
}

}  // namespace zantaro::testbed
