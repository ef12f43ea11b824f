// What the privileged updater reads from an unprivileged peer: frames
// arriving in two reads, each payload read as a request, and (the
// application's side of the same link) as a message from the updater. A
// frame past the size limit ends the connection. Whatever is read is
// written and read back the same.
#include "fuzz_input.h"

#include "helper_protocol.h"

using namespace zantaro::platform::helper;

namespace {

void readBack(const std::string& payload) {
    if (const auto request = parseRequest(payload)) {
        const auto again = parseRequest(encodeRequest(*request));
        FUZZ_CHECK(again && again->kind == request->kind && again->from == request->from && again->to == request->to);
    }
    if (const auto message = parseMessage(payload)) {
        const auto again = parseMessage(encodeMessage(*message));
        FUZZ_CHECK(again && again->kind == message->kind && again->type == message->type &&
                   again->text == message->text && again->digest == message->digest);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [first, second] = zantaro::fuzz::split(zantaro::fuzz::text(data, size));
    FrameReader reader;
    std::string payload;
    for (const auto part : {first, second}) {
        reader.append(part);
        for (;;) {
            const auto status = reader.next(payload);
            if (status == FrameReader::Status::TooLarge) return 0;  // the connection ends here
            if (status == FrameReader::Status::NeedMore) break;
            FUZZ_CHECK(payload.size() <= MaxFrameSize);
            readBack(payload);
        }
    }
    return 0;
}
