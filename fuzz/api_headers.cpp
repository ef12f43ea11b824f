// The headers by which the local API tells a web page's request from a
// script's: Host, Origin, Referer, Sec-Fetch-Site and Sec-Fetch-Mode, one a
// line (an empty Origin or Referer line: no such header). The first byte's
// bits: Upgrade, another Sec-Fetch-* header.
#include "fuzz_input.h"

#include "api_server/request_source.h"

#include <string>

using namespace zantaro::core::api_server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = zantaro::fuzz::text(data, size);
    RequestHeaders headers;
    headers.upgrade = size > 0 && (data[0] & 1) != 0;
    headers.otherSecFetch = size > 0 && (data[0] & 2) != 0;
    std::string lines[5];
    for (std::string& line : lines) {
        const auto end = input.find('\n');
        line = std::string(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    }
    headers.host = lines[0];
    if (!lines[1].empty()) headers.origin = lines[1];
    if (!lines[2].empty()) headers.referer = lines[2];
    if (!lines[3].empty()) headers.secFetchSite.push_back(lines[3]);
    if (!lines[4].empty()) headers.secFetchMode.push_back(lines[4]);
    const bool fromBrowser = headers.origin || headers.referer || !headers.secFetchSite.empty() ||
                             !headers.secFetchMode.empty() || headers.otherSecFetch || headers.upgrade;
    namespace ip = boost::asio::ip;
    const ServedNames served[] = {
        ServedNames({ip::make_address("127.0.0.1"), ip::make_address("::1")}),
        ServedNames({ip::make_address("127.0.0.1")}),
        ServedNames({ip::make_address("192.168.1.7")}),
        ServedNames({ip::make_address("::"), ip::make_address("0.0.0.0")}),
    };
    for (const auto& names : served) {
        const auto reads = webPageRefusal(headers, names, RouteEffect::ReadsOnly);
        const auto acts = webPageRefusal(headers, names, RouteEffect::Acts);
        // A script's request without a Host is served; whatever a browser
        // sends never reaches a route that acts, and a route that only
        // reads is refused no more than one that acts.
        if (headers.host.empty() && !fromBrowser) FUZZ_CHECK(!reads && !acts);
        if (fromBrowser) FUZZ_CHECK(acts.has_value());
        if (acts && !reads) FUZZ_CHECK(fromBrowser);
        if (reads) FUZZ_CHECK(acts.has_value());
    }
    return 0;
}
