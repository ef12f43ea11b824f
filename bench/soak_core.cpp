#include "soak_core.h"

#include "zantaro_core.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zantaro::bench {
namespace {

int64_t len(const std::string& text) {
    return static_cast<int64_t>(text.size());
}

}  // namespace

int runSoakCore(int argc, char** argv) {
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
    RestoreData(dataFile.data(), len(dataFile));
    std::printf("READY\n");
    std::fflush(stdout);

    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::_Exit(0);
}

SoakCore::SoakCore(const SoakCoreOptions& options, const std::string& logFile) {
    std::vector<std::string> words{"/proc/self/exe",
                                   "--core",
                                   options.serviceUrl,
                                   options.accessToken,
                                   options.dataFile,
                                   std::to_string(options.startPort),
                                   std::to_string(options.portCount),
                                   std::to_string(options.apiPort)};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int output = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (output < 0) throw std::runtime_error("cannot open " + logFile);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output);
    toChild_ = input[1];
    if (pid_ < 0) throw std::runtime_error("fork failed");
}

SoakCore::~SoakCore() {
    if (toChild_ >= 0) ::close(toChild_);  // the child's input ends: it exits
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

long SoakCore::rssKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long value = -1;
            status >> value;
            return value;
        }
    }
    return -1;
}

long SoakCore::openDescriptors() const {
    std::error_code error;
    long count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid_) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
        ++count;
    }
    return error ? -1 : count;
}

void SoakCore::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    ::close(toChild_);
    toChild_ = -1;
}

}  // namespace zantaro::bench
