// The data file that keeps the forwarded ports across restarts: the JSON list
// of records, scrambled with a 4-byte key (the first byte is stored as is).
// Writes go to "<path>.tmp", are flushed to disk and renamed over the file;
// "<path>.back" keeps the previous good content, so a crash at any moment
// leaves at least one whole copy.
#pragma once

#include "mgr/proxy_config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::core {

// Copies `source` to `destination`, as a hard link where it can. An existing
// destination that is not a regular file is an error; so is such a source.
// Empty on success, else the error text.
std::string CopyFile(const std::string& source, const std::string& destination);

// Writes the records to `path` as described above; empty on success.
std::string saveDataFile(const std::string& path, const std::vector<ProxyConfig>& records, std::string_view key);

// What a data file holds, read record by record.
struct DataFileContent {
    enum class State { Missing, Unreadable, Read };
    State state = State::Missing;
    std::string error;      // why a file that exists could not be read
    DecodedConfigs decoded; // when read: its good records and the rejected ones
};
DataFileContent readDataFile(const std::string& path, std::string_view key);

// The good records of the file, or nothing when it is missing or unreadable.
std::optional<std::vector<ProxyConfig>> loadDataFile(const std::string& path, std::string_view key);

class DataFile {
public:
    static DataFile& instance();

    // From now on every change the registry announces asks for a write; the
    // core's start calls it (once is enough, more do no harm).
    void followRegistry();

    // Asks for a write of the current records; writes run one after another
    // off the event loop, each saving the records as they are when it runs.
    // Requests made while a write waits for its turn are served by it.
    void WriteDataFile();
    void WriteDataFileSync();
    // Asks for a write within Timeouts::onlineSaveMerge, which every request
    // until then shares: for changes that come one by one, by the hundred,
    // and need not each be on disk at once. waitForWrites and SafeExit make
    // it at once.
    void WriteDataFileSoon();

    // Lets a write in progress finish, and makes one asked for soon, then
    // stops all further writes.
    void SafeExit();

    // Waits until every write asked for so far has run, one asked for soon
    // included.
    void waitForWrites();
    void resetForTesting();
    // Writes made since the process started.
    uint64_t writesForTesting() const;

private:
    DataFile() = default;
    // Turns a write asked for soon into one asked for now; whether there was one.
    bool hurrySoonWrite();
};

}  // namespace zantaro::core
