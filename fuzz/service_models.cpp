// A service reply, a core message or a resource as the application decodes
// them. The first byte picks the decoder and the rest is the body: running
// all seventeen on every input parsed the same JSON seventeen times for each
// run, and most of the time went to parsing text the fuzzer had already seen.
#include "fuzz_input.h"

#include "service/models/forward_models.h"
#include "service/models/reply_decoders.h"

#include <array>
#include <functional>

using namespace zantaro::models;

namespace {

constexpr int64_t kStatus = 200;

using Decoder = void (*)(std::string_view body);

// Each decoder with the body alone; results are dropped, only crashes,
// leaks and sanitizer reports count.
constexpr std::array<Decoder, 17> kDecoders = {
    [](std::string_view body) { decodeAuthResult(kStatus, body); },
    [](std::string_view body) { decodeAuthUser(kStatus, body); },
    [](std::string_view body) { decodeProxyResult(kStatus, body); },
    [](std::string_view body) { decodeProxyModel(kStatus, body); },
    [](std::string_view body) { decodeBaseCodable(kStatus, body); },
    [](std::string_view body) { decodeStringCodable(kStatus, body); },
    [](std::string_view body) { decodeUserIp(kStatus, body); },
    [](std::string_view body) { decodePlans(kStatus, body); },
    [](std::string_view body) { decodeAppVersion(kStatus, body); },
    [](std::string_view body) { decodePromotion(kStatus, body); },
    [](std::string_view body) { decodeFAQ(kStatus, body); },
    [](std::string_view body) { decodeSuccessFlag(body); },
    [](std::string_view body) { decodeEmptyData(kStatus, body); },
    [](std::string_view body) { decodeIpInfo(kStatus, body); },
    [](std::string_view body) { ProxyForwardModel::decodeListFromString(body); },
    [](std::string_view body) { ConnectProxyModel::decodeFromString(body); },
    [](std::string_view body) { PortOnLineUpdateObject::decodeFromString(body); },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto body = zantaro::fuzz::text(data + 1, size - 1);
    kDecoders[data[0] % kDecoders.size()](body);
    return 0;
}
