// A reply of the service's REST API as the core decodes it: the envelope,
// then the result as each kind of record. A reply of the wrong shape may only
// fail with DecodeError, which the core turns into the request's error.
#include "fuzz_input.h"

#include "api_client/json_fields.h"
#include "api_client/service_records.h"

using namespace zantaro::core::api;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Json body = Json::parse(zantaro::fuzz::text(data, size), nullptr, false);
    if (body.is_discarded() || !body.is_object()) return 0;
    try {
        bool success = false;
        std::string message;
        readField(body, "success", success);
        readField(body, "message", message);
    } catch (const DecodeError&) {
    }
    auto it = body.find("result");
    if (it == body.end()) return 0;
    const Json& result = *it;
    try {
        if (result.is_object()) ProxyConnectionServer::from(ProxyConnect::decode(result));
    } catch (const DecodeError&) {
    }
    try {
        if (result.is_object()) AppConfig::decode(result);
    } catch (const DecodeError&) {
    }
    try {
        decodeList<ProxyConnect>(result);
    } catch (const DecodeError&) {
    }
    try {
        decodeList<ProxyItem>(result);
    } catch (const DecodeError&) {
    }
    return 0;
}
