#include "testbed/rest/envelope.h"

namespace zantaro::testbed {

RestResponse jsonResponse(int status, const nlohmann::ordered_json& body) {
    return RestResponse{status, "application/json", body.dump()};
}

RestResponse envelopeOk(nlohmann::ordered_json result, std::string message) {
    nlohmann::ordered_json body;
    body["success"] = true;
    body["message"] = std::move(message);
    body["result"] = std::move(result);
    return jsonResponse(200, body);
}

RestResponse envelopeError(int status, const std::string& message) {
    nlohmann::ordered_json body;
    body["success"] = false;
    body["message"] = message;
    body["result"] = nullptr;
    body["errors"] = nlohmann::ordered_json::array({message});
    return jsonResponse(status, body);
}

}  // namespace zantaro::testbed
