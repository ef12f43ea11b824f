// One upstream server of the stand-in service (QUIC on UDP and SOCKS5 with a
// login on TCP, one port number), for benchmarks run beside other proxies.
//
//   zantaro-peer-upstream --port N --login-file PATH
//
// Writes "user password" of a proxy the upstream carries to PATH once it
// serves, and serves until SIGINT or SIGTERM.
#include "stop_signals.h"
#include "testbed/testbed.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const sigset_t stopSignals = zantaro::bench::blockStopSignals();

    if (argc != 5 || std::string(argv[1]) != "--port" || std::string(argv[3]) != "--login-file") {
        std::fprintf(stderr, "usage: zantaro-peer-upstream --port N --login-file PATH\n");
        return 2;
    }
    try {
        zantaro::testbed::Options options;
        options.upstreams = 1;
        options.upstreamPorts = {static_cast<uint16_t>(std::stoul(argv[2]))};
        zantaro::testbed::Testbed stand(options);
        stand.start();
        const auto& proxy = stand.proxyOnUpstream(0);
        {
            const std::string path = argv[4];
            std::ofstream login(path + ".part");
            login << proxy.username << " " << proxy.password << "\n";
            login.close();
            if (!login || std::rename((path + ".part").c_str(), path.c_str()) != 0) {
                std::fprintf(stderr, "zantaro-peer-upstream: cannot write %s\n", path.c_str());
                return 1;
            }
        }
        int received = 0;
        sigwait(&stopSignals, &received);
        stand.stop();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zantaro-peer-upstream: %s\n", error.what());
        return 1;
    }
}
