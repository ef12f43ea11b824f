// The header of a datagram a local client sends to the UDP relay.
#include "fuzz_input.h"

#include "proxy/wire/udp_frame.h"

using namespace zantaro::core::proxy;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = zantaro::fuzz::text(data, size);
    auto header = readUdpHeader(input);
    if (header) {
        FUZZ_CHECK(header.value().payloadOffset <= input.size());
        std::string reply;
        packDatagram(reply, header.value().DstAddr, input.substr(header.value().payloadOffset));
        writeRequestConnect(header.value().DstAddr);
    }
    return 0;
}
