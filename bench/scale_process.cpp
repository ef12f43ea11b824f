#include "scale_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zantaro::bench {

ProcessFigures readProcess(pid_t pid) {
    ProcessFigures figures;
    const std::string folder = "/proc/" + std::to_string(pid);
    {
        std::ifstream status(folder + "/status");
        std::string key;
        while (status >> key) {
            if (key == "VmRSS:") {
                status >> figures.rssKiB;
                break;
            }
        }
    }
    {
        std::error_code error;
        long count = 0;
        for (std::filesystem::directory_iterator it(folder + "/fd", error), end; !error && it != end;
             it.increment(error)) {
            ++count;
        }
        if (!error) figures.descriptors = count;
    }
    {
        std::ifstream stat(folder + "/stat");
        std::string line;
        if (std::getline(stat, line)) {
            // Fields after the command name, which may hold spaces: state is
            // field 3, utime 14, stime 15.
            const auto close = line.rfind(')');
            if (close != std::string::npos) {
                std::istringstream fields(line.substr(close + 2));
                std::string field;
                long long utime = 0, stime = 0;
                for (int index = 3; fields >> field; ++index) {
                    if (index == 14) utime = std::atoll(field.c_str());
                    if (index == 15) {
                        stime = std::atoll(field.c_str());
                        figures.cpuTicks = utime + stime;
                        break;
                    }
                }
            }
        }
    }
    return figures;
}

long clockTicksPerSecond() {
    return ::sysconf(_SC_CLK_TCK);
}

ScaleCore::ScaleCore(const ScaleCoreOptions& options) {
    std::vector<std::string> words;
    std::istringstream prefix(options.prefix);
    for (std::string word; prefix >> word;) words.push_back(word);
    for (const auto& word : {options.executable, options.serviceUrl, options.accessToken, options.dataFile,
                             std::to_string(options.startPort), std::to_string(options.portCount),
                             std::to_string(options.apiPort), std::to_string(options.channelPort),
                             options.channelToken}) {
        words.push_back(word);
    }
    if (options.softDescriptorLimit > 0) {
        // The core starts under this soft limit, the hard one as it is here.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        words.push_back(std::to_string(options.softDescriptorLimit));
        words.push_back(std::to_string(limit.rlim_max));
    }
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int output = ::open(options.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (output < 0) throw std::runtime_error("cannot open " + options.logFile);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        if (!options.library.empty()) ::setenv("LD_LIBRARY_PATH", options.library.c_str(), 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output);
    toChild_ = input[1];
    if (pid_ < 0) throw std::runtime_error("fork failed");
}

ScaleCore::~ScaleCore() {
    stop();
}

void ScaleCore::stop() {
    if (toChild_ >= 0) ::close(toChild_);
    toChild_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace zantaro::bench
