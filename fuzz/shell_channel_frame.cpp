// The frames the application reads from the core on the app channel,
// arriving in two reads.
#include "fuzz_input.h"

#include "channel_frame.h"

using namespace zantaro::shell::channel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto [first, second] = zantaro::fuzz::split(zantaro::fuzz::text(data, size));
    FrameReader reader(4096);
    Frame frame;
    for (auto part : {first, second}) {
        reader.feed(QByteArrayView(part.data(), static_cast<qsizetype>(part.size())));
        for (int taken = 0; taken <= static_cast<int>(size); ++taken) {
            auto status = reader.next(frame);
            if (status == FrameReader::Status::NeedMore || status == FrameReader::Status::BadMagic) break;
            if (status == FrameReader::Status::Frame) FUZZ_CHECK(frame.payload.size() <= 4096);
        }
    }
    return 0;
}
