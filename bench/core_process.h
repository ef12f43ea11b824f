// A forwarded port served by the core in a process of its own, so that its
// memory is measured apart from the clients and the stand-in service.
#pragma once

#include "zantaro/expected.h"

#include <sys/types.h>
#include <cstdint>
#include <string>

namespace zantaro::bench {

struct CoreOptions {
    std::string upstream;  // "host:port"
    std::string user;
    std::string password;
    bool quic = true;
    std::string serviceUrl;  // where traffic reports go
    // The executable started in core mode: this one, or another build of the
    // road benchmark (a baseline measured in the same run).
    std::string executable = "/proc/self/exe";
};

// Every relay holds two sockets; a benchmark holds thousands at once.
void raiseDescriptorLimit();

// Forwards one port on `listenAddress` ("host:port", port 0 for a free one)
// to the upstream inside this process; the port it listens on.
Expected<uint16_t, std::string> startCore(const CoreOptions& options, const std::string& listenAddress);

// The child's side: serves one port, prints "PORT <n>", waits for its input
// to end, prints "RSS <KiB>" (the peak resident set) and exits.
int serveCore(const CoreOptions& options);

class CoreProcess {
public:
    // Starts options.executable in core mode.
    explicit CoreProcess(const CoreOptions& options);
    ~CoreProcess();
    CoreProcess(const CoreProcess&) = delete;
    CoreProcess& operator=(const CoreProcess&) = delete;

    uint16_t port() const { return port_; }
    // Ends the child; its peak resident set in KiB.
    long stopAndPeakRssKiB();

private:
    std::string readLine();

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    uint16_t port_ = 0;
    std::string pending_;
};

}  // namespace zantaro::bench
