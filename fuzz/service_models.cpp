// A service reply, a core message or a resource as the application decodes
// them: every decoder gets the same bytes.
#include "fuzz_input.h"

#include "models/forward_models.h"
#include "models/reply_decoders.h"

using namespace zantaro::models;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto body = zantaro::fuzz::text(data, size);
    constexpr int64_t status = 200;
    decodeAuthResult(status, body);
    decodeAuthUser(status, body);
    decodeProxyResult(status, body);
    decodeProxyModel(status, body);
    decodeBaseCodable(status, body);
    decodeStringCodable(status, body);
    decodeUserIp(status, body);
    decodePlans(status, body);
    decodeAppVersion(status, body);
    decodePromotion(status, body);
    decodeFAQ(status, body);
    decodeSuccessFlag(body);
    decodeEmptyData(status, body);
    decodeIpInfo(status, body);
    ProxyForwardModel::decodeListFromString(body);
    ConnectProxyModel::decodeFromString(body);
    PortOnLineUpdateObject::decodeFromString(body);
    return 0;
}
