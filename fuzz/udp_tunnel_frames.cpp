// The frames an upstream sends back on a UDP flow's tunnel, read the way the
// relay reads them: scan, take the frame or wait for more, go on.
#include "fuzz_input.h"

#include "proxy/wire/udp_frame.h"

using namespace zantaro::core::proxy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto rest = zantaro::fuzz::text(data, size);
    while (!rest.empty()) {
        auto scan = scanFrame(rest);
        FUZZ_CHECK(scan.skipped <= rest.size());
        if (!scan.complete) {
            if (scan.skipped == 0) break;
            rest.remove_prefix(scan.skipped);
            continue;
        }
        FUZZ_CHECK(scan.payloadSize <= kMaxFramePayload);
        FUZZ_CHECK(scan.skipped + kFrameHeaderSize + scan.payloadSize <= rest.size());
        rest.remove_prefix(scan.skipped + kFrameHeaderSize + scan.payloadSize);
    }
    return 0;
}
