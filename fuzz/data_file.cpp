// The data file of forwarded ports as the core reads it at start:
// descrambled with the default key, then record by record. The bytes go
// straight to the decoder; a file written and read back per input would
// spend most of each run in the file system, and the reading itself does
// not look at the bytes.
#include "fuzz_input.h"

#include "mgr/data_file.h"
#include "settings.h"

#include <string>

using namespace zantaro::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "data.json";
    auto content = decodeDataFile(zantaro::fuzz::text(data, size), kDefaultDataFileKey, path);
    if (content.state == DataFileContent::State::Read) {
        // What was read can be written and read back the same.
        auto again = decodeProxyConfigList(encodeProxyConfigs(content.decoded.records));
        FUZZ_CHECK(again && again->records.size() == content.decoded.records.size() && again->rejected.empty());
    }
    return 0;
}
