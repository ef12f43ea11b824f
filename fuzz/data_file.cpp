// The data file of forwarded ports as the core reads it at start:
// descrambled with the default key, then record by record. The bytes go to
// the two steps the reader runs once the file is in memory; writing each
// input to a file and reading it back spent most of every run in the file
// system, on a read that does not look at the bytes.
#include "fuzz_input.h"

#include "mgr/data_file.h"
#include "settings.h"

#include <string>

using namespace zantaro::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto decoded = decodeProxyConfigList(scramble(zantaro::fuzz::text(data, size), kDefaultDataFileKey));
    if (decoded) {
        // What was read can be written and read back the same.
        auto again = decodeProxyConfigList(encodeProxyConfigs(decoded->records));
        FUZZ_CHECK(again && again->records.size() == decoded->records.size() && again->rejected.empty());
    }
    return 0;
}
