// The core of the soak benchmark in a process of its own, started through the
// C interface the way the application starts it, so that it can be killed
// and started again on the same data file.
#pragma once

#include "support/child_process.h"

#include <sys/types.h>
#include <cstdint>
#include <string>

namespace zantaro::bench {

struct SoakCoreOptions {
    std::string serviceUrl;
    std::string accessToken;
    std::string dataFile;
    int64_t startPort = 0;
    int64_t portCount = 0;
    uint16_t apiPort = 0;
};

// The child's side, from its arguments after "--core": starts the local API,
// restores the data file and runs until its input ends.
int runSoakCore(int argc, char** argv);

class SoakCore {
public:
    // Starts this executable again in core mode; its output goes to `logFile`.
    SoakCore(const SoakCoreOptions& options, const std::string& logFile);
    ~SoakCore();
    SoakCore(const SoakCore&) = delete;
    SoakCore& operator=(const SoakCore&) = delete;

    pid_t pid() const { return child_.pid(); }
    // Resident set and open descriptors now; -1 when unreadable.
    long rssKiB() const;
    long openDescriptors() const;

    // SIGKILL, nothing saved on the way out.
    void kill();

private:
    test::ChildProcess child_;
};

}  // namespace zantaro::bench
