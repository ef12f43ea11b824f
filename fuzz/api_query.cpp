// The query string of a request to the local API.
#include "fuzz_input.h"

#include "api_server/query.h"

using namespace zantaro::core::api_server;

// Each run feeds the raw bytes, as text, to the query parser, the number reader and the unescaper.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = zantaro::fuzz::text(data, size);
    auto query = Query::parse(input);
    for (const char* key : {"port", "ports", "proxy", "page", "limit", "id"}) {
        query.get(key);
        query.number(key);
    }
    decimalNumber(input);
    std::string out;
    // Only a successful unescape is checked, and its output may never be longer than the input.
    if (queryUnescape(input, out)) FUZZ_CHECK(out.size() <= input.size());
    return 0;
}
