/*
 * Runs the core in a child started with fork and execl, talking to it over two pipes in lines. The
 * child side, serveCore, forwards a port with startCore, prints "PORT n", blocks until its
 * standard input ends, then prints "RSS n" and exits. CoreProcess reads the port line in its
 * constructor. In stopAndPeakRssKiB, or the destructor, it closes the child's input, reads the RSS
 * line and reaps the child. readLine keeps unread bytes in pending_, so a line split across reads,
 * or two lines in one read, both come out whole.
 */
#include "core_process.h"

#include "local_proxy.h"
#include "runtime.h"
#include "settings.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <stdexcept>

namespace zantaro::bench {

// The soft limit is lifted to the hard one; if either call fails, the limit stays as it was.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The port is read from the bound listener before Listen runs, so port 0 yields the kernel's
// choice. The loop then polls every millisecond until server() exists, because the Socks5Only
// switch below needs it.
Expected<uint16_t, std::string> startCore(const CoreOptions& options, const std::string& listenAddress) {
    core::Settings::instance().serviceBaseUrl.set(options.serviceUrl);
    auto made = core::BindingInstanceProxy("socks5://" + options.upstream, options.user, options.password,
                                           listenAddress, "sock", {});
    if (!made) return Unexpected{made.error()};
    auto instance = made.value();
    auto listener = instance->MakeNet();
    if (!listener) return Unexpected{listener.error()};
    const uint16_t port = listener.value().main->local_endpoint().port();
    boost::asio::co_spawn(core::Runtime::instance().executor(), instance->Listen(listener.value()),
                          boost::asio::detached);
    while (!instance->server()) usleep(1000);
    if (!options.quic) instance->server()->upstream()->Socks5Only = true;
    return port;
}

int serveCore(const CoreOptions& options) {
    auto started = startCore(options, "127.0.0.1:0");
    if (!started) {
        std::fprintf(stderr, "core: %s\n", started.error().c_str());
        return 1;
    }
    const uint16_t port = started.value();
    std::printf("PORT %u\n", port);
    std::fflush(stdout);
    char line[64];
    // The end of standard input is the stop request: it comes when the parent closes toChild_.
    while (std::fgets(line, sizeof line, stdin)) {
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux, ru_maxrss is in kilobytes.
    std::printf("RSS %ld\n", usage.ru_maxrss);
    std::fflush(stdout);
    // _Exit skips static destructors and atexit handlers, so the running core is not torn down
    // first.
    std::_Exit(0);
}

CoreProcess::CoreProcess(const CoreOptions& options) {
    int in[2];
    int out[2];
    // Close-on-exec: a later child must not hold this one's input open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        execl(options.executable.c_str(), "zantaro-road-bench", "--core", options.upstream.c_str(),
              options.user.c_str(), options.password.c_str(), options.quic ? "quic" : "direct",
              options.serviceUrl.c_str(), nullptr);
        // If execl fails the child exits with 127; the parent then reads end of file, gets an
        // empty line and throws.
        _exit(127);
    }
    // The parent must close its copies of the child's pipe ends. Otherwise the child never sees
    // end of file on its input, and readLine never sees end of file after the child exits.
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    const std::string line = readLine();
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("core process did not start: " + line);
    port_ = static_cast<uint16_t>(std::stoi(line.substr(5)));
}

CoreProcess::~CoreProcess() {
    if (pid_ > 0) stopAndPeakRssKiB();
}

std::string CoreProcess::readLine() {
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        char buffer[256];
        const ssize_t count = read(fromChild_, buffer, sizeof buffer);
        // On end of file or error, readLine returns an empty string and leaves any unterminated
        // text in pending_.
        if (count <= 0) return {};
        pending_.append(buffer, static_cast<size_t>(count));
    }
}

long CoreProcess::stopAndPeakRssKiB() {
    if (pid_ <= 0) return 0;
    close(toChild_);
    const std::string line = readLine();
    int status = 0;
    waitpid(pid_, &status, 0);
    close(fromChild_);
    pid_ = -1;
    // Returns 0 when the child's last line was not an RSS line.
    return line.rfind("RSS ", 0) == 0 ? std::stol(line.substr(4)) : 0;
}

}  // namespace zantaro::bench
