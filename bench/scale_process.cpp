/*
 * Starts the core's driver as a child process, reads its memory, descriptor and CPU figures from
 * /proc, and ends it by closing its input. The constructor builds the argument list, and stop
 * waits for the driver to exit. setFormat sends a line to the running child and polls the shared
 * log file for a new FORMAT answer, so it needs the constructor's log file and a child still
 * running.
 */
#include "scale_process.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zantaro::bench {

ProcessFigures readProcess(pid_t pid) {
    ProcessFigures figures;
    const std::string folder = "/proc/" + std::to_string(pid);
    {
        std::ifstream status(folder + "/status");
        std::string key;
        // Scans tokens until "VmRSS:" and takes the next one, the resident size in kB; without
        // that line rssKiB stays -1.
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
        // An error while listing the descriptors leaves descriptors at -1 instead of a partial
        // count.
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
                // rfind finds the last ')', so a ')' inside the command name does not cut the line
                // early; skipping ") " makes the first token the state, numbered 3.
                std::istringstream fields(line.substr(close + 2));
                std::string field;
                long long utime = 0, stime = 0;
                for (int index = 3; fields >> field; ++index) {
                    if (index == 14) utime = std::atoll(field.c_str());
                    if (index == 15) {
                        stime = std::atoll(field.c_str());
                        // Set only once field 15 is reached, so a short line leaves cpuTicks at
                        // -1.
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

ScaleCore::ScaleCore(const ScaleCoreOptions& options) : logFile_(options.logFile) {
    std::vector<std::string> words;
    std::istringstream prefix(options.prefix);
    // Prefix words go first, so with "heaptrack" the program is heaptrack and the executable
    // becomes its first argument.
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
        // These two words follow the channel token: the requested soft limit, then the current
        // hard limit.
        words.push_back(std::to_string(options.softDescriptorLimit));
        words.push_back(std::to_string(limit.rlim_max));
    }
    test::ChildProcess::Launch launch;
    // The core restarted on the same data file logs after its first run.
    launch.appendOutput = true;
    // A prefix is a command such as heaptrack, found on PATH.
    launch.searchPath = true;
    if (!options.library.empty()) launch.environment.push_back("LD_LIBRARY_PATH=" + options.library);
    // The first word is run as the program and removed, so the rest are its arguments.
    const std::string program = words.front();
    words.erase(words.begin());
    if (!child_.start(program, words, options.logFile, launch)) {
        throw std::runtime_error("cannot start " + program + " (log " + options.logFile + ")");
    }
}

ScaleCore::~ScaleCore() {
    stop();
}

void ScaleCore::stop() {
    child_.closeInput();
    // Leaving writes the data file of every forward: a while for thousands.
    if (child_.pid() > 0 && !child_.waitForExit(std::chrono::minutes(2))) child_.kill();
}

namespace {

// The core's answers to format changes in its output so far.
std::vector<int> formatAnswers(const std::string& logFile) {
    std::vector<int> answers;
    std::ifstream log(logFile);
    for (std::string line; std::getline(log, line);) {
        // atoi reads the number after the seven characters of "FORMAT ".
        if (line.starts_with("FORMAT ")) answers.push_back(std::atoi(line.c_str() + 7));
    }
    return answers;
}

}  // namespace

std::optional<int> ScaleCore::setFormat(const std::string& format, std::chrono::seconds wait) {
    // Counting answers already in the log lets a restarted core's old answers be ignored: with 2
    // before, only a third counts.
    const size_t before = formatAnswers(logFile_).size();
    if (!child_.sendLine("FORMAT " + format)) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        // The whole log is re-read every 100 ms, and the newest answer is returned.
        if (const auto answers = formatAnswers(logFile_); answers.size() > before) return answers.back();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

}  // namespace zantaro::bench
