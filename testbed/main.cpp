// zantaro-testbed: the stand-in service on loopback for a person or a script.
// It prints what it serves and runs until SIGINT or SIGTERM.
#include "testbed/testbed.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

const char* Usage =
    "usage: zantaro-testbed [options]\n"
    "  --address A          address to serve on (127.0.0.1 or ::1; default 127.0.0.1)\n"
    "  --rest-port N        REST API port (default: a free port)\n"
    "  --upstreams N        number of upstream servers (default 3)\n"
    "  --upstream-ports L   comma-separated ports, one per upstream (default: free ports)\n"
    "  --echo-port N, --http-port N, --bulk-port N, --udp-echo-port N\n"
    "                       destination ports (default: free ports)\n"
    "  --proxies N          seeded proxies (default 300)\n"
    "  --seed N             catalogue seed (default 20240601)\n"
    "  --threads N          threads of the shared loop (REST API, destinations; default 2);\n"
    "                       each upstream server runs on a thread of its own\n";

unsigned long number(const std::string& option, const std::string& text, unsigned long max) {
    try {
        size_t used = 0;
        unsigned long value = std::stoul(text, &used);
        if (used == text.size() && value <= max) return value;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument(option + " needs a number up to " + std::to_string(max) + ", not \"" + text + "\"");
}

zantaro::testbed::Options parseOptions(int argc, char** argv) {
    zantaro::testbed::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << Usage;
            std::exit(0);
        }
        if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value (see --help)");
        std::string value = argv[++i];
        if (option == "--address") {
            options.address = value;
        } else if (option == "--rest-port") {
            options.restPort = static_cast<uint16_t>(number(option, value, 65535));
        } else if (option == "--upstreams") {
            options.upstreams = number(option, value, 64);
        } else if (option == "--upstream-ports") {
            std::stringstream list(value);
            std::string port;
            while (std::getline(list, port, ',')) {
                options.upstreamPorts.push_back(static_cast<uint16_t>(number(option, port, 65535)));
            }
        } else if (option == "--echo-port") {
            options.destinationPorts.echo = static_cast<uint16_t>(number(option, value, 65535));
        } else if (option == "--http-port") {
            options.destinationPorts.http = static_cast<uint16_t>(number(option, value, 65535));
        } else if (option == "--bulk-port") {
            options.destinationPorts.bulk = static_cast<uint16_t>(number(option, value, 65535));
        } else if (option == "--udp-echo-port") {
            options.destinationPorts.udpEcho = static_cast<uint16_t>(number(option, value, 65535));
        } else if (option == "--proxies") {
            options.proxies = number(option, value, 762);
        } else if (option == "--seed") {
            options.seed = number(option, value, ~0UL);
        } else if (option == "--threads") {
            options.threads = static_cast<unsigned>(number(option, value, 64));
        } else {
            throw std::invalid_argument("unknown option " + option + " (see --help)");
        }
    }
    if (!options.upstreamPorts.empty() && options.upstreamPorts.size() != options.upstreams) {
        options.upstreams = options.upstreamPorts.size();
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    // Block the stop signals before any thread starts, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        zantaro::testbed::Testbed testbed(parseOptions(argc, argv));
        testbed.start();
        std::cout << "zantaro-testbed is serving\n" << testbed.describe() << std::flush;

        int received = 0;
        sigwait(&stopSignals, &received);
        std::cout << "stopping on " << (received == SIGINT ? "SIGINT" : "SIGTERM") << "\n" << std::flush;
        testbed.stop();
        std::cout << "stopped\n" << std::flush;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "zantaro-testbed: " << error.what() << "\n";
        return 1;
    }
}
