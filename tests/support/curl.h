// Runs the curl program for tests that play a real client through a local port.
#pragma once

#include <cstdio>
#include <string>

#include <sys/wait.h>

namespace zantaro::test {

struct CurlRun {
    int exitCode = -1;
    std::string output;  // what curl printed on standard output
};

// curl -s --max-time 10 <arguments>; its error messages are dropped.
inline CurlRun runCurl(const std::string& arguments) {
    const std::string command = "curl -s --max-time 10 " + arguments + " 2>/dev/null";
    CurlRun run;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, count);
        const int status = ::pclose(pipe);
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace zantaro::test
