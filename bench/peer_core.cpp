// The core alone in a process of its own, forwarding one port, so that a
// benchmark beside other proxies measures the core's own memory and CPU.
//
//   zantaro-peer-core --listen HOST:PORT --upstream HOST:PORT --user U --password P
//                     [--path quic|direct] [--service URL]
//
// It serves until SIGINT or SIGTERM.
#include "core_process.h"
#include "stop_signals.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: zantaro-peer-core --listen HOST:PORT --upstream HOST:PORT --user U --password P\n"
                 "                         [--path quic|direct] [--service URL]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const sigset_t stopSignals = zantaro::bench::blockStopSignals();

    zantaro::bench::CoreOptions options;
    // Traffic reports go to a port where nothing listens unless one is named.
    options.serviceUrl = "http://127.0.0.1:9";
    std::string listen;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--listen") {
            listen = value;
        } else if (option == "--upstream") {
            options.upstream = value;
        } else if (option == "--user") {
            options.user = value;
        } else if (option == "--password") {
            options.password = value;
        } else if (option == "--path") {
            if (value != "quic" && value != "direct") return usage();
            options.quic = value == "quic";
        } else if (option == "--service") {
            options.serviceUrl = value;
        } else {
            return usage();
        }
    }
    if (argc % 2 != 1 || listen.empty() || options.upstream.empty()) return usage();

    zantaro::bench::raiseDescriptorLimit();
    auto started = zantaro::bench::startCore(options, listen);
    if (!started) {
        std::fprintf(stderr, "zantaro-peer-core: %s\n", started.error().c_str());
        return 1;
    }
    std::printf("PORT %u\n", started.value());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
    std::fflush(stdout);
    std::_Exit(0);
}
