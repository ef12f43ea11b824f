// The data file of forwarded ports, read from disk as the core reads it at
// start: descrambled with the default key, then record by record.
#include "fuzz_input.h"

#include "mgr/data_file.h"
#include "settings.h"

#include <unistd.h>

#include <fstream>
#include <string>

using namespace zantaro::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/zantaro-fuzz-data-file-" + std::to_string(::getpid()) + ".json";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto content = readDataFile(path, kDefaultDataFileKey);
    if (content.state == DataFileContent::State::Read) {
        // What was read can be written and read back the same.
        auto again = decodeProxyConfigList(encodeProxyConfigs(content.decoded.records));
        FUZZ_CHECK(again && again->records.size() == content.decoded.records.size() && again->rejected.empty());
    }
    return 0;
}
