// The request history the local API writes and the application reads back:
// one JSON record a line, and the replies it keeps.
#include "fuzz_input.h"

#include "service/models/history_models.h"

using namespace zantaro::models;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto input = zantaro::fuzz::text(data, size);
    auto log = decodeHistoryLog(input);
    FUZZ_CHECK(log.rows.size() + log.skipped.size() <= input.size());
    decodeApiResponseDoc(input);
    return 0;
}
