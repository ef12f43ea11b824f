// zantaro-scale-core: the core alone in a process, driven only through its C
// interface in the application's order of calls, for the scale benchmark. It
// links the shared library, so another build's core can stand in for this
// one (LD_LIBRARY_PATH) and be measured by the same benchmark.
//
//   zantaro-scale-core SERVICE_URL ACCESS_TOKEN DATA_FILE START_PORT PORT_COUNT API_PORT CHANNEL_PORT CHANNEL_TOKEN
//
// Prints "READY" once the local API is asked to start, runs until its input
// ends, then leaves as the application does when its window closes: the data
// file keeps every forward for the next start.
#include "zantaro_core.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int64_t len(const std::string& text) {
    return static_cast<int64_t>(text.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr,
                     "usage: zantaro-scale-core SERVICE_URL ACCESS_TOKEN DATA_FILE START_PORT PORT_COUNT API_PORT "
                     "CHANNEL_PORT CHANNEL_TOKEN\n");
        return 2;
    }
    const std::string serviceUrl = argv[1];
    const std::string accessToken = argv[2];
    const std::string dataFile = argv[3];
    const int64_t startPort = std::atoll(argv[4]);
    const int64_t portCount = std::atoll(argv[5]);
    const int64_t apiPort = std::atoll(argv[6]);
    const int64_t channelPort = std::atoll(argv[7]);
    const std::string channelToken = argv[8];
    const std::string format = "127.0.0.1:%d";
    const std::string device = R"({"device":"scale-bench"})";

    SetRenewSetting(5, 3);
    SetSaveFile(dataFile.data(), len(dataFile));
    if (!SetSetting(startPort, portCount, format.data(), len(format), "sock", "sock")) {
        std::fprintf(stderr, "zantaro-scale-core: the port range was not held\n");
    }
    EnableAutoRenew(1);
    UpdateAuth(0, "", 0, "", 0);
    Comunicate(channelPort, channelToken.data(), len(channelToken));
    SetAPIHostURL(serviceUrl.data(), len(serviceUrl));
    SetAPIToken(accessToken.data(), len(accessToken), "", 0, device.data(), len(device));
    RestoreData(dataFile.data(), len(dataFile));
    if (!StartHTTP(apiPort)) return 4;
    std::printf("READY\n");
    std::fflush(stdout);

    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    SafeExit();
    std::fflush(stdout);
    std::_Exit(0);
}
