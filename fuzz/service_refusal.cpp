// A refusal by the service as the core's readers take it from any text: a
// text decodes only to what encodes back to that very text, and whatever
// status and message are encoded decode back unchanged.
#include "fuzz_input.h"

#include "zantaro/service_refusal.h"

using namespace zantaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzz::text(data, size);
    if (const auto refusal = service_refusal::decode(input)) {
        FUZZ_CHECK(refusal->status >= 100 && refusal->status <= 999);
        FUZZ_CHECK(service_refusal::encode(refusal->status, refusal->message) == input);
    }
    // The first two bytes choose a status of three digits, the rest is the message.
    if (size >= 2) {
        const int status = 100 + (data[0] << 8 | data[1]) % 900;
        const std::string_view message = input.substr(2);
        const auto back = service_refusal::decode(service_refusal::encode(status, message));
        FUZZ_CHECK(back && back->status == status && back->message == message);
    }
    return 0;
}
