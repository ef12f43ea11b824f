// The headers by which the local API tells a web page's request from a
// script's: Host, Origin, Referer and Sec-Fetch-Site, one a line; Upgrade
// when the input's first byte is odd.
#include "fuzz_input.h"

#include "api_server/request_source.h"

#include <string>

using namespace zantaro::core::api_server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = zantaro::fuzz::text(data, size);
    RequestHeaders headers;
    headers.upgrade = size > 0 && (data[0] & 1) != 0;
    std::string* fields[] = {&headers.host, &headers.origin, &headers.referer};
    for (std::string* field : fields) {
        const auto end = input.find('\n');
        *field = std::string(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    }
    if (!input.empty()) headers.secFetchSite.emplace_back(input);
    namespace ip = boost::asio::ip;
    for (const auto& address : {ip::make_address("127.0.0.1"), ip::make_address("192.168.1.7"), ip::make_address("::")}) {
        const auto why = webPageRefusal(headers, ip::tcp::endpoint(address, 10101));
        // A request without any of the headers is a script's.
        if (headers.host.empty() && headers.origin.empty() && headers.referer.empty() && headers.secFetchSite.empty() &&
            !headers.upgrade) {
            FUZZ_CHECK(!why);
        }
    }
    return 0;
}
