// The scale benchmark's view of the core's process: starting
// zantaro-scale-core (this build's, or another build's library in its place),
// reading its resident memory, descriptors and CPU time from /proc, and
// ending it the way the application ends.
#pragma once

#include "support/child_process.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zantaro::bench {

struct ScaleCoreOptions {
    std::string executable;  // zantaro-scale-core (tests/core/e2e/scale_driver.c)
    std::string library;     // a folder with another libzantaro_core.so to load; empty: the built one
    std::string prefix;      // a command to run the core under (heaptrack, valgrind), words split at spaces
    long softDescriptorLimit = 0;  // the child's soft limit at start; 0: as inherited
    std::string serviceUrl;
    std::string accessToken;
    std::string dataFile;
    std::string logFile;
    int64_t startPort = 0;
    int64_t portCount = 0;
    uint16_t apiPort = 0;
    uint16_t channelPort = 0;
    std::string channelToken;
};

// /proc figures of one process; -1 when unreadable.
struct ProcessFigures {
    long rssKiB = -1;
    long descriptors = -1;
    // User and system time of every thread, in clock ticks.
    long long cpuTicks = -1;
};
ProcessFigures readProcess(pid_t pid);
long clockTicksPerSecond();

class ScaleCore {
public:
    explicit ScaleCore(const ScaleCoreOptions& options);
    // Ends the core as the application does, if it still runs.
    ~ScaleCore();
    ScaleCore(const ScaleCore&) = delete;
    ScaleCore& operator=(const ScaleCore&) = delete;

    pid_t pid() const { return child_.pid(); }
    ProcessFigures figures() const { return readProcess(child_.pid()); }
    // Its input ends: it stops writing its data file and exits; waits for that.
    void stop();
    // Changes the address format as the header does; SetSetting's result,
    // or nothing when the core did not answer within `wait`.
    std::optional<int> setFormat(const std::string& format, std::chrono::seconds wait);

private:
    test::ChildProcess child_;
    std::string logFile_;
};

}  // namespace zantaro::bench
