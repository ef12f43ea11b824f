// The frames the core reads from the application on the app channel,
// arriving in two reads.
#include "fuzz_input.h"

#include "channel_frame.h"

using namespace zantaro::core::channel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [first, second] = zantaro::fuzz::split(zantaro::fuzz::text(data, size));
    FrameReader reader(4096);
    Frame frame;
    for (auto part : {first, second}) {
        reader.feed(part);
        for (int taken = 0; taken <= static_cast<int>(size); ++taken) {
            auto status = reader.next(frame);
            if (status != FrameReader::Status::Frame) break;
            FUZZ_CHECK(frame.payload.size() <= 4096);
        }
    }
    return 0;
}
