// The app channel's frames, arriving in two reads. Both ends read them with
// the one shared codec; a bad header or an oversized frame consumes its bytes
// and reading goes on, as the core does.
#include "fuzz_input.h"

#include "zantaro/channel_frame.h"

using zantaro::channel::Frame;
using zantaro::channel::FrameReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint32_t kMaxBody = 4096;
    auto [first, second] = zantaro::fuzz::split(zantaro::fuzz::text(data, size));
    FrameReader reader(kMaxBody);
    Frame frame;
    for (auto part : {first, second}) {
        reader.feed(part);
        // Every status but NeedMore consumes bytes, so this ends.
        for (;;) {
            auto status = reader.next(frame);
            if (status == FrameReader::Status::NeedMore) break;
            if (status == FrameReader::Status::Frame) FUZZ_CHECK(frame.payload.size() <= kMaxBody);
        }
    }
    return 0;
}
