/*
 * Runs the core in a child process for the soak bench. SoakCore starts this same executable with
 * "--core" and six arguments, and runSoakCore, on the child's side, configures the core library,
 * starts its local API, restores forwards from the data file, prints READY and then waits until
 * its standard input ends. The destructor closes that input so the child exits, while kill() ends
 * it at once. rssKiB and openDescriptors read the child's figures through readProcess.
 */
#include "soak_core.h"

#include "zantaro_core.h"

#include "scale_process.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace zantaro::bench {
namespace {

// The core's calls take each string as a pointer and an int64_t length; this gives the length.
int64_t len(const std::string& text) {
    return static_cast<int64_t>(text.size());
}

}  // namespace

int runSoakCore(int argc, char** argv) {
    // argc counts only the arguments after "--core". Exit codes: 2 for a bad argument count, 3 if
    // SetSetting fails, 4 if the local API cannot start.
    if (argc != 6) {
        std::fprintf(stderr, "core mode: SERVICE_URL ACCESS_TOKEN DATA_FILE START_PORT PORT_COUNT API_PORT\n");
        return 2;
    }
    const std::string serviceUrl = argv[0];
    const std::string accessToken = argv[1];
    const std::string dataFile = argv[2];
    const int64_t startPort = std::atoll(argv[3]);
    const int64_t portCount = std::atoll(argv[4]);
    const int64_t apiPort = std::atoll(argv[5]);
    const std::string format = "127.0.0.1:%d";
    const std::string device = R"({"device":"soak-bench"})";

    // The application's order of calls at start-up; the clients need no login.
    SetRenewSetting(5, 3);
    if (!SetSetting(startPort, portCount, format.data(), len(format), "sock", "sock")) return 3;
    SetSaveFile(dataFile.data(), len(dataFile));
    EnableAutoRenew(1);
    UpdateAuth(0, "", 0, "", 0);
    SetAPIHostURL(serviceUrl.data(), len(serviceUrl));
    SetAPIToken(accessToken.data(), len(accessToken), "", 0, device.data(), len(device));
    if (!StartHTTP(apiPort)) return 4;
    // Forwards saved by an earlier core in the same data file come back here, after the local API
    // is up.
    RestoreData(dataFile.data(), len(dataFile));
    std::printf("READY\n");
    std::fflush(stdout);

    char byte;
    // Blocks until the parent closes the input (read returns 0) or the read fails. _Exit then ends
    // the process without running destructors.
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::_Exit(0);
}

SoakCore::SoakCore(const SoakCoreOptions& options, const std::string& logFile) {
    const std::vector<std::string> arguments{"--core",
                                             options.serviceUrl,
                                             options.accessToken,
                                             options.dataFile,
                                             std::to_string(options.startPort),
                                             std::to_string(options.portCount),
                                             std::to_string(options.apiPort)};
    test::ChildProcess::Launch launch;
    // A core started again after a kill logs after the one before.
    launch.appendOutput = true;
    if (!child_.start("/proc/self/exe", arguments, logFile, launch)) {
        throw std::runtime_error("cannot start the core (log " + logFile + ")");
    }
}

SoakCore::~SoakCore() {
    // The child's input ends: it exits.
    child_.closeInput();
    // A child that has not exited within two minutes of its input closing is killed.
    if (child_.pid() > 0 && !child_.waitForExit(std::chrono::minutes(2))) child_.kill();
}

long SoakCore::rssKiB() const {
    return readProcess(child_.pid()).rssKiB;
}

long SoakCore::openDescriptors() const {
    return readProcess(child_.pid()).descriptors;
}

void SoakCore::kill() {
    child_.kill();
}

}  // namespace zantaro::bench
